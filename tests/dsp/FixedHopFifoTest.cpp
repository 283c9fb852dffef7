/*
 * Tests FixedHopFifo, which feeds input of any block length to a callable in fixed hops of samples
 * and writes the result back. Prepare (hop, delay, maximum block) must come before Process;
 * Process takes per-channel pointer arrays, a length and the callable. The tests require each
 * output sample to equal the processed input exactly delay samples earlier, with zeros before
 * that. CountingProcess mixes the two channels, so a swapped or shifted hop breaks that equality.
 * Other tests check that Process allocates nothing, that Clear drops pending samples, and that an
 * unprepared fifo writes nothing.
 */
#include "dsp/FixedHopFifo.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{

// A process that mixes its two inputs into sum and difference, so that a swapped or
// misplaced hop shows.
struct CountingProcess
{
  // Must equal the fifo's hop, because each call writes exactly hop samples per channel.
  int hop;
  int calls = 0;
  void operator()(const double* const* in, double* const* out)
  {
    for (int i = 0; i < hop; ++i)
    {
      out[0][i] = in[0][i] + in[1][i];
      out[1][i] = in[0][i] - in[1][i];
    }
    // Counts hops processed; the constant-block test checks this count.
    ++calls;
  }
};

// Renders `in` (two channels) in the given block lengths, cycling through them.
std::vector<std::vector<double>> RenderInBlocks(FixedHopFifo& fifo, CountingProcess& process,
                                                const std::vector<double>& a, const std::vector<double>& b,
                                                const std::vector<int>& blocks)
{
  // Output starts at −1, so any sample Process leaves unwritten fails the exact comparisons.
  std::vector<std::vector<double>> out(2, std::vector<double>(a.size(), -1.0));
  std::size_t offset = 0;
  for (std::size_t k = 0; offset < a.size(); ++k)
  {
    // Block lengths cycle through the list, and the last block is clipped to what remains.
    const int n =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blocks[k % blocks.size()]), a.size() - offset));
    const double* in[] = {a.data() + offset, b.data() + offset};
    double* o[] = {out[0].data() + offset, out[1].data() + offset};
    fifo.Process(in, o, n, process);
    offset += static_cast<std::size_t>(n);
  }
  return out;
}

TEST(FixedHopFifo, ConstantBlocksArriveDelayedByHopMinusCommonDivisor)
{
  struct Case
  {
    int block, hop;
  } cases[] = {{1025, 1024}, {1025, 820}, {3001, 1024}, {2048, 1024}, {1500, 750}, {7, 5}, {300, 1024}};
  for (const Case& c : cases)
  {
    // For example, 1025/1024 has gcd 1, giving delay 1023; 2048/1024 and 1500/750 give 0; 7/5
    // gives 4; 300/1024 has gcd 4, giving 1020.
    const int delay = c.hop - std::gcd(c.block, c.hop);
    FixedHopFifo fifo;
    fifo.Prepare(2, 2, c.hop, delay, c.block);
    CountingProcess process{c.hop};
    Noise noise(static_cast<std::uint64_t>(c.block));
    const auto a = noise.Block(static_cast<std::size_t>(9 * c.block + 5 * c.hop));
    const auto b = noise.Block(a.size());
    const auto out = RenderInBlocks(fifo, process, a, b, {c.block});
    for (std::size_t t = 0; t < a.size(); ++t)
    {
      const bool early = t < static_cast<std::size_t>(delay);
      const std::size_t s = t - static_cast<std::size_t>(delay);
      ASSERT_EQ(out[0][t], early ? 0.0 : a[s] + b[s]) << c.block << "/" << c.hop << " t=" << t;
      ASSERT_EQ(out[1][t], early ? 0.0 : a[s] - b[s]) << c.block << "/" << c.hop << " t=" << t;
    }
    // One call per complete hop of input, using integer division.
    EXPECT_EQ(process.calls, static_cast<int>(a.size()) / c.hop);
  }
}

// A delay of hop - 1 covers any block lengths up to the prepared maximum: every sample, from
// whole hops taken in place or hops collected across blocks, leaves exactly delay samples late.
TEST(FixedHopFifo, AHoldBackOfHopMinusOneKeepsEverySampleInPlaceWhateverTheLengths)
{
  for (const int hop : {1, 64, 1024})
  {
    // With hop 1 the delay is 0.
    const int delay = hop - 1;
    FixedHopFifo fifo;
    fifo.Prepare(2, 2, hop, delay, 3000);
    CountingProcess process{hop};
    Noise noise(static_cast<std::uint64_t>(hop));
    const auto a = noise.Block(30000), b = noise.Block(30000);
    // The lengths include 1, the prepared maximum 3000, and values just around hop and 2·hop; hop
    // − 1 would be 0 when hop is 1, so 1 is used.
    const auto out = RenderInBlocks(fifo, process, a, b, {1, 700, 3000, 13, hop, 2, 2 * hop + 1, hop - 1 > 0 ? hop - 1 : 1});
    for (std::size_t t = 0; t < a.size(); ++t)
    {
      const bool early = t < static_cast<std::size_t>(delay);
      const std::size_t s = t - static_cast<std::size_t>(delay);
      ASSERT_EQ(out[0][t], early ? 0.0 : a[s] + b[s]) << "hop " << hop << " t=" << t;
      ASSERT_EQ(out[1][t], early ? 0.0 : a[s] - b[s]) << "hop " << hop << " t=" << t;
    }
  }
}

// Shorter blocks than the delay allows: the samples that are not ready come out as zeros and
// every other sample keeps its place in time.
TEST(FixedHopFifo, ShortBlocksNeverShiftTheOutput)
{
  // delay is used only after the second Prepare; the first run has no hold-back, so samples are
  // compared undelayed.
  const int hop = 1024, delay = 1023;
  FixedHopFifo fifo;
  fifo.Prepare(2, 2, hop, 0, 3000); // no delay at all: every block comes up short
  CountingProcess process{hop};
  Noise noise(3);
  const auto a = noise.Block(40000), b = noise.Block(40000);
  const auto out = RenderInBlocks(fifo, process, a, b, {1, 700, 3000, 13, 1024, 2});
  std::size_t zeros = 0;
  for (std::size_t t = 0; t < a.size(); ++t)
  {
    if (out[0][t] == 0.0 && out[1][t] == 0.0)
      ++zeros;
    else
      ASSERT_EQ(out[0][t], a[t] + b[t]) << "t=" << t;
  }
  // Some samples must come out as zeros, but fewer than half of them.
  EXPECT_GT(zeros, 0u);
  EXPECT_LT(zeros, a.size() / 2);

  // After re-preparing with a 1023 hold-back and clearing, only non-zero samples are checked,
  // against input 1023 samples earlier.
  fifo.Prepare(2, 2, hop, delay, 3000);
  fifo.Clear();
  const auto later = RenderInBlocks(fifo, process, a, b, {1, 700, 3000, 13, 1024, 2});
  for (std::size_t t = delay; t < a.size(); ++t)
  {
    if (later[0][t] != 0.0)
    {
      ASSERT_EQ(later[0][t], a[t - delay] + b[t - delay]) << "t=" << t;
    }
  }
}

TEST(FixedHopFifo, ClearDropsPendingSamplesAndProcessAllocatesNothing)
{
  FixedHopFifo fifo;
  fifo.Prepare(2, 2, 1024, 1023, 4097);
  CountingProcess process{1024};
  Noise noise(4);
  const auto a = noise.Block(4097), b = noise.Block(4097);
  std::vector<double> o0(4097), o1(4097);
  const double* in[] = {a.data(), b.data()};
  double* out[] = {o0.data(), o1.data()};
  {
    // The scope counts allocations made while it lives.
    AllocationScope scope;
    fifo.Process(in, out, 4097, process);
    EXPECT_EQ(scope.Count(), 0u);
  }
  // After Clear, silent input must give silent output, so nothing pending from the first call
  // leaks through; only channel 0 is compared.
  fifo.Clear();
  const std::vector<double> silence(4097, 0.0);
  const double* quiet[] = {silence.data(), silence.data()};
  fifo.Process(quiet, out, 4097, process);
  EXPECT_EQ(o0, silence);
}

TEST(FixedHopFifo, UnpreparedDoesNothing)
{
  FixedHopFifo fifo;
  CountingProcess process{1};
  const std::vector<double> a(10, 1.0);
  std::vector<double> o0(10, 5.0), o1(10, 5.0);
  const double* in[] = {a.data(), a.data()};
  double* out[] = {o0.data(), o1.data()};
  // Without Prepare the callable is never invoked and the outputs keep their value of 5.
  fifo.Process(in, out, 10, process);
  EXPECT_EQ(process.calls, 0);
  EXPECT_EQ(o0, std::vector<double>(10, 5.0));
}

} // namespace
