#include "learner/AutoGainLUFSIntegrated.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int kRate = 48000;
using Channels = std::vector<std::vector<double>>;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Prepared the way the learner prepares its meters.
void prepareMeter(AutoGainLUFS& meter, int channels, bool perChannel = false)
{
  meter.setPerChannel(perChannel);
  meter.setNumChannels(channels);
  meter.prepare(kRate);
  meter.reset();
  meter.setFloorLoudness(-100.0);
}

Channels silence(int channels, std::size_t frames)
{
  return Channels(static_cast<std::size_t>(channels), std::vector<double>(frames, 0.0));
}

// Feeds `seconds` of the signal in blocks of 480 frames, so no block is special.
void feed(AutoGainLUFS& meter, Channels& channels)
{
  constexpr int kBlock = 480;
  std::vector<double*> pointers(channels.size());
  const int frames = static_cast<int>(channels.front().size());
  for (int start = 0; start < frames; start += kBlock)
  {
    for (std::size_t c = 0; c < channels.size(); ++c)
      pointers[c] = channels[c].data() + start;
    meter.process(pointers.data(), std::min(kBlock, frames - start));
  }
}

std::vector<double> oneKhzSine(double dbfs, double seconds)
{
  return Sine(static_cast<std::size_t>(seconds * kRate), 1000.0 / kRate, dbToGain(dbfs));
}

// Reports a loudness set by the test, so the gain rules can be driven directly.
class FixedLoudnessMeter : public AutoGainLUFS
{
public:
  double loudness = -70.0;
  double getLoudness() override { return loudness; }
};
} // namespace

TEST(AutoGainLUFSIntegrated, SineLoudnessMatchesR128Reference)
{
  // A 1 kHz sine on one channel reads 3.01 dB below its level; on both of a pair, at its level.
  AutoGainLUFSIntegrated stereo;
  prepareMeter(stereo, 2);
  auto pair = Channels{oneKhzSine(-20.0, 3.0), oneKhzSine(-20.0, 3.0)};
  feed(stereo, pair);
  EXPECT_NEAR(stereo.getLoudness(), -20.0, 0.1);

  AutoGainLUFSIntegrated mono;
  prepareMeter(mono, 1);
  auto single = Channels{oneKhzSine(-20.0, 3.0)};
  feed(mono, single);
  EXPECT_NEAR(mono.getLoudness(), -23.01, 0.1);
}

TEST(AutoGainLUFSIntegrated, EmptyMeterReadings)
{
  struct Case
  {
    int channels;
    bool perChannel;
    double expected;
  };
  for (const Case& c : {Case{2, false, -70.0}, Case{1, false, -70.0}, Case{2, true, -67.0}, Case{0, true, -100.0}})
  {
    AutoGainLUFSIntegrated meter;
    prepareMeter(meter, c.channels, c.perChannel);
    EXPECT_EQ(meter.getLoudness(), c.expected) << c.channels << " channels, per channel " << c.perChannel;
  }
}

TEST(AutoGainLUFSIntegrated, ChannelMapFollowsChannelCount)
{
  struct Case
  {
    int channels;
    int loudChannel;
    double expected;
  };
  // Centre and front channels weigh 1, surrounds 1.41 (+1.5 dB), unused channels nothing.
  const Case cases[] = {
      {1, 0, -23.0},                // mono is the centre
      {3, 2, -23.0},                // centre
      {4, 2, -21.5},                // the library's own four-channel map: L, R, LS, RS
      {4, 3, -21.5}, {5, 3, -21.5}, // left surround
      {6, 3, -70.0},                // the six-channel layout leaves channel 3 unused
      {6, 4, -21.5},                // left surround
  };
  for (const Case& c : cases)
  {
    AutoGainLUFSIntegrated meter;
    prepareMeter(meter, c.channels);
    auto channels = silence(c.channels, 2 * kRate);
    channels[static_cast<std::size_t>(c.loudChannel)] = oneKhzSine(-20.0, 2.0);
    feed(meter, channels);
    EXPECT_NEAR(meter.getLoudness(), c.expected, 0.1) << c.channels << " channels, loud " << c.loudChannel;
  }
}

TEST(AutoGainLUFSIntegrated, PerChannelReadsLoudestMonoChannelPlusThreeDb)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2, true);
  auto channels = Channels{oneKhzSine(-30.0, 2.0), oneKhzSine(-20.0, 2.0)};
  feed(meter, channels);
  EXPECT_NEAR(meter.getLoudness(), -20.0, 0.1);
  EXPECT_NEAR(meter.mChannelLoudness[0], -30.0, 0.1);
}

TEST(AutoGainLUFSIntegrated, ResetStartsMeasurementOverButKeepsGains)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setTargetLoudness(-24.0);
  auto pair = Channels{oneKhzSine(-20.0, 2.0), oneKhzSine(-20.0, 2.0)};
  feed(meter, pair);
  const double gain = meter.mTargetGain;

  meter.reset();
  EXPECT_EQ(meter.getLoudness(), -70.0);
  EXPECT_EQ(meter.mTargetGain, gain);
  EXPECT_NEAR(meter.mAcceptedLoudness, -20.0, 0.1);
}

TEST(AutoGainLUFSIntegrated, EmptyMeterAimsForTheBoostLimit)
{
  // -24 - (-70) = 46 dB wanted, limited to +30 dB.
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setTargetLoudness(-24.0);
  EXPECT_NEAR(meter.mTargetGain, dbToGain(30.0), 1e-9);
  EXPECT_EQ(meter.mAcceptedLoudness, -70.0);
  EXPECT_EQ(meter.mLastLoudness, -70.0);
}

TEST(AutoGainLUFSIntegrated, GainFollowerSettlesAtTheTargetLoudness)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setTargetLoudness(-24.0);
  // The loudness rises from the empty -70 to -20 as the sine is measured.
  auto pair = Channels{oneKhzSine(-20.0, 6.0), oneKhzSine(-20.0, 6.0)};
  feed(meter, pair);
  EXPECT_NEAR(meter.mTargetGain, dbToGain(-4.0), 0.01);
  EXPECT_NEAR(meter.mCurrentGain, meter.mTargetGain, 0.01 * meter.mTargetGain);
}

TEST(AutoGainLUFS, SmootherRisesFromZeroWithTheTimeConstant)
{
  FixedLoudnessMeter meter;
  prepareMeter(meter, 1);
  meter.loudness = -30.0;
  meter.setTargetLoudness(-24.0);
  const double target = dbToGain(6.0);
  ASSERT_NEAR(meter.mTargetGain, target, 1e-12);

  // After prepare the smoother starts from 0; one time constant (0.6 s) reaches 1 - 1/e.
  std::vector<double> block(static_cast<std::size_t>(0.6 * kRate), 0.0);
  double* pointer = block.data();
  meter.process(&pointer, static_cast<int>(block.size()));
  EXPECT_NEAR(meter.mCurrentGain, target * (1.0 - std::exp(-1.0)), 1e-6);

  // Falling back toward a lower target uses the same time constant.
  const double start = meter.mCurrentGain;
  meter.loudness = -10.0; // rising loudness: the target gain follows
  meter.process(&pointer, static_cast<int>(block.size()));
  const double lower = dbToGain(-14.0);
  EXPECT_NEAR(meter.mCurrentGain, lower + (start - lower) * std::exp(-1.0), 1e-6);
}

TEST(AutoGainLUFS, TargetGainRules)
{
  struct Case
  {
    const char* name;
    bool latch;
    double accepted;
    double loudness;
    bool changes;
  };
  const Case cases[] = {
      {"rising loudness is followed", false, -30.0, -20.0, true},
      {"falling loudness is ignored without the latch", false, -20.0, -30.0, false},
      {"equal loudness is ignored without the latch", false, -20.0, -20.0, false},
      {"below the floor is ignored", false, -100.0, -90.0, false},
      {"latch follows a falling loudness outside 0.8..1.2", true, -20.0, -30.0, true},
      {"latch follows a rising loudness outside 0.8..1.2", true, -30.0, -20.0, true},
      {"latch fires first inside 0.8..1.2", true, -20.0, -21.0, false},
  };
  for (const Case& c : cases)
  {
    FixedLoudnessMeter meter;
    prepareMeter(meter, 1);
    meter.setFloorLoudness(-80.0);
    meter.setLatchEnabled(c.latch);
    meter.mTargetLoudness = -24.0;
    meter.mAcceptedLoudness = c.accepted;
    meter.loudness = c.loudness;
    meter.updateTargetGain();
    EXPECT_EQ(meter.mLastLoudness, c.loudness) << c.name;
    if (c.changes)
    {
      EXPECT_NEAR(meter.mTargetGain, dbToGain(-24.0 - c.loudness), 1e-12) << c.name;
      EXPECT_EQ(meter.mAcceptedLoudness, c.loudness) << c.name;
    }
    else
    {
      EXPECT_EQ(meter.mTargetGain, 1.0) << c.name;
      EXPECT_EQ(meter.mAcceptedLoudness, c.accepted) << c.name;
    }
  }
}

TEST(AutoGainLUFS, CutIsNotLimited)
{
  FixedLoudnessMeter meter;
  prepareMeter(meter, 1);
  meter.loudness = 0.0;
  meter.setTargetLoudness(-24.0);
  EXPECT_NEAR(meter.mTargetGain, 0.0631, 1e-4);
}

TEST(AutoGainLUFS, LatchFiresOnceThenFollowsInsideTheWindow)
{
  FixedLoudnessMeter meter;
  prepareMeter(meter, 1);
  meter.setLatchEnabled(true);
  meter.setApplyGain(true);
  meter.mTargetLoudness = -24.0;
  meter.loudness = -30.0;
  std::vector<double> block(480, 1.0);
  double* pointer = block.data();
  meter.process(&pointer, 480); // ratio 0.3: followed, smoother runs
  const double gainBefore = meter.mCurrentGain;
  ASSERT_GT(gainBefore, 0.0);
  ASSERT_FALSE(meter.mLatched);

  // Inside the window for the first time: the latch fires, the smoother holds for this block
  // and the held gain still scales the samples.
  meter.loudness = -31.0;
  std::fill(block.begin(), block.end(), 1.0);
  meter.process(&pointer, 480);
  EXPECT_TRUE(meter.mLatched);
  EXPECT_EQ(meter.mCurrentGain, gainBefore);
  EXPECT_NEAR(meter.mTargetGain, dbToGain(6.0), 1e-12);
  EXPECT_EQ(block.front(), gainBefore);
  EXPECT_EQ(block.back(), gainBefore);

  // From the second time on the window is followed.
  meter.process(&pointer, 480);
  EXPECT_NEAR(meter.mTargetGain, dbToGain(7.0), 1e-12);
  EXPECT_NE(meter.mCurrentGain, gainBefore);
}

TEST(AutoGainLUFS, ApplyGainScalesEverySampleByTheSmoothedGain)
{
  FixedLoudnessMeter meter;
  prepareMeter(meter, 2);
  meter.setApplyGain(true);
  meter.loudness = -30.0;
  meter.setTargetLoudness(-24.0);
  std::vector<double> left(480, 1.0), right(480, -1.0);
  double* pointers[] = {left.data(), right.data()};
  meter.process(pointers, 480);
  EXPECT_EQ(left.back(), meter.mCurrentGain);
  EXPECT_EQ(right.back(), -meter.mCurrentGain);
  EXPECT_LT(left.front(), left.back()); // rising from 0
}

TEST(AutoGainLUFS, EmptyBlockLeavesMeasurementAndSmootherAlone)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setTargetLoudness(-24.0);
  auto pair = Channels{oneKhzSine(-20.0, 1.0), oneKhzSine(-20.0, 1.0)};
  feed(meter, pair);
  const double loudness = meter.getLoudness();
  const double smoothed = meter.mSmoothedGain;
  double* pointers[] = {pair[0].data(), pair[1].data()};
  meter.process(pointers, 0);
  meter.process(Channels{});
  meter.process(Channels{{}, {}});
  EXPECT_EQ(meter.getLoudness(), loudness);
  EXPECT_EQ(meter.mSmoothedGain, smoothed);
}

TEST(AutoGainLUFS, VectorOverloadWorksOnACopy)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setApplyGain(true);
  meter.setTargetLoudness(-24.0);
  auto pair = Channels{oneKhzSine(-20.0, 2.0), oneKhzSine(-20.0, 2.0)};
  const auto original = pair;
  meter.process(pair);
  EXPECT_EQ(pair, original);
  EXPECT_NEAR(meter.getLoudness(), -20.0, 0.1);
}

TEST(AutoGainLUFS, ConstantBlocksDoNotAllocateAfterTheFirst)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setTargetLoudness(-24.0);
  Noise noise(3);
  auto left = noise.Block(512, 0.1), right = noise.Block(512, 0.1);
  double* pointers[] = {left.data(), right.data()};
  meter.process(pointers, 512);
  AllocationScope scope;
  for (int i = 0; i < 20; ++i)
    meter.process(pointers, 512);
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(AutoGainLUFSIntegrated, OneBadSampleReadsAsSilenceInItsPlace)
{
  // A non-finite or absurd sample would otherwise leave the meter at the gate until reset,
  // and the follower aiming for its +30 dB limit.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                        -1e300};
  for (bool perChannel : {false, true})
    for (double sample : bad)
    {
      AutoGainLUFSIntegrated poisoned, reference;
      for (AutoGainLUFSIntegrated* meter : {&poisoned, &reference})
      {
        prepareMeter(*meter, 2, perChannel);
        meter->setTargetLoudness(-24.0);
        auto pair = Channels{oneKhzSine(-20.0, 2.0), oneKhzSine(-20.0, 2.0)};
        pair[0][kRate / 2] = meter == &poisoned ? sample : 0.0;
        feed(*meter, pair);
      }
      EXPECT_GT(reference.getLoudness(), -30.0);
      EXPECT_EQ(poisoned.getLoudness(), reference.getLoudness()) << sample << " per channel " << perChannel;
      EXPECT_EQ(poisoned.mTargetGain, reference.mTargetGain) << sample << " per channel " << perChannel;
    }
}

TEST(AutoGainLUFS, BadInputDoesNotCrash)
{
  // Non-finite samples: the reading stays a number.
  AutoGainLUFSIntegrated poisoned;
  prepareMeter(poisoned, 2);
  poisoned.setTargetLoudness(-24.0);
  auto pair = Channels{oneKhzSine(-20.0, 1.0), oneKhzSine(-20.0, 1.0)};
  pair[0][100] = std::numeric_limits<double>::quiet_NaN();
  pair[1][200] = std::numeric_limits<double>::infinity();
  feed(poisoned, pair);
  EXPECT_TRUE(std::isfinite(poisoned.getLoudness()));
  EXPECT_TRUE(std::isfinite(poisoned.mTargetGain));

  // The library refuses zero channels and absurd rates: the meter stays empty.
  AutoGainLUFSIntegrated noChannels;
  prepareMeter(noChannels, 0);
  double* none[] = {nullptr};
  noChannels.process(none, 480);
  EXPECT_EQ(noChannels.getLoudness(), -70.0);

  AutoGainLUFSIntegrated badRate;
  badRate.setNumChannels(1);
  badRate.prepare(0);
  badRate.reset();
  std::vector<double> samples(480, 0.5);
  double* one[] = {samples.data()};
  badRate.process(one, 480);
  EXPECT_EQ(badRate.getLoudness(), -70.0);

  // More channels than the per-channel mode has states: only the first seven are measured.
  AutoGainLUFSIntegrated wide;
  prepareMeter(wide, 9, true);
  auto nine = silence(9, 4800);
  std::vector<double*> ninePointers;
  for (auto& channel : nine)
    ninePointers.push_back(channel.data());
  wide.process(ninePointers.data(), 4800);
  EXPECT_EQ(wide.getLoudness(), -67.0);

  // A negative frame count is an empty block; a second prepare replaces the states.
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 1);
  meter.process(one, -5);
  meter.prepare(kRate);
  EXPECT_EQ(meter.getLoudness(), -70.0);
}
