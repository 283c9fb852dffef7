/*
 * Tests AutoTimeAnalyser, which tracks a smoothed mean power and a peak power of a key signal. It
 * turns their ratio, the crest factor, into attack and release times inside ranges chosen by
 * SetRanges. Samples whose power falls below a threshold are skipped. DeriveTimes writes its
 * outputs only when it returns true, and the tests use sentinel values to check that a refusal
 * leaves them untouched.
 */
#include "dsp/AutoTimeAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Builds the analyser the way a reset does: ranges first, then cleared trackers, which also clears
// valid.
AutoTimeAnalyser AfterReset(bool autoTimeOn = true)
{
  AutoTimeAnalyser analyser;
  analyser.SetRanges(autoTimeOn);
  analyser.ClearTrackers();
  return analyser;
}

TEST(AutoTimeAnalyser, ConstructionValues)
{
  const AutoTimeAnalyser a;
  EXPECT_TRUE(a.valid);
  EXPECT_EQ(a.smoothing, 0.01);
  EXPECT_EQ(a.meanSq, 0.0);
  EXPECT_EQ(a.peakSq, 0.0);
  EXPECT_EQ(a.maxAttackMs, 1000.0);
  EXPECT_EQ(a.minAttackMs, 1.0);
  EXPECT_EQ(a.maxReleaseMs, 1000.0);
  EXPECT_EQ(a.minReleaseMs, 1.0);
}

TEST(AutoTimeAnalyser, RangesFollowAutoTime)
{
  const auto on = AfterReset(true);
  EXPECT_EQ(on.minAttackMs, 1.0);
  EXPECT_EQ(on.maxAttackMs, 50.0);
  EXPECT_EQ(on.minReleaseMs, 20.0);
  EXPECT_EQ(on.maxReleaseMs, 500.0);
  const auto off = AfterReset(false);
  EXPECT_EQ(off.minAttackMs, 0.5);
  EXPECT_EQ(off.maxAttackMs, 200.0);
  EXPECT_EQ(off.minReleaseMs, 5.0);
  EXPECT_EQ(off.maxReleaseMs, 2000.0);
  EXPECT_FALSE(off.valid);
}

TEST(AutoTimeAnalyser, SteadyLevelGivesTheSlowEndOfBothRanges)
{
  auto a = AfterReset();
  // One second of constant 0.5 at 48 kHz makes mean and peak power equal, a crest of 1, which
  // gives the on range's longest attack, 50 ms, and a release of 450 ms.
  const std::vector<double> steady(48000, 0.5);
  a.Accumulate(steady.data(), static_cast<int>(steady.size()));
  double attack = 0.0, release = 0.0;
  ASSERT_TRUE(a.DeriveTimes(attack, release));
  EXPECT_NEAR(attack, 50.0, 1e-9);
  EXPECT_NEAR(release, 450.0, 1e-9);
}

TEST(AutoTimeAnalyser, SingleAdmittedSampleGivesCrestOfOneHundred)
{
  auto a = AfterReset();
  std::vector<double> block(256, 0.01); // power 1e-4: skipped
  block.back() = 0.5;                   // power 0.25: admitted
  a.Accumulate(block.data(), static_cast<int>(block.size()));
  EXPECT_TRUE(a.valid);
  // Only the last sample passes the threshold. Its power of 0.25 enters meanSq through the 0.01
  // smoothing factor as 0.0025, while peakSq takes it whole, so the crest is 0.25 / 0.0025 = 100.
  EXPECT_DOUBLE_EQ(a.meanSq, 0.0025);
  EXPECT_DOUBLE_EQ(a.peakSq, 0.25);
  double attack = 0.0, release = 0.0;
  ASSERT_TRUE(a.DeriveTimes(attack, release));
  EXPECT_NEAR(attack, 1.49, 1e-12);
  EXPECT_NEAR(release, 23.31, 1e-12);
}

TEST(AutoTimeAnalyser, KeyBelowThresholdDerivesNothing)
{
  auto a = AfterReset();
  const std::vector<double> quiet(4800, 0.03); // power 0.0009
  a.Accumulate(quiet.data(), static_cast<int>(quiet.size()));
  EXPECT_FALSE(a.valid);
  // Sentinel values: a failed derive must leave both outputs as they are.
  double attack = 8.0, release = 90.0;
  EXPECT_FALSE(a.DeriveTimes(attack, release));
  EXPECT_EQ(attack, 8.0);
  EXPECT_EQ(release, 90.0);
}

TEST(AutoTimeAnalyser, ValidStaysUntilTrackersAreCleared)
{
  auto a = AfterReset();
  const double loud = 0.9;
  // One loud sample sets valid, and a long run of silence afterwards does not clear it.
  a.Accumulate(&loud, 1);
  const std::vector<double> quiet(100000, 0.0);
  a.Accumulate(quiet.data(), static_cast<int>(quiet.size()));
  EXPECT_TRUE(a.valid);
  a.ClearTrackers();
  EXPECT_FALSE(a.valid);
}

TEST(AutoTimeAnalyser, NeverDerivesFromEmptyOrPoisonedTrackers)
{
  double attack = 8.0, release = 90.0;
  // Construction state: valid but nothing tracked; the ratio would be 0/0.
  const AutoTimeAnalyser fresh;
  // With meanSq and peakSq both zero nothing is derived, even though valid starts out true.
  EXPECT_FALSE(fresh.DeriveTimes(attack, release));

  // Infinite and NaN samples are skipped, so the trackers stay usable.
  auto a = AfterReset();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> block{0.5, inf, -inf, nan, 0.5};
  a.Accumulate(block.data(), static_cast<int>(block.size()));
  ASSERT_TRUE(a.DeriveTimes(attack, release));
  EXPECT_TRUE(std::isfinite(attack));
  EXPECT_TRUE(std::isfinite(release));

  // Trackers written by hand with a non-finite ratio derive nothing.
  a.peakSq = inf;
  attack = 8.0;
  EXPECT_FALSE(a.DeriveTimes(attack, release));
  EXPECT_EQ(attack, 8.0);
}

TEST(AutoTimeAnalyser, DerivedTimesStayWithinTheRanges)
{
  auto a = AfterReset();
  a.valid = true;
  a.meanSq = 1.0;
  a.peakSq = 0.5; // a crest below 1 cannot come from Accumulate
  double attack = 0.0, release = 0.0;
  ASSERT_TRUE(a.DeriveTimes(attack, release));
  // Attack clamps to the top of the on range, 50 ms, as it does for a crest of 1.
  EXPECT_EQ(attack, 50.0);
  EXPECT_GE(release, 20.0);
  EXPECT_LE(release, 500.0);
}

} // namespace
