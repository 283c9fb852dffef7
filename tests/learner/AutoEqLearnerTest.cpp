/*
 * Exercises the automatic EQ learner and its helpers through gtest. The nearest-band and
 * learned-gain rules and the spectrum peak finder are checked as free functions with worked cases.
 * Learner objects are then fed stereo sine or noise blocks through learn(). A learner built with
 * false records until its rounded loudness has held steady, then measures on a worker thread. One
 * built with true runs the measurement inside learn itself. Many checks read private state such as
 * mArmed, mWorker, mAudioLearned and mLUFSAnalyzer directly, so they follow the learner's internal
 * names and states.
 */
#include "learner/AutoEqLearner.h"
#include "learner/AutoEqBandRules.h"
#include "learner/AutoEqSpectrumPeak.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The rate every learner here is assumed to run at unless setSampleRate is called; counts such as
// 88,200 samples for two seconds depend on it.
constexpr int kRate = 44100;
constexpr double kSineHz = 1000.0;

using Channels = std::vector<std::vector<double>>;

// Both channels are the same sine; Sine takes the frequency as cycles per sample, so 1000 Hz
// becomes 1000 / 44100.
Channels sineStereo(std::size_t frames, double hz = kSineHz, double amplitude = 0.5)
{
  const auto sine = Sine(frames, hz / kRate, amplitude);
  return {sine, sine};
}

// Hands frames [start, start + count) of a stereo signal to learn.
void learnSlice(AutoEqLearner& learner, Channels& signal, std::size_t start, std::size_t count)
{
  // learn takes non-const channel pointers, so the signal must stay alive and hold at least start
  // + count frames in each channel.
  double* channels[2] = {signal[0].data() + start, signal[1].data() + start};
  learner.learn(channels, static_cast<int>(count));
}

// The whole first channel's length is used for both channels, so both must be equally long.
void learnAll(AutoEqLearner& learner, Channels& signal) { learnSlice(learner, signal, 0, signal[0].size()); }

// Only threaded runs leave a joinable worker; offline runs and idle learners leave nothing to
// join.
void waitForWorker(AutoEqLearner& learner)
{
  if (learner.mWorker.joinable())
    learner.mWorker.join();
}

// Feeds one-second blocks of a steady sine until a threaded run starts.
void startThreadedRun(AutoEqLearner& learner, Channels& second)
{
  // At most 20 seconds of signal are fed, and feeding stops at the first block after which mArmed
  // is false, that is, once a run has begun.
  for (int block = 0; block < 20 && learner.mArmed; ++block)
    learnAll(learner, second);
  ASSERT_FALSE(learner.mArmed) << "the loudness never settled";
}

// The frame count is read from the first recorded channel, and is 0 when nothing has been recorded
// yet.
std::size_t recordedFrames(const AutoEqLearner& learner)
{
  return learner.mAudioLearned.empty() ? 0 : learner.mAudioLearned[0].size();
}
} // namespace

// ---- Band rules ----

TEST(AutoEqBandRules, NearestBandPrefersTheLowerOnATie)
{
  // The same six frequencies the learner's bands use.
  const std::array<double, 6> bands{200, 400, 800, 1600, 3200, 6400};
  // Distances count in hertz: 300 Hz lies 100 Hz from both 200 and 400 and takes band 0, and 600
  // Hz lies 200 Hz from both 400 and 800 and takes band 1. 1000 Hz is 200 Hz from 800 and 600 Hz
  // from 1600, so it takes band 2.
  const std::pair<double, int> cases[] = {{1000, 2}, {930, 2}, {300, 0}, {0, 0}, {600, 1}, {20000, 5}};
  for (const auto& [hz, band] : cases)
    EXPECT_EQ(autoEqNearestBand(bands, hz), band) << hz << " Hz";

  // A band left out at the rate is never the nearest.
  EXPECT_EQ(autoEqNearestBand(bands, {true, true, true, true, true, false}, 5400.0), 4);
  // With band 0 left out, 0 Hz falls to band 1. In the line above, 5400 Hz would take 6400 (1000
  // Hz away) but falls to 3200 because band 5 is left out.
  EXPECT_EQ(autoEqNearestBand(bands, {false, true, true, true, true, true}, 0.0), 1);
  // With every band left out there is no answer, and -1 says so.
  EXPECT_EQ(autoEqNearestBand(bands, std::array<bool, 6>{}, 1000.0), -1);
}

TEST(AutoEqBandRules, LearnedGainMovesTowardTheTargetWithinLimits)
{
  struct Case
  {
    double target, level, reference, maxCorrection, gain;
  };
  // Worked rule: the gain is target minus level, so -33 - (-38) = 5, clamped to plus or minus
  // maxCorrection (-14 becomes -12). It is 0 when the level lies 10 dB or more under the
  // reference, or at or below the -70 gate.
  const Case cases[] = {
      {-33, -38, -30, 12, 5},     // below target
      {-36, -39.5, -30, 12, 3.5}, //
      {-36, -40, -30, 12, 0},     // exactly 10 dB under the reference: left alone
      {-34, -20, -30, 12, -12},   // clamped from -14
      {-34, -20, -30, 6, -6},     // a smaller limit
      {-27, -50, -45, 12, 12},    // clamped boost
      {-27, -70, -70, 12, 0},     // a band reading the gate measured nothing ...
      {-27, -70, -75, 12, 0},     // ... whatever the reference
      {-27, -69.9, -70, 12, 12},  // just above the gate it is a level
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(autoEqLearnedGain(c.target, c.level, c.reference, c.maxCorrection), c.gain)
        << c.target << " " << c.level << " " << c.reference;
}

// ---- Spectrum analysis ----

TEST(AutoEqSpectrumPeak, SteadySinePeaksInItsBinAndSetsTheCornerJustBelow)
{
  // At 44100 Hz the frame is 4096 samples, so 16,484 frames give four whole frames and the 100
  // left over make none.
  const Channels signal = sineStereo(4 * 4096 + 100);
  const auto peak = findAutoEqSpectrumPeak(signal, 2, autoEqFftSize(kRate));
  EXPECT_EQ(peak.framesAnalysed, 4) << "the remainder is not analysed";
  EXPECT_EQ(peak.dominantBin, 93); // 1000 Hz / (44100 / 4096)
  // The Hann main lobe is the only part of the spectrum within 15 dB of the peak.
  EXPECT_GE(peak.highPassBin, 90);
  // Bins 90 to 93 sit at most three bins under the peak.
  EXPECT_LE(peak.highPassBin, 93);
}

TEST(AutoEqSpectrumPeak, RecordingShorterThanAFrameAnalysesNothing)
{
  // One sample short of a frame: the results keep their empty markers, dominant bin 0 and
  // high-pass bin -1.
  const Channels signal = sineStereo(4095);
  const auto peak = findAutoEqSpectrumPeak(signal, 2, 4096);
  EXPECT_EQ(peak.framesAnalysed, 0);
  EXPECT_EQ(peak.dominantBin, 0);
  EXPECT_EQ(peak.highPassBin, -1);
  // The FFT size grows with the rate: 4096 at 48 kHz, doubling at each doubled rate.
  EXPECT_EQ(autoEqFftSize(48000), 4096);
  EXPECT_EQ(autoEqFftSize(96000), 8192);
  EXPECT_EQ(autoEqFftSize(192000), 16384);
}

// ---- Construction, getters and setters ----

TEST(AutoEqLearner, StartsArmedIdleWithTheEqSetUp)
{
  // false builds a learner whose run goes to a worker thread; true, used by the offline fixture,
  // runs it inside learn.
  AutoEqLearner learner(false);
  EXPECT_TRUE(learner.isLearning());
  EXPECT_EQ(learner.getState(), kIdle);
  EXPECT_EQ(learner.getHighPassFrequency(), 30.0);
  const int types[] = {kLowShelf, kPeaking, kPeaking, kPeaking, kPeaking, kHighShelf};
  const double qs[] = {0.7, 0.5, 0.5, 0.5, 0.5, 0.7};
  const double frequencies[] = {200, 400, 800, 1600, 3200, 6400};
  for (unsigned b = 0; b < 6; ++b)
  {
    EXPECT_EQ(learner.getBandType(b), types[b]) << b;
    EXPECT_DOUBLE_EQ(learner.getBandQ(b), qs[b]) << b;
    EXPECT_EQ(learner.getBandFrequency(b), frequencies[b]) << b;
    EXPECT_EQ(learner.getBandGain(static_cast<int>(b)), 0.0);
    // -48 dB is the level every band reads until measured, and later tests use it to tell whether
    // a band was measured.
    EXPECT_EQ(learner.getBandLevel(static_cast<int>(b)), -48.0);
  }
}

TEST(AutoEqLearner, OutOfRangeBandsReadNeutralValues)
{
  AutoEqLearner learner(false);
  // Indices past the six bands read neutral values and are ignored by the setters.
  EXPECT_EQ(learner.getBandType(6), kPeaking);
  EXPECT_EQ(learner.getBandFrequency(7), 0.0);
  EXPECT_EQ(learner.getBandQ(9), 0.0);
  for (int i : {-1, 6, 1000})
  {
    EXPECT_EQ(learner.getBandGain(i), 0.0);
    EXPECT_EQ(learner.getBandLevel(i), 0.0);
    EXPECT_EQ(learner.getAppliedGain(i), 0.0);
    learner.setBandGain(i, 5.0);
    learner.setBandLevel(i, -20.0);
  }
  EXPECT_TRUE(learner.isLearning()) << "ignored setters do not stop learning";
}

TEST(AutoEqLearner, AppliedGainsFollowTiltAmountAndLimit)
{
  struct Case
  {
    const char* name;
    double tilt, amount, band5Gain;
    std::array<double, 6> applied;
  };
  // Half the amount halves every applied gain (-6 becomes -3, 7 becomes 3.5), and an amount of 2
  // gives the same as 1. With band 5 already at 12 dB, the tilt adds nothing more there, while the
  // other bands keep their tilt-only values.
  const Case cases[] = {
      {"tilt up", 1, 1, 0, {-6, -3, 0, 1, 2, 7}},
      {"tilt down", -0.5, 1, 0, {1, -1, -2, -2, -3, -4.5}},
      {"half amount", 1, 0.5, 0, {-3, -1.5, 0, 0.5, 1, 3.5}},
      {"amount above 1 acts as 1", 1, 2, 0, {-6, -3, 0, 1, 2, 7}},
      {"limited", 1, 1, 12, {-6, -3, 0, 1, 2, 12}},
  };
  for (const auto& c : cases)
  {
    AutoEqLearner learner(false);
    if (c.band5Gain != 0.0)
      learner.setBandGain(5, c.band5Gain);
    learner.setTilt(c.tilt);
    learner.setEqAmount(c.amount);
    Channels block = sineStereo(256);
    // Applied gains are read after a process call, which is where they are worked out from gains,
    // tilt and amount.
    learner.process(block);
    for (int b = 0; b < 6; ++b)
      EXPECT_DOUBLE_EQ(learner.getAppliedGain(b), c.applied[static_cast<std::size_t>(b)]) << c.name << " band " << b;
  }
}

TEST(AutoEqLearner, EqStaysBoundedAtEveryRate)
{
  // Each band at +-12 dB on a full-scale sweep. A band above the range of a low rate is left
  // out of the EQ and applies nothing.
  for (int rate : kStabilityRates)
  {
    // The sweep lasts a quarter of a second at 0.5 amplitude. A 12 dB boost lifts 0.5 to about
    // 2.0, well under the bound of 6.
    const auto sweep = LogSweep(static_cast<std::size_t>(rate / 4), 20.0 / rate, 0.5, 1.0);
    AutoEqLearner flat(false);
    flat.setSampleRate(rate);
    Channels flatOutput{sweep, sweep};
    flat.process(flatOutput);
    for (int b = 0; b < 6; ++b)
      for (double gainDb : {-12.0, 12.0})
      {
        AutoEqLearner learner(false);
        learner.setSampleRate(rate);
        learner.setBandGain(b, gainDb);
        Channels signal{sweep, sweep};
        learner.process(signal);
        ASSERT_TRUE(AllFinite(signal[0]) && Peak(signal[0]) < 6.0)
            << "band " << b << " at " << gainDb << " dB, rate " << rate << ": peak " << Peak(signal[0]);
        // A band fits when its frequency lies under 0.49 of the rate. At 11025 Hz that is 5402 Hz,
        // so 3200 fits and 6400 does not, as the checks below show.
        const bool fits = learner.getBandFrequency(static_cast<unsigned>(b)) < 0.49 * rate;
        EXPECT_EQ(learner.isBandAvailable(b), fits) << "band " << b << ", rate " << rate;
        EXPECT_EQ(learner.getAppliedGain(b), fits ? gainDb : 0.0) << "band " << b << ", rate " << rate;
        // A left-out band must leave the output equal, sample for sample, to that of a learner
        // with all bands flat.
        if (!fits)
        {
          EXPECT_EQ(signal, flatOutput) << "band " << b << " left out at rate " << rate;
        }
      }
  }
  AutoEqLearner learner(false);
  learner.setSampleRate(11025);
  EXPECT_FALSE(learner.isBandAvailable(5));
  EXPECT_TRUE(learner.isBandAvailable(4));
  EXPECT_FALSE(learner.isBandAvailable(6));
}

TEST(AutoEqLearner, ProcessAtZeroGainKeepsTheLevelAndIgnoresMalformedInput)
{
  AutoEqLearner learner(false);
  // -1 turns the high-pass off, so only the flat bands act on the sine.
  learner.setHighPassFrequency(-1.0);
  Channels block = sineStereo(8192);
  learner.process(block);
  // Flat bands: the tail of the sine keeps its amplitude.
  EXPECT_NEAR(Peak(std::vector<double>(block[0].end() - 2048, block[0].end())), 0.5, 0.01);

  // The calls below pass an empty channel set, channels of unequal length and a null pointer; each
  // must return without harm.
  Channels none;
  learner.process(none);
  Channels ragged{std::vector<double>(64, 0.1), std::vector<double>(16, 0.1)};
  learner.process(ragged); // bounded by the shorter vector
  learner.processEQ(nullptr, 64);
}

TEST(AutoEqLearner, HighPassFrequencyIsSetInWholeHertzOrDisabled)
{
  AutoEqLearner learner(false);
  // The frequency is cut to whole hertz, not rounded: 55.7 gives 55, not 56.
  learner.setHighPassFrequency(55.7);
  EXPECT_EQ(learner.getHighPassFrequency(), 55.0);
  EXPECT_FALSE(learner.isLearning()) << "a manual setting ends learning";
  EXPECT_EQ(learner.getState(), kIdle) << "the state is left alone";
  learner.setHighPassFrequency(-1.0);
  EXPECT_EQ(learner.getHighPassFrequency(), -1.0);
  learner.setMaxCorrection(6.0);
  EXPECT_EQ(learner.getMaxCorrection(), 6.0);
}

TEST(AutoEqLearner, AssignDataToPtrWarnsAboutEmptyChannels)
{
  AutoEqLearner learner(false);
  // Channel 1 is empty, so its pointer is set to null and a warning names it, while channels 0 and
  // 2 point at their data.
  Channels data{{1.0, 2.0}, {}, {3.0}};
  testing::internal::CaptureStderr();
  learner.assignDataToPtr(&data);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("WARNING: Channel 1 is empty or out of bounds\n"), std::string::npos) << warnings;
  EXPECT_EQ(learner.mChannelPtrs[0], data[0].data());
  EXPECT_EQ(learner.mChannelPtrs[1], nullptr);
  EXPECT_EQ(learner.mChannelPtrs[2], data[2].data());

  // An empty set and a null pointer are both refused with an error, and the pointers from the last
  // good call are left as they were.
  Channels empty;
  testing::internal::CaptureStderr();
  learner.assignDataToPtr(&empty);
  learner.assignDataToPtr(nullptr);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("ERROR: assignDataToPtr called with null or empty data\n"), std::string::npos) << errors;
  EXPECT_EQ(learner.mChannelPtrs[0], data[0].data()) << "pointers keep their values";
}

// ---- Recording ----

TEST(AutoEqLearner, SilenceGateRecordsNothingAndSetsIdle)
{
  AutoEqLearner learner(false);
  // 0 and 1e-5 (-100 dBFS) fall under the silence gate, while 1e-4 (-80 dBFS) passes it, so the
  // gate lies between those levels.
  for (double amplitude : {0.0, 1e-5 /* -100 dBFS */})
  {
    Channels quiet = sineStereo(512, kSineHz, amplitude);
    learnAll(learner, quiet);
    EXPECT_EQ(learner.getState(), kIdle) << amplitude;
    EXPECT_EQ(recordedFrames(learner), 0u) << amplitude;
  }
  Channels audible = sineStereo(512, kSineHz, 1e-4); // -80 dBFS
  learnAll(learner, audible);
  EXPECT_EQ(learner.getState(), kRecording);
  EXPECT_EQ(recordedFrames(learner), 512u);
  learnAll(learner, audible);
  EXPECT_EQ(recordedFrames(learner), 1024u);
  Channels silent = sineStereo(512, kSineHz, 0.0);
  // A silent block sends the state back to idle but does not clear the recording made so far.
  learnAll(learner, silent);
  EXPECT_EQ(learner.getState(), kIdle);
  EXPECT_EQ(recordedFrames(learner), 1024u) << "the recording is kept";
}

TEST(AutoEqLearner, BadBlocksAreIgnored)
{
  AutoEqLearner learner(false);
  testing::internal::CaptureStderr();
  // Each bad block is refused: a null block with an error, then a block with a null channel, then
  // a negative frame count.
  learner.learn(nullptr, 512);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: audioData is null in learn()\n"), std::string::npos);
  std::vector<double> left(512, 0.5);
  double* missingRight[2] = {left.data(), nullptr};
  learner.learn(missingRight, 512);
  EXPECT_EQ(recordedFrames(learner), 0u) << "a block with a missing channel would leave the recording ragged";
  double* both[2] = {left.data(), left.data()};
  learner.learn(both, -5);
  EXPECT_EQ(recordedFrames(learner), 0u);
}

TEST(AutoEqLearner, ChangingTheChannelCountDiscardsTheRecording)
{
  AutoEqLearner learner(false);
  Channels block = sineStereo(512);
  learnAll(learner, block);
  learnAll(learner, block);
  ASSERT_EQ(recordedFrames(learner), 1024u);
  // The new count takes effect at the next recorded block, which drops the stereo recording,
  // starts a mono one and rebuilds the meter for one channel.
  learner.setNumChannels(1);
  EXPECT_EQ(recordedFrames(learner), 1024u) << "kept until the next recorded block";
  double* mono[1] = {block[0].data()}; // one buffer only: nothing may read a second
  learner.learn(mono, 512);
  ASSERT_EQ(learner.mAudioLearned.size(), 1u);
  EXPECT_EQ(recordedFrames(learner), 512u);
  ASSERT_NE(learner.mLUFSAnalyzer, nullptr);
  EXPECT_EQ(learner.mLUFSAnalyzer->mNumChannels, 1) << "the meter follows the channel count";
}

TEST(AutoEqLearner, SetBandGainDuringRecordingStopsLearning)
{
  AutoEqLearner learner(false);
  Channels block = sineStereo(512);
  learnAll(learner, block);
  ASSERT_EQ(learner.getState(), kRecording);
  // Setting a gain by hand ends learning at once, and blocks learned afterwards are no longer
  // recorded; reset brings learning back and clears the gains.
  learner.setBandGain(3, 4.0);
  EXPECT_EQ(learner.getState(), kDone);
  EXPECT_FALSE(learner.isLearning());
  EXPECT_EQ(learner.getBandGain(3), 4.0);
  learnAll(learner, block);
  EXPECT_EQ(recordedFrames(learner), 512u) << "no longer recording";
  learner.reset();
  EXPECT_TRUE(learner.isLearning());
  EXPECT_EQ(learner.getBandGain(3), 0.0);
}

// ---- Threaded runs ----

TEST(AutoEqLearner, ThreadedRunStartsAfterTwoSecondsOfSteadyLoudness)
{
  AutoEqLearner learner(false);
  constexpr std::size_t kBlock = 512;
  // 400 blocks of 512 frames give room for the loudness to settle and then hold for two seconds.
  Channels signal = sineStereo(400 * kBlock, kSineHz, 0.25);
  int changedAt = -1;
  int startedAt = -1;
  // changedAt keeps the last block after which the rounded loudness moved; startedAt keeps the
  // block after which the run began.
  for (int block = 0; block < 400; ++block)
  {
    const double before = learner.mLastRoundedLoudness;
    learnSlice(learner, signal, static_cast<std::size_t>(block) * kBlock, kBlock);
    if (learner.mLastRoundedLoudness != before)
      changedAt = block;
    if (!learner.mArmed)
    {
      startedAt = block;
      break;
    }
    if (changedAt != block)
    {
      // On every block that left the rounded loudness unchanged, the state reads stable.
      EXPECT_EQ(learner.getState(), kStable) << block;
    }
  }
  ASSERT_GE(startedAt, 0);
  // 88,200 samples: 172 blocks of 512 leave 136 to go.
  EXPECT_EQ(startedAt - changedAt, 173);
  EXPECT_TRUE(learner.isLearning()) << "running";

  // After the worker ends, every run flag is down, the state is done and the meter has been handed
  // over to the run.
  waitForWorker(learner);
  EXPECT_FALSE(learner.isLearning());
  EXPECT_FALSE(learner.mRunning);
  EXPECT_FALSE(learner.mThreadActive);
  EXPECT_EQ(learner.getState(), kDone);
  EXPECT_EQ(learner.mLUFSAnalyzer, nullptr) << "the run took the meter";
  const auto recorded = recordedFrames(learner);
  // Blocks learned after a finished run add nothing to the recording.
  learnSlice(learner, signal, 0, kBlock);
  EXPECT_EQ(recordedFrames(learner), recorded) << "a finished run learns no more until reset";
}

TEST(AutoEqLearner, GettersAreSafeFromAnotherThreadDuringARun)
{
  AutoEqLearner learner(false);
  Channels second = sineStereo(kRate);
  std::atomic<bool> stop{false};
  // Reads every getter in a tight loop while a run writes the values behind them. The sum only
  // shows that no value read was NaN or infinite.
  std::thread poller([&] {
    double sink = 0.0;
    while (!stop)
    {
      sink += learner.getState() + learner.getBandGain(2) + learner.getBandLevel(4) + learner.getAppliedGain(1) +
              learner.getHighPassFrequency() + learner.getBandType(0) + learner.getBandQ(5) +
              learner.getBandFrequency(3) + (learner.isLearning() ? 1 : 0);
    }
    EXPECT_TRUE(std::isfinite(sink));
  });
  startThreadedRun(learner, second);
  waitForWorker(learner);
  stop = true;
  poller.join();
  EXPECT_EQ(learner.getState(), kDone);
}

TEST(AutoEqLearner, DestructionDuringARunStopsAndJoinsTheWorker)
{
  Channels second = sineStereo(kRate);
  auto learner = std::make_unique<AutoEqLearner>(false);
  // The worker is still running when the learner is destroyed, so the destructor itself must stop
  // and join it.
  startThreadedRun(*learner, second);
  ASSERT_TRUE(learner->mWorker.joinable());
  learner.reset(); // must not hang, leak the thread or touch freed members (sanitizer builds)
  SUCCEED();
}

TEST(AutoEqLearner, ResetDuringARunCancelsItAndStartsOver)
{
  AutoEqLearner learner(false);
  Channels second = sineStereo(kRate);
  startThreadedRun(learner, second);
  // Reset stops the running worker and joins it, clears the cancel flag, drops the recording and
  // restores every band's type, gain and level.
  learner.reset();
  EXPECT_FALSE(learner.mWorker.joinable());
  EXPECT_FALSE(learner.mCancel);
  EXPECT_TRUE(learner.isLearning());
  EXPECT_EQ(learner.getState(), kIdle);
  EXPECT_EQ(recordedFrames(learner), 0u);
  for (int b = 0; b < 6; ++b)
  {
    EXPECT_EQ(learner.getBandGain(b), 0.0);
    EXPECT_EQ(learner.getBandLevel(b), -48.0);
    EXPECT_EQ(learner.getBandType(static_cast<unsigned>(b)), (b == 0   ? kLowShelf
                                                              : b == 5 ? kHighShelf
                                                                       : kPeaking))
        << "no band left in its measuring response";
  }

  // Learns again from scratch: a new meter, a new recording, a second run.
  startThreadedRun(learner, second);
  waitForWorker(learner);
  EXPECT_EQ(learner.getState(), kDone);
}

// ---- The run's result (offline: the run happens inside learn) ----

class AutoEqLearnerOfflineRun : public testing::Test
{
protected:
  // Three seconds of a 1 kHz sine; the offline learner runs at its first recorded block.
  void learnSine(AutoEqLearner& learner)
  {
    // Three seconds at 44100 Hz give 132,300 frames per channel, handed over as a single block.
    Channels signal = sineStereo(3 * kRate);
    learnAll(learner, signal);
  }

  // White noise carries most of its loudness in the top band, which then needs a deep cut.
  void learnNoise(AutoEqLearner& learner)
  {
    // Seeded with 3, so every learner fed this way gets the same noise.
    Noise noise(3);
    Channels signal{noise.Block(3 * kRate, 0.5), noise.Block(3 * kRate, 0.5)};
    learnAll(learner, signal);
  }
};

TEST_F(AutoEqLearnerOfflineRun, SineLearnsFromBandTwoAsReference)
{
  AutoEqLearner learner(true);
  learnSine(learner);
  EXPECT_EQ(learner.getState(), kDone);
  EXPECT_FALSE(learner.isLearning());
  // 930 Hz is nearest band 2 (130 Hz from 800, 670 Hz from 1600), so band 2's level becomes the
  // reference.
  EXPECT_DOUBLE_EQ(learner.mDominantFrequency, 930.0); // bin 93 at 10 Hz per bin
  EXPECT_EQ(learner.mReferenceLevel, learner.getBandLevel(2));

  // The high-pass lands on bins 90 to 93 of the peak search, given as whole multiples of 10 Hz.
  const double highPass = learner.getHighPassFrequency();
  EXPECT_GE(highPass, 900.0);
  EXPECT_LE(highPass, 930.0);
  EXPECT_EQ(std::fmod(highPass, 10.0), 0.0) << "whole bins of 10 Hz";

  // Far from the sine, the outer bands lie more than 10 dB under the reference: no correction.
  EXPECT_LT(learner.getBandLevel(0), learner.mReferenceLevel - 10.0);
  EXPECT_LT(learner.getBandLevel(5), learner.mReferenceLevel - 10.0);
  for (int b = 0; b < 6; ++b)
  {
    const double level = learner.getBandLevel(b);
    EXPECT_NE(level, -48.0) << "band " << b << " measured";
    // Each learned gain must equal the band rule applied to the band's own target and level, with
    // the default limit of 12 dB.
    EXPECT_DOUBLE_EQ(learner.getBandGain(b), autoEqLearnedGain(learner.mBandTargets[static_cast<std::size_t>(b)], level,
                                                               learner.mReferenceLevel, 12.0))
        << b;
  }
  EXPECT_EQ(learner.getBandType(0), kLowShelf) << "the EQ set-up is back after measuring";
  EXPECT_EQ(learner.getBandType(5), kHighShelf);
}

TEST_F(AutoEqLearnerOfflineRun, MaxCorrectionLimitsEveryLearnedGain)
{
  AutoEqLearner unlimited(true);
  learnNoise(unlimited);
  // Checks first that the noise really needs a deeper cut than 6 dB, so that the limited run below
  // has something to clamp.
  ASSERT_LT(unlimited.getBandGain(5), -6.0) << "the noise needs more than 6 dB of cut";

  AutoEqLearner limited(true);
  limited.setMaxCorrection(6.0);
  learnNoise(limited);
  for (int b = 0; b < 6; ++b)
  {
    EXPECT_LE(std::abs(limited.getBandGain(b)), 6.0) << b;
  }
  // The cut band 5 would need is held at exactly -6.
  EXPECT_EQ(limited.getBandGain(5), -6.0);
}

TEST_F(AutoEqLearnerOfflineRun, RunStartedWithCancelSetEndsIdle)
{
  AutoEqLearner learner(true);
  // With cancel already set, the run stops before measuring anything, so band levels stay at -48
  // and the state goes back to idle.
  learner.mCancel = true;
  learnSine(learner);
  EXPECT_EQ(learner.getState(), kIdle);
  EXPECT_FALSE(learner.mRunning);
  EXPECT_FALSE(learner.mThreadActive);
  EXPECT_FALSE(learner.isLearning());
  EXPECT_EQ(learner.getBandLevel(2), -48.0);
}

TEST_F(AutoEqLearnerOfflineRun, TimeLimitStopsBeforeTheNextBand)
{
  AutoEqLearner learner(true);
  // A zero time limit runs out before the first band is measured: the log never reaches a band,
  // and the run ends done with every level unmeasured.
  learner.mTimeoutSeconds = 0;
  testing::internal::CaptureStdout();
  learnSine(learner);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Learning cancelled or timed out\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("Evaluate band level"), std::string::npos);
  EXPECT_EQ(learner.getState(), kDone);
  EXPECT_FALSE(learner.isLearning());
  for (int b = 0; b < 6; ++b)
    EXPECT_EQ(learner.getBandLevel(b), -48.0);
}

TEST_F(AutoEqLearnerOfflineRun, OneBadSampleLearnsWhatTheCleanRecordingLearns)
{
  AutoEqLearner clean(true);
  learnSine(clean);
  ASSERT_EQ(clean.getState(), kDone);

  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300};
  for (double sample : bad)
  {
    AutoEqLearner learner(true);
    Channels signal = sineStereo(3 * kRate);
    // A single bad value sits one second into the left channel only.
    signal[0][kRate] = sample;
    learnAll(learner, signal);
    ASSERT_EQ(learner.getState(), kDone) << sample;
    EXPECT_EQ(learner.mDominantFrequency, clean.mDominantFrequency) << sample;
    for (int b = 0; b < 6; ++b)
    {
      // One sample of silence in three seconds moves nothing that matters.
      EXPECT_NEAR(learner.getBandLevel(b), clean.getBandLevel(b), 1e-3) << sample << " band " << b;
      EXPECT_NEAR(learner.getBandGain(b), clean.getBandGain(b), 1e-3) << sample << " band " << b;
    }
  }
}

TEST_F(AutoEqLearnerOfflineRun, RecordingBelowTheLoudnessGateLeavesTheEqAlone)
{
  // Silence is not recorded at all; a signal below the loudness gate is recorded, but the run
  // it starts measures nothing and says so.
  AutoEqLearner silent(true);
  // All-zero samples never pass the silence gate, so nothing is recorded and the learner stays
  // idle and still learning.
  Channels zeros{std::vector<double>(3 * kRate, 0.0), std::vector<double>(3 * kRate, 0.0)};
  learnAll(silent, zeros);
  EXPECT_EQ(silent.getState(), kIdle);
  EXPECT_TRUE(silent.isLearning());
  EXPECT_EQ(recordedFrames(silent), 0u);

  AutoEqLearner quiet(true);
  // 1e-4 amplitude passes the silence gate but not the loudness gate, so the run starts, reports
  // the error and leaves the high-pass at 30 Hz and every band unchanged.
  Channels whisper = sineStereo(3 * kRate, kSineHz, 1e-4); // -80 dBFS: above the silence gate
  testing::internal::CaptureStderr();
  learnAll(quiet, whisper);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("ERROR: recording too quiet or too short to measure in learnWorker\n"), std::string::npos)
      << errors;
  EXPECT_FALSE(quiet.isLearning());
  EXPECT_EQ(quiet.getHighPassFrequency(), 30.0);
  for (int b = 0; b < 6; ++b)
  {
    EXPECT_EQ(quiet.getBandGain(b), 0.0) << b;
    EXPECT_EQ(quiet.getBandLevel(b), -48.0) << b;
  }
}

TEST_F(AutoEqLearnerOfflineRun, LowRatesLeaveOutTheBandAboveTheirRange)
{
  // At 8000 and 11025 Hz, 0.49 of the rate (3920 and 5402 Hz) lies under band 5's 6400 Hz, so band
  // 5 is left out and not measured.
  for (int rate : {8000, 11025})
  {
    AutoEqLearner learner(true);
    learner.setSampleRate(rate);
    Noise noise(3);
    const auto samples = static_cast<std::size_t>(3 * rate);
    Channels signal{noise.Block(samples, 0.5), noise.Block(samples, 0.5)};
    testing::internal::CaptureStdout();
    learnAll(learner, signal);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        output.find("Band 5 (6400 Hz) does not fit the sample rate of " + std::to_string(rate) + " Hz: left out\n"),
        std::string::npos)
        << output;
    ASSERT_EQ(learner.getState(), kDone) << rate;
    EXPECT_FALSE(learner.isBandAvailable(5));
    EXPECT_EQ(learner.getBandGain(5), 0.0);
    EXPECT_EQ(learner.getBandLevel(5), -48.0) << "not measured";
    for (int b = 0; b < 5; ++b)
    {
      const double level = learner.getBandLevel(b);
      EXPECT_GT(level, -70.0) << "band " << b << " at " << rate << " Hz measured";
      EXPECT_DOUBLE_EQ(learner.getBandGain(b), autoEqLearnedGain(learner.mBandTargets[static_cast<std::size_t>(b)],
                                                                 level, learner.mReferenceLevel, 12.0))
          << b;
    }
    // Fresh noise through the learned EQ must stay finite and under a peak of 8.
    Channels after{noise.Block(samples), noise.Block(samples)};
    learner.process(after);
    EXPECT_TRUE(AllFinite(after[0]) && Peak(after[0]) < 8.0) << rate;
  }
}

TEST(AutoEqLearner, ErrorExitsLeaveGainsAndClearTheRunFlags)
{
  struct Case
  {
    const char* message;
    void (*breakIt)(AutoEqLearner&);
  };
  // Each case breaks one thing after a 512-frame recording, then fakes the flags of a started run
  // and calls learnWorker on the test's own thread.
  const Case cases[] = {
      {"ERROR: mLUFSAnalyzer is null in learnWorker",
       [](AutoEqLearner& l) {
         l.mLUFSAnalyzer.reset();
       }},
      {"ERROR: mAudioLearned is empty in learnWorker",
       [](AutoEqLearner& l) {
         l.mAudioLearned[0].clear();
       }},
      {"ERROR: Invalid channel pointers after assignDataToPtr",
       [](AutoEqLearner& l) {
         // An emptied second channel gives a null channel pointer, which the worker reports as
         // invalid.
         l.mAudioLearned[1].clear();
       }},
      // 512 frames are shorter than one 400 ms loudness block: nothing passed the gate.
      {"ERROR: recording too quiet or too short to measure in learnWorker",
       [](AutoEqLearner&) {
       }},
      {"ERROR: no band fits the sample rate in learnWorker",
       [](AutoEqLearner& l) {
         // 0.49 of 300 Hz is 147 Hz, under even the 200 Hz band.
         l.mSampleRate = 300; // below twice the lowest band
       }},
  };
  for (const auto& c : cases)
  {
    AutoEqLearner learner(false);
    Channels block = sineStereo(512);
    learnAll(learner, block); // records and makes the meter; far from a run
    c.breakIt(learner);
    learner.mArmed = false;
    learner.mRunning = true;
    testing::internal::CaptureStderr();
    learner.learnWorker();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(std::string(c.message) + "\n"), std::string::npos) << errors;
    EXPECT_FALSE(learner.isLearning()) << c.message;
    // Error exits clear the run flags but leave the state and the band levels as they were.
    EXPECT_EQ(learner.getState(), kRecording) << "left where learn put it";
    EXPECT_EQ(learner.getBandLevel(2), -48.0);
  }
}

TEST(AutoEqLearner, FullRecordingIsLearnedFromAsItStands)
{
  AutoEqLearner learner(false);
  // The limit is 22,050 frames, while each block below holds 11,025.
  learner.mRecordingLimit = kRate / 2;
  // Quarter-second blocks: three are recorded long before the loudness could settle.
  Channels block = sineStereo(kRate / 4);
  for (int i = 0; i < 3; ++i)
    learnAll(learner, block);
  // The third block takes the recording to 33,075 frames, past the limit, and is still recorded.
  // The fourth finds the recording full, is not added and starts the run.
  ASSERT_EQ(recordedFrames(learner), 3u * kRate / 4);
  testing::internal::CaptureStdout();
  learnAll(learner, block);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("WARNING: Learning buffer full, processing with current data\n"),
      std::string::npos);
  EXPECT_EQ(recordedFrames(learner), 3u * kRate / 4);
  waitForWorker(learner);
  EXPECT_EQ(learner.getState(), kDone);
  // Three quarters of a second still yield the same 930 Hz peak and band-2 reference as the full
  // three seconds.
  EXPECT_DOUBLE_EQ(learner.mDominantFrequency, 930.0);
  EXPECT_EQ(learner.mReferenceLevel, learner.getBandLevel(2));
}
