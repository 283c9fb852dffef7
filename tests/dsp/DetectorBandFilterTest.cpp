/*
 * Tests DetectorBandFilter, a high-pass and low-pass pair whose state lives in a caller-owned
 * array of four doubles, and the helpers that move its corner frequencies towards their targets
 * once per block. Filter runs a whole signal from a zeroed state. GainDb measures the steady-state
 * gain over the second half of a long sine. Corners are clamped, and a missing or negative sample
 * rate turns the filter into a pass-through.
 */
#include "dsp/DetectorBandFilter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

std::vector<double> Filter(const DetectorBandFilter& filter, const std::vector<double>& in)
{
  // Four doubles of state, zeroed so each run starts from rest.
  double state[4] = {0, 0, 0, 0};
  std::vector<double> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = filter.Process(state, in[i]);
  return out;
}

// Steady-state gain in dB of a sine through the filter.
double GainDb(const DetectorBandFilter& filter, double hz, double sampleRate)
{
  const std::size_t length = 96000;
  const auto in = Sine(length, hz / sampleRate, 1.0);
  const auto out = Filter(filter, in);
  double inEnergy = 0.0, outEnergy = 0.0;
  // Only the second half is measured, so the start-up transient from the zeroed state does not
  // skew the result.
  for (std::size_t i = length / 2; i < length; ++i)
  {
    inEnergy += in[i] * in[i];
    outEnergy += out[i] * out[i];
  }
  return 10.0 * std::log10(outEnergy / inEnergy);
}

TEST(DetectorBandFilter, PassesTheBandAndCutsBothSides)
{
  const double sr = 48000.0;
  const DetectorBandFilter band(200.0, 2000.0, sr);
  // Gentle slopes: the high-pass is the input less a two-pole low-pass (about
  // 2 f / fc below the corner), the low-pass has two poles.
  EXPECT_GT(GainDb(band, 630.0, sr), -6.0);
  // 20 Hz is a tenth of the 200 Hz corner, so the expected gain is 20 log10(2 * 20 / 200) = 20
  // log10(0.2), about -14 dB.
  EXPECT_NEAR(GainDb(band, 20.0, sr), 20.0 * std::log10(2.0 * 20.0 / 200.0), 1.0);
  EXPECT_LT(GainDb(band, 15000.0, sr), -15.0);
  EXPECT_LT(GainDb(band, 15000.0, sr), GainDb(band, 5000.0, sr) - 8.0);

  const DetectorBandFilter open(20.0, 20000.0, sr);
  EXPECT_NEAR(GainDb(open, 1000.0, sr), 0.0, 0.5);
}

TEST(DetectorBandFilter, BlockProcessingEqualsSampleProcessing)
{
  Noise noise(5);
  const auto in = noise.Block(1000);
  // A zero sample rate is included so that the pass-through path is also split across blocks.
  for (double sr : {48000.0, 0.0})
  {
    const DetectorBandFilter filter(150.0, 3000.0, sr);
    const auto expected = Filter(filter, in);
    double state[4] = {0, 0, 0, 0};
    std::vector<double> got = in;
    // Two calls sharing one state, the first in place and the second reading separate input, must
    // match one continuous run.
    filter.ProcessBlock(state, got.data(), got.data(), 300); // in place
    filter.ProcessBlock(state, in.data() + 300, got.data() + 300, 700);
    EXPECT_EQ(got, expected);
  }
}

TEST(DetectorBandFilter, HighPassAboveLowPassPutsBothCornersAtTheLowPass)
{
  Noise noise(3);
  const auto in = noise.Block(4096);
  // A high-pass corner above the low-pass corner is pulled down to it, so 2000/500 filters exactly
  // like 500/500.
  EXPECT_EQ(Filter(DetectorBandFilter(2000.0, 500.0, 48000.0), in),
            Filter(DetectorBandFilter(500.0, 500.0, 48000.0), in));
  // No corner below 20 Hz.
  EXPECT_EQ(Filter(DetectorBandFilter(5.0, 20000.0, 48000.0), in),
            Filter(DetectorBandFilter(20.0, 20000.0, 48000.0), in));
}

TEST(DetectorBandFilter, PassesSamplesUnchangedWithoutASampleRate)
{
  Noise noise(4);
  const auto in = noise.Block(256);
  for (double sr : {0.0, -48000.0})
  {
    const DetectorBandFilter filter(100.0, 1000.0, sr);
    EXPECT_TRUE(filter.PassesThrough());
    EXPECT_EQ(Filter(filter, in), in);
  }
  // A default-built filter passes samples through as well.
  EXPECT_EQ(Filter(DetectorBandFilter{}, in), in);
}

TEST(SmoothDetectorFrequency, GlidesWithTenMillisecondsPerBlockAndSnaps)
{
  // 512 samples at 48 kHz keep exp(-512 / 480) ~ 0.344 of the distance.
  double hz = 20.0;
  // One 512-sample block shrinks the 1000 Hz gap to 1000 * exp(-512 / 480); 480 samples is 10 ms
  // at 48 kHz.
  SmoothDetectorFrequency(hz, 1020.0, 512, 48000.0);
  EXPECT_NEAR(1020.0 - hz, 1000.0 * std::exp(-512.0 / 480.0), 1e-9);
  EXPECT_NEAR((1020.0 - hz) / 1000.0, 0.344, 5e-4);

  int blocks = 0;
  // Every further block must move upward, and a step that lands within 0.5 Hz snaps exactly to the
  // target; the 100-block cap bounds the loop.
  while (hz != 1020.0 && blocks < 100)
  {
    const double before = hz;
    SmoothDetectorFrequency(hz, 1020.0, 512, 48000.0);
    ++blocks;
    if (hz != 1020.0)
    {
      EXPECT_GE(std::abs(hz - 1020.0), 0.5) << "within 0.5 Hz must have snapped";
    }
    EXPECT_GT(hz, before);
  }
  EXPECT_EQ(hz, 1020.0); // lands exactly
  EXPECT_EQ(blocks, 7);  // 1000 * 0.344^8 < 0.5 <= 1000 * 0.344^7

  double hp = 100.0, lp = 8000.0;
  // A zero-length block or a zero sample rate sets both corners to their targets at once.
  SmoothDetectorFrequencies(hp, lp, 300.0, 2000.0, 0, 48000.0); // empty block jumps
  EXPECT_EQ(hp, 300.0);
  EXPECT_EQ(lp, 2000.0);
  SmoothDetectorFrequencies(hp, lp, 50.0, 9000.0, 512, 0.0); // no rate jumps
  EXPECT_EQ(hp, 50.0);
  EXPECT_EQ(lp, 9000.0);
}

} // namespace
