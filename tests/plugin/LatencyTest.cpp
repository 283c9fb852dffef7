/*
 * Checks the latency the plug-in reports and when it reports a change. The latency is fixed at
 * reset from the sample rate alone, while the block size only picks the engine hop. The harness
 * resets on construction and again in the next rendered block after a set-up change, and
 * TakeLatencyChange is true only after the reported value changed. The last test sends an impulse
 * through the dry and wet paths to prove the reported number is the real delay.
 */
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "plugin/EngineHop.h"

// The engine path lags by 2047 samples whatever the block size, so the latency follows the
// rate (the lookahead) alone; the hop follows the block size up to the largest hop.
TEST(Latency, ReportedAtResetFromTheRateAlone)
{
  // Lookahead is 5 ms: 240 samples at 48 kHz, 480 at 96 kHz and 221 at 44.1 kHz, where 220.5
  // rounds up; rate 0 expects the 44.1 kHz figure. The hop is the block size capped at 1024.
  const struct
  {
    double rate;
    int block;
    int latency;
    int hop;
  } cases[] = {
      {48000, 512, 2047 + 240, 512},   {44100, 1024, 2047 + 221, 1024}, {96000, 64, 2047 + 480, 64},
      {48000, 1, 2047 + 240, 1},       {48000, 1025, 2047 + 240, 1024}, {48000, 2048, 2047 + 240, 1024},
      {48000, 3001, 2047 + 240, 1024}, {48000, 8192, 2047 + 240, 1024}, {0, 512, 2047 + 221, 512},
  };
  for (const auto& c : cases)
  {
    RenderHarness h(c.rate, c.block);
    EXPECT_EQ(h.plugin->GetLatency(), c.latency) << c.rate << " Hz, block " << c.block;
    EXPECT_EQ(PlanEngineHop(c.block).hop, c.hop);
  }
}

TEST(Latency, ABlockSizeChangeReportsNothingNew)
{
  RenderHarness h(48000, 512);
  EXPECT_TRUE(h.plugin->TakeLatencyChange());
  for (int block : {64, 1024, 4096, 1})
  {
    h.plugin->SetProcessingSetup(48000, block);
    h.Render({SineWave(block, 440, 0.5)}, block);
    EXPECT_EQ(h.plugin->mResetBlockSize, block);
    EXPECT_EQ(h.plugin->GetLatency(), 2047 + 240);
    EXPECT_FALSE(h.plugin->TakeLatencyChange()) << "block " << block;
  }
}

TEST(Latency, OnlyAChangeIsReportedAndLookaheadLeavesItAlone)
{
  RenderHarness h(48000, 512);
  EXPECT_TRUE(h.plugin->TakeLatencyChange());
  h.plugin->PrepareEngines();
  EXPECT_FALSE(h.plugin->TakeLatencyChange()) << "same set-up, nothing new to report";

  h.plugin->mInfoDirty = false;
  // Setting Lookahead to 1 drops the sidechain compensation to zero but must not move the reported
  // latency.
  h.Set(kLookahead, 1);
  h.Render({SineWave(512, 440, 0.5)});
  EXPECT_EQ(h.plugin->mResetLookahead, 1) << "the next block ran the reset";
  EXPECT_EQ(h.plugin->mSidechainCompSamples, 0);
  EXPECT_EQ(h.plugin->GetLatency(), 2047 + 240);
  EXPECT_FALSE(h.plugin->TakeLatencyChange());
}

TEST(Latency, ResetFollowsTheSetUp)
{
  RenderHarness h(48000, 512);
  EXPECT_EQ(h.plugin->mLookaheadSamples, 240);
  EXPECT_EQ(h.plugin->mSidechainCompSamples, 240);
  EXPECT_EQ(h.plugin->mNumChans, 2);
  h.plugin->SetBusConnections(1, 0, 1);
  h.plugin->mInfoDirty = false;
  h.Render({SineWave(512, 440, 0.5)});
  EXPECT_EQ(h.plugin->mNumChans, 1) << "a channel-count change resets in the next block";
  EXPECT_TRUE(h.plugin->mInfoDirty.load());
  // A rate change likewise waits for a render, then doubles the lookahead to 480 samples.
  h.plugin->SetProcessingSetup(96000, 512);
  h.Render({SineWave(512, 440, 0.5)});
  EXPECT_EQ(h.plugin->mLookaheadSamples, 480);
  EXPECT_EQ(h.plugin->GetLatency(), 2047 + 480);
}

// Every path lags the input by the reported latency: the dry path exactly (Mix 0), the
// resynthesised wet path to rounding (Mix 100, nothing to duck).
TEST(Latency, ImpulseLeavesEveryPathAtTheLatency)
{
  for (int block : {1, 64, 512, 2048, 4096})
  {
    for (double mix : {0.0, 100.0})
    {
      RenderHarness h(48000, block);
      h.Set(kMix, mix);
      const int latency = h.plugin->GetLatency();
      // Long enough for the delayed impulse and at least four blocks: at block 512 and 48 kHz that
      // is max(2048, 3311) = 3311 frames, with the impulse due at 2294.
      const int frames = std::max(4 * block, latency + 2 * block);
      const auto out = h.Render({Impulse(frames, 7), Impulse(frames, 7)});
      for (int i = 0; i < frames; ++i)
      {
        const double expected = (i == latency + 7) ? 1.0 : 0.0;
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], expected, mix == 0 ? 0.0 : 1e-12)
            << "block " << block << " mix " << mix << " sample " << i;
      }
    }
  }
}
