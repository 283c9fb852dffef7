/*
 * Exercises HandleParameterChange. Each test sets a parameter's value and then calls the handler,
 * as Change does, and checks the cached fields the handler derives and whether it marks the
 * information dirty. The tests cover dirty marking per change source, conversion from dB to linear
 * gain, stepped bypass, and how Auto Time, the sample rate and lookahead decide which times and
 * compensation are used. State is arranged by writing plugin members directly.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "plugin/BrenixDravelune.h"

namespace
{
class ParameterChange : public ::testing::Test
{
protected:
  // The value must be set before the handler runs, because the handler reads it back from the
  // parameter.
  void Change(int index, double value, ParamChangeSource source)
  {
    plugin.GetParam(index)->Set(value);
    plugin.HandleParameterChange(index, source, -1);
  }
  // gtest builds a new fixture for each test, so every test starts from a fresh plug-in with
  // default values.
  BrenixDravelune plugin{InstanceInfo{}};
};
} // namespace

TEST_F(ParameterChange, InfoDirtyForEverySourceButTheEditorAndReserved)
{
  const struct
  {
    ParamChangeSource source;
    bool dirty;
  } cases[] = {
      {kSourceInit, true},    {kSourceHost, true},      {kSourceRestore, true},
      {kSourceEditor, false}, {kSourceDelegate, false}, {kSourceUnknown, false},
  };
  for (const auto& c : cases)
  {
    // Cleared before each case, so one case's dirty flag cannot satisfy the next.
    plugin.mInfoDirty = false;
    Change(kMix, 50, c.source);
    // The percent value 50 is cached as the fraction 0.5.
    EXPECT_EQ(plugin.mMix, 0.5);
    EXPECT_EQ(plugin.mInfoDirty.load(), c.dirty) << "source " << c.source;
  }
  plugin.mInfoDirty = false;
  // An index past the last parameter touches no cached value.
  plugin.HandleParameterChange(99, kSourceHost, -1);
  EXPECT_TRUE(plugin.mInfoDirty.load()) << "an unknown index only marks the information dirty";
}

TEST_F(ParameterChange, CachedForms)
{
  // The cached gain is linear: 10^(-12/20) ≈ 0.2511886, 10^(12/20) ≈ 3.9810717, and 0 dB is
  // exactly 1.0.
  Change(kOutputGain, -12, kSourceHost);
  EXPECT_NEAR(plugin.mOutputGain, 0.2511886, 1e-7);
  Change(kOutputGain, 12, kSourceHost);
  EXPECT_NEAR(plugin.mOutputGain, 3.9810717, 1e-7);
  Change(kOutputGain, 0, kSourceHost);
  EXPECT_EQ(plugin.mOutputGain, 1.0);
  Change(kMsMode, 2, kSourceHost);
  EXPECT_EQ(plugin.mMsMode, 2);
  Change(kListenMode, 1, kSourceHost);
  EXPECT_EQ(plugin.mListenMode, 1);
  Change(kHpDetector, 250, kSourceHost);
  EXPECT_EQ(plugin.mHpTargetHz, 250);
  // The smoothed value stays at 20, the HP Detector default.
  EXPECT_EQ(plugin.mHpSmoothedHz, 20) << "the engine glides toward the target";
}

TEST_F(ParameterChange, BypassThreshold)
{
  const struct
  {
    double value;
    bool on;
  } cases[] = {{0.5, true}, {0.49, false}, {1, true}, {0, false}};
  for (const auto& c : cases)
  {
    plugin.GetParam(kBypass)->Set(c.value); // stepped: 0.5 rounds up, 0.49 down
    plugin.HandleParameterChange(kBypass, kSourceHost, -1);
    EXPECT_EQ(plugin.mBypassFlag.load(), c.on) << c.value;
  }
}

TEST_F(ParameterChange, AutoTimeKeepsTheTimesInUseForLiveChanges)
{
  // Auto Time is on by default, so these stand for the times in use.
  plugin.mEffAttackMs = 3.0; // as the automatic analysis left them
  plugin.mEffReleaseMs = 120.0;
  for (ParamChangeSource live : {kSourceHost, kSourceEditor, kSourceDelegate})
  {
    Change(kAttack, 20, live);
    EXPECT_EQ(plugin.mAttackMs, 20);
    // 90 is the Release default, untouched by an Attack change.
    EXPECT_EQ(plugin.mReleaseMs, 90) << "the Release parameter's value";
    EXPECT_EQ(plugin.mEffAttackMs, 3.0);
    EXPECT_EQ(plugin.mEffReleaseMs, 120.0);
  }
  // A restore updates the cached parameter value but, with Auto Time on, not the time in use.
  Change(kRelease, 300, kSourceRestore);
  EXPECT_EQ(plugin.mReleaseMs, 300);
  EXPECT_EQ(plugin.mEffReleaseMs, 120.0) << "a restore does not touch the times in use while Auto Time is on";
}

TEST_F(ParameterChange, AutoTimeOffHandsTheCachedTimesToTheEngines)
{
  plugin.mAttackMs = 4.5;
  plugin.mReleaseMs = 60.0;
  plugin.mAutoTimeChanged = true;

  Change(kAutoTime, 0, kSourceHost); // before the first reset: no sample rate yet
  EXPECT_FALSE(plugin.mAutoTime);
  EXPECT_FALSE(plugin.mAutoTimeChanged.load());
  // 8 is the Attack default.
  EXPECT_EQ(plugin.mEffAttackMs, 8) << "without a sample rate nothing else changes";

  // Switching on and then off again, now with a rate, copies the cached 4.5 and 60 into the times
  // in use.
  plugin.mSampleRate = 48000.0;
  Change(kAutoTime, 1, kSourceHost);
  Change(kAutoTime, 0, kSourceHost);
  EXPECT_EQ(plugin.mEffAttackMs, 4.5);
  EXPECT_EQ(plugin.mEffReleaseMs, 60.0);

  Change(kAttack, 30, kSourceHost);
  EXPECT_EQ(plugin.mEffAttackMs, 30) << "with Auto Time off the change applies directly";
}

TEST_F(ParameterChange, LookaheadSetsTheSidechainCompensation)
{
  plugin.mSampleRate = 48000.0;
  // 240 samples, which is 5 ms at 48 kHz.
  plugin.mLookaheadSamples = 240;
  // Lookahead on means no compensation; off means compensation equal to the lookahead length.
  Change(kLookahead, 1, kSourceHost);
  EXPECT_EQ(plugin.mLookahead, 1);
  EXPECT_EQ(plugin.mSidechainCompSamples, 0);
  Change(kLookahead, 0, kSourceHost);
  EXPECT_EQ(plugin.mSidechainCompSamples, 240);

  // A marker value that a recalculation would overwrite with 240.
  plugin.mSidechainCompSamples = 7;
  plugin.mInfoDirty = false;
  Change(kLookahead, 0, kSourceHost);
  EXPECT_EQ(plugin.mSidechainCompSamples, 7) << "the same value changes nothing";
  EXPECT_TRUE(plugin.mInfoDirty.load());
}
