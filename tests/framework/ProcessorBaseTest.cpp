#include <vector>

#include <gtest/gtest.h>

#include "framework/LatencyDelayLine.h"
#include "framework/ProcessorBase.h"

namespace
{
PluginConfig StereoConfig(int latency = 0)
{
  PluginConfig config;
  config.channelIOStr = "1-1 1.1-1 2-2 2.2-2";
  config.latency = latency;
  return config;
}

// Records the blocks it is given and writes a recognisable output.
class RecordingProcessor : public ProcessorBase
{
public:
  using ProcessorBase::ProcessorBase;
  void RenderBlock(double** inputs, double** outputs, int nFrames) override
  {
    blockSizes.push_back(nFrames);
    for (int i = 0; i < nFrames; ++i)
    {
      outputs[0][i] = inputs[kSidechainInputFirst][i] + 1.0;
      outputs[1][i] = inputs[1][i];
    }
  }
  std::vector<int> blockSizes;
};
} // namespace

TEST(ProcessorBase, CountsConnectedChannelsByBus)
{
  ProcessorBase processor(StereoConfig());
  processor.SetBusConnections(2, 1, 2);
  EXPECT_EQ(processor.CountConnectedChannels(ERoute::kInput), 3);
  EXPECT_EQ(processor.CountConnectedChannels(ERoute::kOutput), 2);
  EXPECT_TRUE(processor.IsChannelConnected(ERoute::kInput, ProcessorBase::kSidechainInputFirst));
  EXPECT_FALSE(processor.IsChannelConnected(ERoute::kInput, ProcessorBase::kSidechainInputFirst + 1));
  EXPECT_FALSE(processor.IsChannelConnected(ERoute::kOutput, 2));
}

TEST(ProcessorBase, AbsentChannelsReadAsZeroAndLongBlocksAreSplit)
{
  RecordingProcessor processor(StereoConfig());
  processor.SetProcessingSetup(48000, 64);
  processor.SetBusConnections(2, 0, 2);
  std::vector<double> left(150, 0.5), right(150, 0.25), sidechain(150, 9.0), outL(150), outR(150);
  double* inputs[] = {left.data(), right.data(), sidechain.data(), nullptr};
  double* outputs[] = {outL.data(), outR.data()};
  processor.ProcessBlock(inputs, 4, outputs, 2, 150);
  EXPECT_EQ(processor.blockSizes, (std::vector<int>{64, 64, 22}));
  for (int i = 0; i < 150; ++i)
  {
    ASSERT_EQ(outL[i], 1.0) << "a sidechain that is not connected reads as zeros";
    ASSERT_EQ(outR[i], 0.25);
  }
}

TEST(ProcessorBase, BypassPassesTheMainInputDelayedByTheLatency)
{
  RecordingProcessor processor(StereoConfig());
  processor.SetProcessingSetup(48000, 32);
  processor.SetBusConnections(2, 0, 2);
  processor.ChangeLatency(5);
  EXPECT_TRUE(processor.TakeLatencyChange());
  EXPECT_FALSE(processor.TakeLatencyChange());
  processor.mBypassFlag = true;

  std::vector<double> left(32), right(32), outL(32), outR(32);
  for (int i = 0; i < 32; ++i)
  {
    left[i] = i + 1;
    right[i] = -(i + 1);
  }
  double* inputs[] = {left.data(), right.data()};
  double* outputs[] = {outL.data(), outR.data()};
  processor.ProcessBlock(inputs, 2, outputs, 2, 32);
  EXPECT_TRUE(processor.blockSizes.empty());
  for (int i = 0; i < 32; ++i)
  {
    EXPECT_EQ(outL[i], i < 5 ? 0.0 : i - 4);
    EXPECT_EQ(outR[i], i < 5 ? 0.0 : -(i - 4));
  }
}

// After bypass is let go the pass-through goes on for the hold, then fades linearly into the
// processed output, sample-accurately across block boundaries; the processed path runs (and is
// fed) from the release on, and a new bypass cuts the fade short.
TEST(ProcessorBase, ReleasingBypassHoldsThePassThroughThenFades)
{
  RecordingProcessor processor(StereoConfig());
  processor.SetProcessingSetup(48000, 4);
  processor.SetBusConnections(2, 1, 2);
  processor.ChangeLatency(2);
  processor.SetBypassReleaseLengths(3, 3);

  // Main input 10, 11, 12, ...; the processed output is the sidechain + 1 = 1 on the left and
  // the undelayed main input on the right.
  std::vector<double> outL, outR;
  int sample = 0;
  auto run = [&](int n, bool bypass) {
    processor.mBypassFlag = bypass;
    std::vector<double> main(static_cast<size_t>(n)), key(static_cast<size_t>(n), 0.0), l(static_cast<size_t>(n)),
        r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      main[static_cast<size_t>(i)] = 10 + sample++;
    double* inputs[] = {main.data(), main.data(), key.data(), key.data()};
    double* outputs[] = {l.data(), r.data()};
    processor.ProcessBlock(inputs, 4, outputs, 2, n);
    outL.insert(outL.end(), l.begin(), l.end());
    outR.insert(outR.end(), r.begin(), r.end());
  };
  run(4, true);
  run(3, false); // released: 3 samples of pass-through, then 1 + (x - 1) weights 3/4, 2/4, 1/4
  run(1, false);
  run(4, false);
  run(2, true);
  run(1, false); // released again: the hold starts over
  const std::vector<double> expectedL = {0,  0,  10, 11, 12, 13, 14, 15 + (1 - 15) * 0.25, 16 + (1 - 16) * 0.5,
                                         17 + (1 - 17) * 0.75, 1, 1, 20, 21, 22};
  const std::vector<double> expectedR = {0,  0,  10, 11, 12, 13, 14, 15 + (17 - 15) * 0.25, 16 + (18 - 16) * 0.5,
                                         17 + (19 - 17) * 0.75, 20, 21, 20, 21, 22};
  ASSERT_EQ(outL.size(), expectedL.size());
  for (size_t i = 0; i < expectedL.size(); ++i)
  {
    EXPECT_DOUBLE_EQ(outL[i], expectedL[i]) << "sample " << i;
    EXPECT_DOUBLE_EQ(outR[i], expectedR[i]) << "sample " << i;
  }
  EXPECT_EQ(processor.blockSizes, (std::vector<int>{3, 1, 4, 1}));
}

// The bypass delay is fed a block at a time: the same samples as one at a time, for any
// delay up to the capacity, blocks longer than the line, and in place.
TEST(LatencyDelayLine, BlocksGiveWhatSamplesGive)
{
  constexpr int kCapacity = LatencyDelayLine::kCapacity;
  for (int delay : {0, 1, 5, 1000, kCapacity - 1})
  {
    LatencyDelayLine bySample, byBlock, fedOnly;
    bySample.SetDelay(delay);
    byBlock.SetDelay(delay);
    fedOnly.SetDelay(delay);
    int next = 1;
    for (int n : {7, 64, 0, 3000, kCapacity + 5, 1, 40000, 513})
    {
      std::vector<double> in(static_cast<size_t>(n)), expected(in.size()), out(in.size(), -1.0);
      for (double& x : in)
        x = next++;
      for (size_t i = 0; i < in.size(); ++i)
        expected[i] = bySample.Process(in[i]);
      if (n % 2 == 1)
      {
        out = in;
        byBlock.ProcessBlock(out.data(), out.data(), n); // in place
      }
      else
      {
        byBlock.ProcessBlock(in.data(), out.data(), n);
      }
      fedOnly.ProcessBlock(in.data(), nullptr, n);
      ASSERT_EQ(out, expected) << "delay " << delay << " block " << n;
    }
    // A line fed without output gives the same afterwards.
    std::vector<double> a(10), b(10);
    for (int i = 0; i < 10; ++i)
      a[static_cast<size_t>(i)] = bySample.Process(0.0);
    const std::vector<double> zeros(10, 0.0);
    fedOnly.ProcessBlock(zeros.data(), b.data(), 10);
    EXPECT_EQ(a, b) << "delay " << delay;
  }
}
