#include "learner/DynamicsProcessor.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

double LogAmplitude(double dB) { return std::log(std::pow(10.0, dB / 20.0)); }
double Amplitude(double dB) { return std::pow(10.0, dB / 20.0); }

// Runs a mono signal through the processor in blocks and returns the processed copy.
std::vector<double> ProcessMono(DynamicsProcessor& processor, std::vector<double> x, std::size_t blockSize)
{
  for (std::size_t start = 0; start < x.size(); start += blockSize)
  {
    double* channels[] = {x.data() + start};
    processor.process(channels, static_cast<std::int32_t>(std::min(blockSize, x.size() - start)));
  }
  return x;
}

class DynamicsProcessorTest : public ::testing::Test
{
protected:
  void SetUp() override { Configure(processor); }

  static void Configure(DynamicsProcessor& p)
  {
    p.setSampleRate(kRate);
    p.setChannels(1);
    p.setAttack(0.01); // the detector settles within a few dozen samples
    p.setRelease(100.0);
  }

  DynamicsProcessor processor{2.0, 50.0, 20.0, 400.0};
};

TEST_F(DynamicsProcessorTest, DefaultsLeaveTheSignalUntouched)
{
  DynamicsProcessor neutral(2.0, 50.0, 20.0, 400.0);
  neutral.setSampleRate(kRate);
  neutral.setChannels(2);
  std::vector<double> left = Noise(1).Block(512, 4.0);
  std::vector<double> right = Noise(2).Block(512, 4.0);
  const std::vector<double> leftIn = left, rightIn = right;
  double* channels[] = {left.data(), right.data()};
  neutral.process(channels, 512);
  EXPECT_EQ(left, leftIn);
  EXPECT_EQ(right, rightIn);
  EXPECT_EQ(neutral.getMinGain(), 1.0);
}

TEST_F(DynamicsProcessorTest, SteadyLevelFollowsTheStaticCurve)
{
  const double slope4 = (1.0 - 4.0) / 19.0;
  const double knee = LogAmplitude(12.0);
  const double threeBelow = -LogAmplitude(3.0);
  const struct
  {
    double ratio, thresholdDb, kneeDb, makeupDb, levelDb, expectedLogGain;
  } cases[] = {
      {20.0, -20.0, 0.0, 0.0, -14.0, -LogAmplitude(6.0)}, // held at the threshold
      {4.0, -20.0, 0.0, 0.0, -14.0, slope4 * LogAmplitude(6.0)},
      {20.0, -20.0, 0.0, 0.0, -21.0, 0.0}, // below a hard knee
      {4.0, -20.0, 12.0, 0.0, -23.0,       // inside the soft knee, under the threshold
       slope4 * (threeBelow + knee / 2) * (threeBelow + knee / 2) / (2 * knee)},
      {4.0, -20.0, 12.0, 0.0, -27.0, 0.0}, // below the knee
      {1.0, 0.0, 0.0, 6.0, -10.0, LogAmplitude(6.0)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " level " << c.levelDb);
    DynamicsProcessor p(2.0, 50.0, 20.0, 400.0);
    Configure(p);
    p.setRatio(c.ratio);
    p.setThreshold(c.thresholdDb);
    p.setKnee(c.kneeDb);
    p.setMakeupGain(c.makeupDb);
    const double level = Amplitude(c.levelDb);
    const std::vector<double> out = ProcessMono(p, std::vector<double>(4800, level), 480);
    EXPECT_NEAR(std::log(out.back() / level), c.expectedLogGain, 1e-9);
  }
}

TEST_F(DynamicsProcessorTest, CompressesASineAboveTheThresholdByTheRatio)
{
  // A 0.5 sine is 14 dB above a -20 dB threshold; the slope (1 - ratio) / 19 sets its output.
  const struct
  {
    double ratio, expectedPeak;
  } cases[] = {{20.0, 0.1}, {4.0, 0.5 * std::pow(5.0, -3.0 / 19.0)}, {1.0, 0.5}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.ratio);
    DynamicsProcessor p(2.0, 50.0, 20.0, 400.0);
    Configure(p);
    p.setAttack(0.1);
    p.setRelease(500.0);
    p.setRatio(c.ratio);
    p.setThreshold(-20.0);
    const std::vector<double> out = ProcessMono(p, Sine(48000, 1000.0 / kRate, 0.5), 512);
    const std::vector<double> settled(out.begin() + 24000, out.end());
    EXPECT_NEAR(Peak(settled), c.expectedPeak, 0.01 * c.expectedPeak);
  }
}

TEST_F(DynamicsProcessorTest, MetersCoverTheLastBlock)
{
  processor.setRatio(20.0);
  processor.setThreshold(-20.0);
  ProcessMono(processor, std::vector<double>(480, 0.5), 480);
  EXPECT_NEAR(processor.getMinGain(), 0.2, 1e-9);
  EXPECT_NEAR(processor.getDetectorPeak(), 0.5, 1e-12);

  // In silence the detector releases from 0.5: the peak is its first step.
  ProcessMono(processor, std::vector<double>(480, 0.0), 480);
  const double firstStep = 0.5 * std::exp(-1.0 / (kRate * 0.1));
  EXPECT_NEAR(processor.getDetectorPeak(), firstStep, 1e-12);
  EXPECT_NEAR(processor.getMinGain(), 0.1 / firstStep, 1e-9);

  double* channels[] = {nullptr};
  std::vector<double> empty(1);
  channels[0] = empty.data();
  processor.process(channels, 0);
  EXPECT_EQ(processor.getMinGain(), 1.0);
  EXPECT_EQ(processor.getDetectorPeak(), 0.0);
}

// At 1 kHz one sample is one ms, so a follower step shows the time constant directly.
class AutomaticTimesTest : public ::testing::Test
{
protected:
  static double TimeFromStep(double ratio) { return -1.0 / std::log(ratio); }
};

TEST_F(AutomaticTimesTest, QuietMaterialUsesTheImpulsiveTimes)
{
  const struct
  {
    double attackImpulsive, releaseImpulsive, attackMs, releaseMs;
  } cases[] = {
      {2.0, 20.0, 2.0, 20.0}, {1.0, 20.0, 1.0, 2.0}, // a release over ten times the attack is divided by 10
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.releaseImpulsive / c.attackImpulsive);
    DynamicsProcessor p(c.attackImpulsive, 50.0, c.releaseImpulsive, 400.0);
    p.setSampleRate(1000.0);
    p.setChannels(1);
    p.setAutoAttack(true);
    p.setAutoRelease(true);
    // Every power here is below 0.001, so the statistics stay empty.
    ProcessMono(p, Noise(3).Block(10000, 0.03), 100);
    ProcessMono(p, std::vector<double>(10000, 0.0), 100);

    ProcessMono(p, {0.01}, 1);
    const double risen = p.getDetectorPeak();
    EXPECT_NEAR(TimeFromStep(1.0 - risen / 0.01), c.attackMs, 1e-9);
    ProcessMono(p, {0.0}, 1);
    EXPECT_NEAR(TimeFromStep(p.getDetectorPeak() / risen), c.releaseMs, 1e-9);
  }
}

TEST_F(AutomaticTimesTest, SilenceKeepsTheTimesOfTheLastMaterial)
{
  DynamicsProcessor p(2.0, 50.0, 20.0, 400.0);
  p.setSampleRate(1000.0);
  p.setChannels(1);
  p.setAutoAttack(true);
  p.setAutoRelease(true);
  ProcessMono(p, std::vector<double>(1000, 1.0), 1000);
  ProcessMono(p, std::vector<double>(2000, 0.0), 100);

  // Steady material: power ratio 1 - 0.99^1000; release less the attack.
  const double ratio = 1.0 - std::pow(0.99, 1000);
  const double attack = 48.0 * ratio + 2.0;
  const double release = 380.0 * ratio + 20.0 - attack;
  ProcessMono(p, {0.0}, 1);
  const double before = p.getDetectorPeak();
  ProcessMono(p, {0.0}, 1);
  EXPECT_NEAR(TimeFromStep(p.getDetectorPeak() / before), release, 1e-6);
}

TEST_F(DynamicsProcessorTest, SidechainDrivesTheDetectorOnlyWhenComplete)
{
  // A quiet main stays below the threshold; only a loud key can compress it.
  const struct
  {
    int channels;
    bool enabled, firstKeyNull, secondKeyNull, compressed;
  } cases[] = {
      {1, true, false, false, true}, {1, true, true, false, false}, {1, false, false, false, false},
      {2, true, false, false, true}, {2, true, false, true, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, enabled " << c.enabled << ", null " << c.firstKeyNull
                                    << c.secondKeyNull);
    DynamicsProcessor p(2.0, 50.0, 20.0, 400.0);
    Configure(p);
    p.setChannels(c.channels);
    p.setRatio(20.0);
    p.setThreshold(-20.0);
    std::vector<double> left = Sine(4800, 0.01, 0.05), right = left;
    const std::vector<double> input = left;
    std::vector<double> keyLeft = Sine(4800, 0.013, 0.5), keyRight = keyLeft;
    double* main[] = {left.data(), right.data()};
    double* key[] = {c.firstKeyNull ? nullptr : keyLeft.data(), c.secondKeyNull ? nullptr : keyRight.data()};
    p.setSidechain(key);
    p.setSidechainEnabled(c.enabled);
    EXPECT_EQ(p.isSidechainEnabled(), c.enabled);
    p.process(main, 4800);
    if (c.compressed)
      EXPECT_LT(p.getMinGain(), 0.5);
    else
      EXPECT_EQ(left, input);
  }
}

TEST_F(DynamicsProcessorTest, BlocksLongerThanTheSetSizeAreProcessedWhole)
{
  processor.setRatio(10.0);
  processor.setThreshold(-20.0);
  processor.setBlockSize(64);
  DynamicsProcessor twin(2.0, 50.0, 20.0, 400.0);
  Configure(twin);
  twin.setRatio(10.0);
  twin.setThreshold(-20.0);
  twin.setBlockSize(64);

  const std::vector<double> input = Noise(4).Block(256);
  const std::vector<double> whole = ProcessMono(processor, input, 256);
  EXPECT_EQ(whole, ProcessMono(twin, input, 64));
  EXPECT_LT(processor.getMinGain(), 1.0);
  // Only the frames the record holds are recorded.
  ASSERT_EQ(processor.getDetectorBuffer().size(), 64u);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 64, processor.getDetectorBuffer().begin()));
}

TEST_F(DynamicsProcessorTest, NonFiniteSamplesDoNotPoisonTheState)
{
  // The same run with zeros in place of the bad samples gives the same gains everywhere else.
  DynamicsProcessor clean(2.0, 50.0, 20.0, 400.0);
  for (DynamicsProcessor* p : {&processor, &clean})
  {
    if (p == &clean)
      Configure(clean);
    p->setRatio(20.0);
    p->setAutoAttack(true);
    p->setAutoRelease(true);
    p->setAutoThreshold(true);
    p->setAutoKnee(true);
    p->setAutoMakeup(true);
  }
  std::vector<double> bad = Noise(5).Block(512);
  std::vector<double> zeroed = bad;
  const std::size_t positions[] = {100, 200, 300};
  bad[100] = std::numeric_limits<double>::quiet_NaN();
  bad[200] = std::numeric_limits<double>::infinity();
  bad[300] = -std::numeric_limits<double>::infinity();
  for (std::size_t n : positions)
    zeroed[n] = 0.0;

  const std::vector<double> badOut = ProcessMono(processor, bad, 512);
  const std::vector<double> zeroedOut = ProcessMono(clean, zeroed, 512);
  for (std::size_t n = 0; n < bad.size(); ++n)
  {
    if (std::find(std::begin(positions), std::end(positions), n) == std::end(positions))
    {
      ASSERT_EQ(badOut[n], zeroedOut[n]) << n;
    }
  }

  const std::vector<double> next = Noise(6).Block(512);
  const std::vector<double> nextOut = ProcessMono(processor, next, 512);
  EXPECT_EQ(nextOut, ProcessMono(clean, next, 512));
  EXPECT_TRUE(std::all_of(nextOut.begin(), nextOut.end(), [](double x) { return std::isfinite(x); }));
}

TEST_F(DynamicsProcessorTest, AutomaticThresholdStartsOpenAndFollowsThePowerRatio)
{
  processor.setRatio(20.0);
  processor.setAutoThreshold(true);
  // Quiet noise never reaches the statistics: the threshold stays at ln(1000), far above it.
  const std::vector<double> quiet = Noise(8).Block(4800, 0.01);
  EXPECT_EQ(ProcessMono(processor, quiet, 480), quiet);
  // Steady material has a power ratio of 1: the threshold becomes 0.1 (-20 dB).
  ProcessMono(processor, std::vector<double>(4800, 0.5), 4800);
  EXPECT_NEAR(processor.getMinGain(), 0.2, 1e-6);
}

TEST_F(DynamicsProcessorTest, GainSmootherRunsAtTheSampleRate)
{
  // Automatic makeup restores the smoothed gain reduction, so a step 6 dB over the threshold
  // is pulled down at once and released back to unity over the release time.
  const auto configure = [](DynamicsProcessor& p, bool rateFirst) {
    if (rateFirst)
      p.setSampleRate(kRate);
    p.setAttack(1.0);
    p.setRelease(100.0);
    if (!rateFirst)
      p.setSampleRate(kRate);
    p.setChannels(1);
    p.setRatio(20.0);
    p.setThreshold(-20.0);
    p.setAutoMakeup(true);
  };
  DynamicsProcessor rateFirst(2.0, 50.0, 20.0, 400.0), timesFirst(2.0, 50.0, 20.0, 400.0);
  configure(rateFirst, true);
  configure(timesFirst, false);

  std::vector<double> input(4800, 0.0);
  input.resize(4800 + 96000, 0.2);
  const std::vector<double> out = ProcessMono(rateFirst, input, 480);
  EXPECT_EQ(out, ProcessMono(timesFirst, input, 480));
  EXPECT_LT(out[4800 + 240] / 0.2, 0.7);
  EXPECT_GT(out.back() / 0.2, 0.99);
}

TEST_F(DynamicsProcessorTest, LongSilenceFlushesTheDetectorToZero)
{
  processor.setRelease(1.0);
  processor.setRatio(4.0);
  processor.setThreshold(-20.0);
  ProcessMono(processor, std::vector<double>(100, 0.5), 100);
  // Without flushing, the release would stall on a denormal state that slows every sample.
  ProcessMono(processor, std::vector<double>(200000, 0.0), 1000);
  EXPECT_EQ(processor.getDetectorPeak(), 0.0);

  // The caller's floating-point mode is restored.
  volatile double tiny = std::numeric_limits<double>::min();
  EXPECT_GT(tiny * 0.5, 0.0);
}

TEST_F(DynamicsProcessorTest, ProcessDoesNotAllocate)
{
  processor.setRatio(8.0);
  processor.setThreshold(-12.0);
  processor.setAutoAttack(true);
  processor.setAutoRelease(true);
  processor.setAutoKnee(true);
  processor.setAutoThreshold(true);
  std::vector<double> block = Noise(9).Block(512);
  double* channels[] = {block.data()};
  AllocationScope allocations;
  for (int i = 0; i < 20; ++i)
    processor.process(channels, 512);
  EXPECT_EQ(allocations.Count(), 0u);
}

TEST_F(DynamicsProcessorTest, InvalidSettingsStaySafe)
{
  // No channels, a negative block size, negative times and a NaN rate neither crash nor
  // produce non-finite gains.
  DynamicsProcessor p(2.0, 50.0, 20.0, 400.0);
  std::vector<double> x = Noise(10).Block(256);
  const std::vector<double> input = x;
  double* channels[] = {x.data()};
  p.process(channels, 256); // no channel count yet: left alone
  EXPECT_EQ(x, input);
  p.process(nullptr, 256);

  p.setChannels(1);
  p.setBlockSize(-5);
  p.setSampleRate(std::numeric_limits<double>::quiet_NaN());
  p.setSampleRate(kRate);
  p.setAttack(-10.0);
  p.setRelease(-10.0);
  p.setRatio(20.0);
  p.setThreshold(-30.0);
  p.setAutoMakeup(true);
  const std::vector<double> out = ProcessMono(p, Noise(11).Block(4800), 256);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }));
  EXPECT_TRUE(p.getDetectorBuffer().empty());
}
} // namespace
