#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "RenderHarness.h"

// The audio path at every kind of host block size: small, around the engines' largest hop,
// and above it with and without an equal split. For each, the output is the input delayed by
// the reported latency when nothing is ducked, and never louder than the input while the
// ducker works: from the very first sample, after a reset in the middle of a render, and
// whatever absurd values arrive on the inputs.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kWindow = 2400; // 50 ms

// Stereo noise at 0.1 under tones from 110 to 3520 Hz, peaking near 0.54.
std::vector<Signal> MainSignal(int frames)
{
  std::vector<Signal> main = {NoiseSignal(frames, 0.1, 1), NoiseSignal(frames, 0.1, 2)};
  for (int ch = 0; ch < 2; ++ch)
    for (double hz = 110; hz <= 3520; hz *= 2)
    {
      const Signal tone = SineWave(frames, hz * (1.0 + 0.01 * ch), 0.07);
      for (size_t i = 0; i < tone.size(); ++i)
        main[ch][i] += tone[i];
    }
  return main;
}

// Left a 0.9 sine, right noise at 0.2, both gated on and off at 1.5 Hz so the gains move.
std::vector<Signal> KeySignal(int frames)
{
  std::vector<Signal> key = {Signal(static_cast<size_t>(frames)), NoiseSignal(frames, 0.2, 3)};
  for (int i = 0; i < frames; ++i)
  {
    const bool open = std::sin(2.0 * std::numbers::pi * 1.5 * i / kRate) > 0.0;
    key[0][static_cast<size_t>(i)] = open ? 0.9 * std::sin(0.09 * i) : 0.0;
    key[1][static_cast<size_t>(i)] *= open ? 1.0 : 0.0;
  }
  return key;
}

double Rms(const Signal& x, size_t from, size_t count)
{
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i)
    sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// No sample above twice the input's peak (start-up included), and no 50 ms window of the
// latency-compensated output more than 0.5 dB above the same window of the input.
void ExpectNeverLouderThanTheInput(const std::vector<Signal>& out, const std::vector<Signal>& in, int latency,
                                   const std::string& what)
{
  const double louder = std::pow(10.0, 0.5 / 20.0);
  for (int ch = 0; ch < 2; ++ch)
  {
    EXPECT_LE(PeakOf(out[ch]), 2.0 * PeakOf(in[ch])) << what << " channel " << ch;
    for (size_t from = 0; from + kWindow + static_cast<size_t>(latency) <= out[ch].size(); from += kWindow / 4)
    {
      const double rmsOut = Rms(out[ch], from + static_cast<size_t>(latency), kWindow);
      ASSERT_LE(rmsOut, louder * Rms(in[ch], from, kWindow)) << what << " channel " << ch << " window at " << from;
    }
  }
}

std::vector<Signal> Concatenate(const std::vector<Signal>& a, const std::vector<Signal>& b)
{
  std::vector<Signal> out = a;
  for (size_t ch = 0; ch < out.size(); ++ch)
    out[ch].insert(out[ch].end(), b[ch].begin(), b[ch].end());
  return out;
}

struct Setting
{
  const char* name;
  double sharpness; // or a factory preset by name when negative
};
const Setting kSettings[] = {{"Sharpness 30", 30}, {"Sharpness 80", 80}, {"Sharpness 100", 100}, {"Bus De-Mask", -1}};

class BlockSizeTable : public ::testing::TestWithParam<int>
{
protected:
  // Long enough for a full on-off cycle of the key's gate after the start, and for several
  // blocks; for the smallest blocks, which run a frame every few samples, a few windows past
  // the latency. Whole blocks only: a shorter last block would be a block size of its own.
  int Frames() const
  {
    const int block = GetParam();
    const int wanted = block < 32 ? 9600 : std::max(48000, 6 * block);
    return (wanted + block - 1) / block * block;
  }

  RenderHarness MakeHarness() const { return RenderHarness(kRate, GetParam(), 2, 2, 2); }
};

TEST_P(BlockSizeTable, AmountZeroIsAPureDelayByTheReportedLatency)
{
  const int frames = Frames();
  const auto main = MainSignal(frames), key = KeySignal(frames);
  RenderHarness h = MakeHarness();
  h.Set(kAmount, 0);
  const int latency = h.plugin->GetLatency();
  const auto out = h.Render({main[0], main[1], key[0], key[1]});
  const double tolerance = 1e-9 * PeakOf(main[0]);
  for (int ch = 0; ch < 2; ++ch)
  {
    EXPECT_LE(PeakOf(Signal(out[ch].begin(), out[ch].begin() + latency)), tolerance) << "before the latency";
    EXPECT_LE(MaxDiffShifted(out[ch], main[ch], latency), tolerance) << "channel " << ch;
  }
}

TEST_P(BlockSizeTable, DuckingIsNeverLouderThanTheInput)
{
  const int frames = Frames();
  const auto main = MainSignal(frames), key = KeySignal(frames);
  for (const Setting& setting : kSettings)
  {
    RenderHarness h = MakeHarness();
    if (setting.sharpness < 0)
      ASSERT_TRUE(h.plugin->RestorePreset(setting.name));
    else
      h.Set(kSharpness, setting.sharpness);
    const auto out = h.Render({main[0], main[1], key[0], key[1]});
    ExpectNeverLouderThanTheInput(out, main, h.plugin->GetLatency(), setting.name);
    // It does duck.
    const double ratio = Rms(out[0], out[0].size() / 2, out[0].size() / 2) / Rms(main[0], 0, main[0].size() / 2);
    EXPECT_LT(ratio, 0.97) << setting.name;
  }
}

TEST_P(BlockSizeTable, ResetInTheMiddleOfARenderStartsAsQuietly)
{
  const int frames = Frames();
  const auto main = MainSignal(2 * frames), key = KeySignal(2 * frames);
  const auto firstHalf = [&](const Signal& x) {
    return Signal(x.begin(), x.begin() + frames);
  };
  const auto secondHalf = [&](const Signal& x) {
    return Signal(x.begin() + frames, x.end());
  };
  RenderHarness h = MakeHarness();
  h.Set(kSharpness, 100);
  const auto first = h.Render({firstHalf(main[0]), firstHalf(main[1]), firstHalf(key[0]), firstHalf(key[1])});
  h.Set(kLookahead, 1); // the next block runs the reset, the latency stays
  const auto second = h.Render({secondHalf(main[0]), secondHalf(main[1]), secondHalf(key[0]), secondHalf(key[1])});
  EXPECT_EQ(h.plugin->mResetLookahead, 1);
  ExpectNeverLouderThanTheInput(Concatenate(first, second), main, h.plugin->GetLatency(), "reset mid-render");
}

INSTANTIATE_TEST_SUITE_P(HostBlockSizes, BlockSizeTable,
                         ::testing::Values(1, 7, 32, 128, 256, 511, 512, 1024, 1025, 1500, 2047, 2048, 2049, 3000, 4096,
                                           4097, 8191, 8192),
                         [](const auto& info) { return "block" + std::to_string(info.param); });

// Hosts may send blocks shorter than the maximum they announced. Below, at and above the
// engines' largest hop the output keeps the reported latency through any mix of shorter blocks.
TEST(ShorterHostBlocks, KeepTheReportedLatency)
{
  const int frames = 60000;
  const auto main = MainSignal(frames), key = KeySignal(frames);
  for (int prepared : {64, 512, 1024, 1025, 4096})
  {
    RenderHarness h(kRate, prepared, 2, 2, 2);
    h.Set(kAmount, 0);
    const int latency = h.plugin->GetLatency();
    auto in = std::vector<Signal>{main[0], main[1], key[0], key[1]};
    std::vector<Signal> out(2, Signal(frames, 0.0));
    const int pattern[] = {512, 100, prepared, 1, 1000, 7, prepared - 1};
    for (int offset = 0, k = 0; offset < frames; ++k)
    {
      const int n = std::min({pattern[k % 7], prepared, frames - offset});
      double* inPtr[] = {in[0].data() + offset, in[1].data() + offset, in[2].data() + offset, in[3].data() + offset};
      double* outPtr[] = {out[0].data() + offset, out[1].data() + offset};
      h.plugin->ProcessBlock(inPtr, 4, outPtr, 2, n);
      offset += n;
    }
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_LE(MaxDiffShifted(out[ch], main[ch], latency), 1e-9 * PeakOf(main[ch])) << "prepared " << prepared;
  }
}

// A key with absurd spikes: nothing of them reaches the output, and one frame after the last
// one the output is what the key gives without those samples. Even the loudest key that still
// counts as audio puts nothing into the output.
TEST(AbsurdInput, KeySpikesNeverReachTheOutput)
{
  const int frames = 48000, spikesFrom = 12000, spikesTo = spikesFrom + 1024;
  const auto main = MainSignal(frames), key = KeySignal(frames);
  for (int block : {128, 1024})
  {
    for (double spike : {1e6, 1e20, 1e300}) // 1e6: the loudest key still taken as audio
    {
      auto badKey = key, droppedKey = key;
      for (int i = spikesFrom; i < spikesTo; i += 50)
      {
        badKey[0][static_cast<size_t>(i)] = badKey[1][static_cast<size_t>(i)] = (i / 50) % 2 ? spike : -spike;
        droppedKey[0][static_cast<size_t>(i)] = droppedKey[1][static_cast<size_t>(i)] = 0.0;
      }
      RenderHarness dropped(kRate, block, 2, 2, 2), spiked(kRate, block, 2, 2, 2);
      const auto expected = dropped.Render({main[0], main[1], droppedKey[0], droppedKey[1]});
      const auto out = spiked.Render({main[0], main[1], badKey[0], badKey[1]});
      const std::string what = "block " + std::to_string(block) + " spike " + std::to_string(spike);
      ExpectNeverLouderThanTheInput(out, main, spiked.plugin->GetLatency(), what);
      if (spike <= 1e6)
        continue; // a real (if loud) key, which ducks for as long as its detector rings
      const size_t recovered = static_cast<size_t>(spikesTo + 2048 + spiked.plugin->GetLatency());
      for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDiffShifted(out[ch], expected[ch], 0, recovered), 1e-9 * PeakOf(main[ch])) << what;
    }
  }
}

TEST(AbsurdInput, HugeMainSamplesLeaveTheOutputFinite)
{
  const int frames = 24000;
  auto main = MainSignal(frames);
  const auto key = KeySignal(frames);
  for (int i = 5000; i < 5400; ++i)
    main[0][static_cast<size_t>(i)] = main[1][static_cast<size_t>(i)] = i % 2 ? 1.7e308 : -1.7e308;
  for (int block : {128, 1024, 4097})
  {
    for (double listen : {0.0, 1.0, 2.0})
    {
      RenderHarness h(kRate, block, 2, 2, 2);
      h.Set(kListenMode, listen);
      const auto out = h.Render({main[0], main[1], key[0], key[1]});
      for (int ch = 0; ch < 2; ++ch)
        for (double y : out[ch])
          ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 10.0) << "block " << block << " listen " << listen;
    }
  }
}

} // namespace
