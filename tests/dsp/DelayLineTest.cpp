/*
 * Tests ComputeDelayLayout, which sizes the lookahead, dry, listen and sidechain delay lines from
 * the lookahead length, the engine lag and the sidechain delay. It also tests DelayLine, a ring
 * buffer that is primed to a length and read at a delay given on each call. A zero delay makes
 * IsUsable false. The tests check sample-exact output, that block and per-sample processing agree,
 * and that out-of-range delays never read outside the buffer.
 */
#include "dsp/DelayLine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(DelayLayout, LengthsAt48kHzForTheEnginePathsLag)
{
  // 5 ms at 48 kHz rounds up to 240 samples of lookahead.
  const int c = static_cast<int>(std::ceil(0.005 * 48000.0));
  ASSERT_EQ(c, 240);
  const int lag = 2047;
  // The listen delay is lag plus lookahead, 2047 + 240 = 2287, and each length is one more than
  // its delay.
  const auto off = ComputeDelayLayout(c, lag, c); // Lookahead off: sidechain compensated
  EXPECT_EQ(off.lookaheadLength, 241);
  EXPECT_EQ(off.lookaheadDelay, 240);
  EXPECT_EQ(off.dryLength, 2048);
  EXPECT_EQ(off.dryDelay, 2047);
  EXPECT_EQ(off.listenLength, 2288);
  EXPECT_EQ(off.listenDelay, 2287);
  EXPECT_EQ(off.sidechainLength, 241);
  EXPECT_EQ(off.sidechainDelay, 240);

  const auto on = ComputeDelayLayout(c, lag, 0); // Lookahead on: compensation unused
  EXPECT_EQ(on.sidechainLength, 241);
  EXPECT_EQ(on.sidechainDelay, 0);
  DelayLine sidechain;
  sidechain.Prime(on.sidechainLength);
  // The sidechain line keeps its 241-sample length, but its zero delay makes it unusable.
  EXPECT_FALSE(sidechain.IsUsable(on.sidechainDelay, on.sidechainLength));
}

TEST(DelayLayout, NoEngineLagLeavesTheDryPathUndelayed)
{
  for (int lag : {0, -5})
  {
    // A zero or negative lag gives a one-sample dry line with delay 0, while listen still carries
    // the 221-sample lookahead.
    const auto layout = ComputeDelayLayout(221, lag, 221);
    EXPECT_EQ(layout.dryLength, 1);
    EXPECT_EQ(layout.dryDelay, 0);
    EXPECT_EQ(layout.listenDelay, 221);
    DelayLine dry;
    dry.Prime(layout.dryLength);
    EXPECT_FALSE(dry.IsUsable(layout.dryDelay, layout.dryLength));
  }
  const auto noLookahead = ComputeDelayLayout(0, 2047, 0);
  EXPECT_EQ(noLookahead.lookaheadLength, 0);
  EXPECT_EQ(noLookahead.sidechainLength, 0);
}

TEST(DelayLine, GivesExactZerosThenTheInputDelayedExactly)
{
  for (int d : {1, 240, 2287})
  {
    DelayLine line;
    // Length d + 1 is the shortest line that holds a delay of d.
    line.Prime(d + 1);
    ASSERT_TRUE(line.IsUsable(d, d + 1));
    Noise noise(static_cast<std::uint64_t>(d));
    const auto in = noise.Block(static_cast<std::size_t>(3 * d + 50));
    for (std::size_t i = 0; i < in.size(); ++i)
    {
      const double y = line.Process(in[i], d);
      // The first d outputs are the zeros left by priming; after that, each output is the input
      // from d samples earlier, bit for bit.
      if (i < static_cast<std::size_t>(d))
        ASSERT_EQ(y, 0.0) << "d=" << d << " i=" << i;
      else
        ASSERT_EQ(y, in[i - static_cast<std::size_t>(d)]) << "d=" << d << " i=" << i;
    }
  }
}

TEST(DelayLine, PrimingClearsEarlierContent)
{
  DelayLine line;
  line.Prime(11);
  for (int i = 0; i < 30; ++i)
    line.Process(1.0 + i, 10);
  // Priming again after 30 writes must zero the buffer: ten reads give 0, and the eleventh returns
  // the first 7.0 written after priming.
  line.Prime(11);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(line.Process(7.0, 10), 0.0);
  EXPECT_EQ(line.Process(7.0, 10), 7.0);
}

TEST(DelayLine, ImpulseLeavesLookaheadAndDryAfterTheReportedLatency)
{
  const int c = 240, n = 512, lag = 2047;
  // An impulse in the first sample of block 0 should come out after 240 samples of lookahead plus
  // 2047 of dry, at sample 2287, which is index 239 of block 4.
  const auto layout = ComputeDelayLayout(c, lag, c);
  DelayLine lookahead, dry;
  lookahead.Prime(layout.lookaheadLength);
  dry.Prime(layout.dryLength);
  std::vector<double> block(n);
  int arrival = -1;
  // Stops at the first block where the impulse shows; 12 blocks of 512 cover 6144 samples.
  for (int b = 0; b < 12 && arrival < 0; ++b)
  {
    for (int i = 0; i < n; ++i)
      block[static_cast<std::size_t>(i)] = (b == 0 && i == 0) ? 1.0 : 0.0;
    lookahead.ProcessBlock(block.data(), block.data(), n, layout.lookaheadDelay); // in place
    dry.ProcessBlock(block.data(), block.data(), n, layout.dryDelay);
    for (int i = 0; i < n; ++i)
      if (block[static_cast<std::size_t>(i)] != 0.0)
        arrival = b * n + i;
  }
  EXPECT_EQ(arrival, lag + c);
}

TEST(DelayLine, BlockProcessingEqualsSampleProcessing)
{
  // Blocks shorter and longer than the line, delays inside and outside it,
  // separate and shared input/output arrays.
  Noise noise(77);
  for (int length : {1, 2, 241, 1537})
    for (int d : {0, 1, length - 1, length + 3})
      for (bool inPlace : {false, true})
      {
        DelayLine bySample, byBlock;
        bySample.Prime(length);
        byBlock.Prime(length);
        // Block sizes change from call to call, one of them 2000, longer than every line, so the
        // write position has to carry correctly between blocks in both paths.
        for (int block : {1, 7, 128, 2000, 64})
        {
          const auto in = noise.Block(static_cast<std::size_t>(block));
          std::vector<double> expected(in.size()), got = in;
          for (std::size_t i = 0; i < in.size(); ++i)
            expected[i] = bySample.Process(in[i], d);
          if (inPlace)
          {
            byBlock.ProcessBlock(got.data(), got.data(), block, d);
          }
          else
          {
            std::vector<double> out(in.size());
            byBlock.ProcessBlock(in.data(), out.data(), block, d);
            got = out;
          }
          ASSERT_EQ(got, expected) << "length " << length << " d " << d << " block " << block;
          // Beyond matching output, both lines must end with the same write position and the same
          // buffer contents.
          ASSERT_EQ(byBlock.writeIndex, bySample.writeIndex);
          ASSERT_EQ(byBlock.buffer, bySample.buffer);
        }
      }
}

TEST(DelayLine, OutOfRangeDelaysAndEmptyLinesStayInsideTheBuffer)
{
  DelayLine line;
  // A line that was never primed returns 0 instead of reading an empty buffer.
  EXPECT_EQ(line.Process(1.0, 5), 0.0); // never primed
  line.Prime(4);
  for (int d : {4, 100, -3, 0})
    for (int i = 0; i < 10; ++i)
      EXPECT_TRUE(std::isfinite(line.Process(0.5, d)));
  EXPECT_EQ(line.Process(0.25, 100), 0.0); // longer than the line: nothing to read
}

} // namespace
