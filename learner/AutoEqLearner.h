#pragma once

#include "learner/AutoGainLUFSIntegrated.h"
#include "learner/FilterBand.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Progress of a learner, as getState reports it.
enum LearnerState : std::int32_t
{
  kIdle = 0,
  kRecording = 1,
  kStable = 2,
  kAnalysing = 3,
  kEvaluating = 4,
  kDone = 5,
};

// Learns a six-band corrective EQ (low shelf, four peaking bands, high shelf, after a
// high-pass) from audio handed in block by block through learn. Once the integrated
// loudness of the recording has stayed put for two seconds of audio, a run on mWorker
// (or at once on the caller's thread in the offline mode) measures each band's loudness
// and learns a gain toward the band's target. processEQ then applies the result.
//
// Threads: the owner's thread calls learn, reset, the setters and processEQ/process; the
// worker runs learnWorker; the getters may be called from any thread. The owner does not
// call processEQ, process, setSampleRate, setNumChannels, setBandGain or
// setHighPassFrequency while a run is in progress (mRunning): the run drives the same
// filters.
//
// The fields are public: owners read and tune them (mCancel, the time limit) directly.
class AutoEqLearner
{
public:
  static constexpr int kNumBands = 6;
  static constexpr int kMaxChannels = 12;
  static constexpr std::int64_t kDefaultRecordingLimit = 26'460'000; // 600 s at 44.1 kHz

  explicit AutoEqLearner(bool offlineMode);
  ~AutoEqLearner();
  AutoEqLearner(const AutoEqLearner&) = delete;
  AutoEqLearner& operator=(const AutoEqLearner&) = delete;

  void setSampleRate(int sampleRate);
  // At most kMaxChannels; the filters process the first two.
  void setNumChannels(int n);
  // Stops a running worker (waiting for the band in progress) and starts learning over.
  void reset();

  // Records one block of mNumChannels non-null buffers of at least `frames` samples and
  // may start a learning run.
  void learn(double** audioData, int frames);
  // The learning run (AutoEqLearnerRun.cpp).
  void learnWorker();
  // Points mChannelPtrs at the first sample of each vector (the first kMaxChannels).
  void assignDataToPtr(std::vector<std::vector<double>>* data);

  // High-pass then the six bands, in place over the first two channels.
  void processEQ(double** channels, int frames);
  void process(std::vector<std::vector<double>>& channels);

  bool isLearning() const { return mArmed || mRunning; }
  std::int32_t getState() const;
  // Band indices 0..5; others read 0 and are ignored by the setters.
  double getBandGain(int i) const;
  double getBandLevel(int i) const;
  double getAppliedGain(int i) const;
  // False for a band whose frequency does not fit the sample rate (too close to or above
  // half of it): such a band is left out of the EQ and of learning, and applies 0 dB.
  bool isBandAvailable(int i) const;
  void setBandGain(int i, double dB);
  void setBandLevel(int i, double lufs);
  // -1 while the high-pass is disabled.
  double getHighPassFrequency() const;
  // A negative frequency disables the high-pass.
  void setHighPassFrequency(double hz);
  void setEqAmount(double amount);
  void setTilt(double tilt);
  void setMaxCorrection(double dB);
  double getMaxCorrection() const;
  // Indices of 6 or more read 0, 0 and kPeaking.
  double getBandFrequency(unsigned i) const;
  double getBandQ(unsigned i) const;
  int getBandType(unsigned i) const;

  // Steps of the run (AutoEqLearnerRun.cpp).
  void analyseSpectrum();
  // Puts the bands into their EQ set-up with mBandGains; the caller decides on mMutex.
  void applyEQ();
  // Integrated loudness of `audio` (filtered in place) through the EQ with `band` in its
  // evaluation response; the band stays in that response until the next applyEQ.
  double evaluateBandLevel(int band, std::vector<std::vector<double>> audio);

  std::thread mWorker;
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mThreadActive{false};
  std::atomic<bool> mCancel{false};
  bool mOfflineMode;
  bool mTimeoutEnabled = true;
  std::int32_t mTimeoutSeconds = 30;
  std::int64_t mStartTimeNs = 0;
  mutable std::mutex mMutex;
  std::int32_t mSampleRate = 44100;
  std::int32_t mNumChannels = 2;
  std::int32_t mStableCountdown = 0;
  std::array<double, kNumBands> mBandTargets{-27.0, -32.0, -33.0, -34.0, -34.0, -36.0};
  std::array<double, kNumBands> mTiltUp{-6.0, -3.0, 0.0, 1.0, 2.0, 7.0};
  std::array<double, kNumBands> mTiltDown{2.0, -2.0, -4.0, -4.0, -6.0, -9.0};
  std::array<double, kNumBands> mBandGains{};
  std::array<double, kNumBands> mAppliedGains{};
  std::array<double, kNumBands> mBandFrequencies{200.0, 400.0, 800.0, 1600.0, 3200.0, 6400.0};
  std::array<double, kNumBands> mBandLevels{-48.0, -48.0, -48.0, -48.0, -48.0, -48.0};
  double mLastRoundedLoudness = 0.0;
  double mDominantFrequency = 0.0;
  double mReferenceLevel = -100.0;
  double mTilt = 0.0;
  double mEqAmount = 1.0;
  double mMaxCorrection = 12.0;
  std::array<double*, kMaxChannels> mChannelPtrs{};
  // Atomic: isLearning reads it from any thread while the owner and the worker write it.
  std::atomic<bool> mArmed{true};
  std::vector<std::vector<double>> mAudioLearned;
  std::array<FilterBand, kNumBands> mBands;
  FilterBand mHighPass;
  std::unique_ptr<AutoGainLUFSIntegrated> mLUFSAnalyzer;
  // Atomic: learn and the worker move it without mMutex while getters read it.
  std::atomic<std::int32_t> mState{kIdle};
  // Samples per channel the recording may hold before a run starts with what it has.
  std::int64_t mRecordingLimit = kDefaultRecordingLimit;

private:
  // Disarms, raises the run flags and runs learnWorker: on mWorker, or at once when offline.
  void startRun();
  // Clears the run flags at every end of a run.
  void endRun();
  // Applied gain of band b from a learned gain, tilt, amount and the correction limit.
  double appliedGain(int b, double learnedGain) const;
  static bool isBandIndex(int i) { return i >= 0 && i < kNumBands; }
  // isBandAvailable without the lock, for callers that hold it or own the settings.
  bool bandFitsSampleRate(std::size_t b) const;
};
