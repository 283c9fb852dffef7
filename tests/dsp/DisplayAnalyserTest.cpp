#include "dsp/DisplayAnalyser.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

constexpr int kMags = DisplayAnalyser::kNumMagnitudes;

struct GrHandOff
{
  std::mutex mutex;
  double bins[2][1025] = {};
  std::atomic<bool> ready{false};
};

void Feed(DisplayAnalyser& analyser, const std::vector<double>& in, const std::vector<double>& out)
{
  for (std::size_t i = 0; i < in.size(); ++i)
    analyser.PushSample(in[i], out[i]);
  analyser.Update(static_cast<int>(in.size()));
}

// Publishes the given magnitudes as if a frame had just been computed.
void Publish(DisplayAnalyser& analyser, const std::vector<double>& in, const std::vector<double>& out)
{
  std::lock_guard<std::mutex> lock(analyser.mSpectrumMutex);
  analyser.mDisplaySharedIn = in;
  analyser.mDisplaySharedOut = out;
}

DisplayCurves Build(const DisplayAnalyser& analyser, double sampleRate, GrHandOff& gr)
{
  DisplayCurves curves;
  BuildDisplayCurves(analyser, sampleRate, gr.mutex, gr.bins, gr.ready, curves);
  return curves;
}

TEST(DisplayAnalyser, PublishesEveryHopAndKeepsTheRemainder)
{
  DisplayAnalyser analyser;
  EXPECT_FALSE(analyser.HasRings());
  analyser.Reset();
  ASSERT_TRUE(analyser.HasRings());

  const auto first = Sine(1000, 0.01, 0.5);
  Feed(analyser, first, first);
  EXPECT_FALSE(analyser.mSpectrumReady.load());
  EXPECT_EQ(analyser.mDisplaySampleCount, 1000);

  // A block of 4096: one spectrum of the rings after the block, remainder kept.
  const int bin = 1000;
  const auto sine = Sine(8192, static_cast<double>(bin) / 8192, 1.0);
  const std::vector<double> silence(4096, 0.0);
  Feed(analyser, std::vector<double>(sine.begin(), sine.begin() + 4096), silence);
  EXPECT_TRUE(analyser.mSpectrumReady.load());
  EXPECT_EQ(analyser.mDisplaySampleCount, 1000);
  EXPECT_NEAR(analyser.mDisplaySharedIn[bin], 0.5, 0.05); // half the ring holds the tone

  // Once the ring is all tone, a full-scale bin-centred sine reads 1.0 (to the
  // window's end-value offset).
  Feed(analyser, std::vector<double>(sine.begin() + 4096, sine.end()), silence);
  EXPECT_EQ(analyser.mDisplaySampleCount, 1000);
  EXPECT_NEAR(analyser.mDisplaySharedIn[bin], 1.0, 1e-3);
  EXPECT_LT(analyser.mDisplaySharedIn[bin + 20], 1e-6);
  EXPECT_LT(analyser.mDisplaySharedOut[bin], 1e-12); // silent output (paired-transform rounding)
}

// The audio thread never waits for the curve builder: a frame due while the UI holds the
// lock is published by the next block instead.
TEST(DisplayAnalyser, PublicationWaitsForTheNextBlockWhileTheUiHoldsTheLock)
{
  DisplayAnalyser analyser;
  analyser.Reset();
  const auto tone = Sine(2048, 0.05, 0.5);
  {
    std::lock_guard<std::mutex> uiHoldsIt(analyser.mSpectrumMutex);
    Feed(analyser, tone, tone);
    EXPECT_FALSE(analyser.mSpectrumReady.load());
  }
  Feed(analyser, std::vector<double>(16, 0.0), std::vector<double>(16, 0.0));
  EXPECT_TRUE(analyser.mSpectrumReady.load());
  EXPECT_GT(analyser.mDisplaySharedIn[410], 0.01);
}

// A frame's work is spread over the blocks that follow it; whatever the blocks, what is
// published is the spectrum of the same frame as a block doing it all at once gives.
TEST(DisplayAnalyser, SpreadFramesPublishWhatAWholeBlockPublishes)
{
  const auto in = Noise(3).Block(8192 + 2048);
  const auto out = Sine(in.size(), 0.013, 0.4);
  DisplayAnalyser whole;
  whole.Reset();
  Feed(whole, in, out);
  ASSERT_TRUE(whole.mSpectrumReady.load());

  const std::vector<std::vector<int>> patterns = {{128}, {32}, {1000, 7, 2048, 300}, {4096, 1}};
  for (const auto& pattern : patterns)
  {
    DisplayAnalyser spread;
    spread.Reset();
    std::size_t at = 0;
    for (std::size_t b = 0; at < in.size(); ++b)
    {
      const std::size_t n =
          std::min<std::size_t>(static_cast<std::size_t>(pattern[b % pattern.size()]), in.size() - at);
      Feed(spread, std::vector<double>(in.begin() + at, in.begin() + at + n),
           std::vector<double>(out.begin() + at, out.begin() + at + n));
      at += n;
    }
    // Blocks of silence until the last frame is out; they take no frame of their own.
    const std::vector<double> nothing(16, 0.0);
    for (int b = 0; b < 64 && spread.FrameInProgress(); ++b)
      Feed(spread, nothing, nothing);
    ASSERT_FALSE(spread.FrameInProgress());
    EXPECT_EQ(spread.mDisplaySharedIn, whole.mDisplaySharedIn) << "first block " << pattern[0];
    EXPECT_EQ(spread.mDisplaySharedOut, whole.mDisplaySharedOut) << "first block " << pattern[0];
  }
}

TEST(DisplayAnalyser, ResetClearsPublishedSpectraAndTheFlag)
{
  DisplayAnalyser analyser;
  analyser.Reset();
  const auto noise = Noise(1).Block(2048);
  Feed(analyser, noise, noise);
  ASSERT_TRUE(analyser.mSpectrumReady.load());
  analyser.Reset();
  EXPECT_FALSE(analyser.mSpectrumReady.load());
  EXPECT_EQ(analyser.mDisplaySampleCount, 0);
  EXPECT_EQ(analyser.mDisplayWriteIndex, 0);
  for (int k = 0; k < kMags; ++k)
  {
    ASSERT_EQ(analyser.mDisplaySharedIn[k], 0.0);
    ASSERT_EQ(analyser.mDisplaySharedOut[k], 0.0);
  }
}

TEST(DisplayAnalyser, AudioSideAllocatesNothingAfterTheFirstReset)
{
  DisplayAnalyser analyser;
  analyser.Reset();
  const auto noise = Noise(2).Block(5000);
  AllocationScope scope;
  Feed(analyser, noise, noise);
  analyser.Reset();
  Feed(analyser, noise, noise);
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(DisplayCurves, PointFrequencies)
{
  DisplayAnalyser analyser;
  analyser.Reset();
  GrHandOff gr;
  const auto curves = Build(analyser, 48000.0, gr);
  EXPECT_EQ(curves.freqs[0], 20.0);
  EXPECT_EQ(curves.freqs[100], 300.2);
  EXPECT_EQ(curves.freqs[200], 4507.8);
  EXPECT_EQ(curves.freqs[255], 20000.0);
}

TEST(DisplayCurves, SilenceAndEmptySpectraGiveTheFloor)
{
  GrHandOff gr;
  DisplayAnalyser empty; // never reset: nothing to show, not even frequencies
  const auto none = Build(empty, 48000.0, gr);
  EXPECT_EQ(none.freqs[10], 0.0);

  DisplayAnalyser analyser;
  analyser.Reset();
  const std::vector<double> silence(4096, 0.0);
  Feed(analyser, silence, silence);
  ASSERT_TRUE(analyser.mSpectrumReady.load());
  const auto curves = Build(analyser, 48000.0, gr);
  for (int i = 0; i < DisplayCurves::kNumPoints; ++i)
  {
    ASSERT_EQ(curves.input[i], -120.0);
    ASSERT_EQ(curves.output[i], -120.0);
    ASSERT_EQ(curves.gr[i], 0.0);
  }
}

TEST(DisplayCurves, BinOwnershipAt48kHzInterpolatesPointsWithoutBins)
{
  // Point 0 (20 Hz) owns bins 0..3, point 1 (20.5 Hz, bin 3) none, point 2
  // (21.1 Hz) bin 4. 0 dB in bin 3 and -20 dB in bin 4 put point 1 halfway.
  DisplayAnalyser analyser;
  analyser.Reset();
  std::vector<double> in(kMags, 0.0), out(kMags, 0.0);
  in[3] = 1.0;
  in[4] = 0.1;
  out[2] = 0.01; // -40 dB, owned by point 0
  Publish(analyser, in, out);
  GrHandOff gr;
  const auto curves = Build(analyser, 48000.0, gr);
  EXPECT_NEAR(curves.input[0], 0.0, 1e-9);
  EXPECT_NEAR(curves.input[1], -10.0, 1e-9);
  EXPECT_NEAR(curves.input[2], -20.0, 1e-9);
  EXPECT_NEAR(curves.input[255], -20.0, 1e-9); // held after the last anchor
  for (int i = 0; i < DisplayCurves::kNumPoints; ++i)
    ASSERT_NEAR(curves.output[i], -40.0, 1e-9);
}

TEST(DisplayCurves, TopPointsOwnNoBinsPastTheirRoundedBin)
{
  GrHandOff gr;
  DisplayAnalyser analyser;
  analyser.Reset();
  std::vector<double> in(kMags, 0.0);
  // 44.1 kHz: 20 kHz rounds to bin 3715; bin 3716 belongs to no point.
  in[3716] = 1.0;
  Publish(analyser, in, in);
  auto curves = Build(analyser, 44100.0, gr);
  EXPECT_EQ(curves.input[255], -120.0);
  in[3716] = 0.0;
  in[3715] = 1.0;
  Publish(analyser, in, in);
  curves = Build(analyser, 44100.0, gr);
  EXPECT_NEAR(curves.input[255], 0.0, 1e-9);

  // 32 kHz: the top points round past bin 4095 and hold the last anchor.
  std::vector<double> low(kMags, 0.0);
  low[4095] = 0.1;
  low[100] = 1.0;
  Publish(analyser, low, low);
  curves = Build(analyser, 32000.0, gr);
  EXPECT_NEAR(curves.input[255], -20.0, 1e-9);
  EXPECT_NEAR(curves.input[250], -20.0, 1e-9);
}

TEST(DisplayCurves, GainReductionTakesTheLargerEngineAndClampsTo24)
{
  DisplayAnalyser analyser;
  analyser.Reset();
  const std::vector<double> silence(kMags, 0.0);
  Publish(analyser, silence, silence);
  GrHandOff gr;
  for (int j = 0; j < 1025; ++j)
  {
    gr.bins[0][j] = 3.0;
    gr.bins[1][j] = 6.0;
  }
  // 1 kHz at 48 kHz is 2048-point bin 42.7 -> 43.
  gr.bins[0][43] = 40.0;
  auto curves = Build(analyser, 48000.0, gr);
  for (double v : curves.gr)
    ASSERT_EQ(v, 0.0); // not marked ready: nothing shown

  gr.ready = true;
  curves = Build(analyser, 48000.0, gr);
  int at24 = 0;
  for (int i = 0; i < DisplayCurves::kNumPoints; ++i)
  {
    ASSERT_TRUE(curves.gr[i] == 6.0 || curves.gr[i] == 24.0) << i;
    at24 += curves.gr[i] == 24.0;
  }
  EXPECT_EQ(at24, 1);
}

TEST(DisplayCurves, NeverHoldsBothMutexesAtOnce)
{
  DisplayAnalyser analyser;
  analyser.Reset();
  GrHandOff gr;
  std::unique_lock<std::mutex> holdGr(gr.mutex);
  std::atomic<bool> done{false};
  std::thread builder([&] {
    Build(analyser, 48000.0, gr);
    done = true;
  });
  // While the builder waits for the gain-reduction mutex, the audio side can
  // still publish a spectrum.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(analyser.mSpectrumMutex.try_lock());
  analyser.mSpectrumMutex.unlock();
  EXPECT_FALSE(done.load());
  holdGr.unlock();
  builder.join();
  EXPECT_TRUE(done.load());
}

} // namespace
