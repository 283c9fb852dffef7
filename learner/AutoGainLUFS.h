#pragma once

#include "learner/AutoGainBase.h"

#include <ebur128.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// EBU R128 loudness through libebur128 plus a one-pole gain follower (0.6 s) that moves a
// linear gain toward the one that would bring the measured loudness to mTargetLoudness.
// Calling order: setNumChannels, prepare, reset, setFloorLoudness, [setTargetLoudness],
// then process per block. One thread at a time; the fields are public so owners can read
// mCurrentGain and switch the optional modes.
class AutoGainLUFS : public AutoGainBase
{
public:
  static constexpr int kMaxMeters = 7;

  AutoGainLUFS() = default;
  ~AutoGainLUFS() override;
  AutoGainLUFS(const AutoGainLUFS&) = delete;
  AutoGainLUFS& operator=(const AutoGainLUFS&) = delete;

  void setNumChannels(int n) { mNumChannels = n; }
  void prepare(int sampleRate);
  void setFloorLoudness(double lufs) { mFloorLoudness = lufs; }
  void setTargetLoudness(double lufs);

  // Optional modes; mPerChannel must be chosen before prepare.
  void setPerChannel(bool perChannel) { mPerChannel = perChannel; }
  void setLatchEnabled(bool enabled) { mLatchEnabled = enabled; }
  void setApplyGain(bool apply) { mApplyGain = apply; }
  double getCurrentGain() const { return mCurrentGain; }
  double getTargetGain() const { return mTargetGain; }

  void addFrames(double** channels, int frames) override;
  void init(int sampleRate) override;
  void reset() override;

  // Measures the block, updates the target gain and runs the gain smoother over it.
  void process(double** channels, int frames);
  // Same over channel vectors; frames = length of the first vector. Empty input does nothing.
  void process(std::vector<std::vector<double>> channels);
  void updateTargetGain();

  double mTargetGain = 1.0;
  double mAcceptedLoudness = -100.0;
  double mFloorLoudness = -120.0;
  std::int32_t mNumChannels = 0;
  std::int32_t mSampleRate = 44100;
  std::mutex mMutex;
  double mSmoothedGain = 0.0;
  double mAttackCoef = 0.0;
  double mReleaseCoef = 0.0;
  bool mLatchEnabled = false;
  bool mLatched = false;
  bool mApplyGain = false;
  double mCurrentGain = 1.0;
  std::int32_t mMode = EBUR128_MODE_M;
  std::array<ebur128_state*, kMaxMeters> mMeters{};
  bool mPerChannel = false;
  std::array<double, kMaxMeters> mChannelLoudness{};
  std::vector<double> mInterleaved;

protected:
  // Number of meter states in use; the per-channel mode is bounded by the state array.
  int meterCount() const;
  // Caller holds mMutex.
  void destroyMeters();

private:
  // Returns true when the latch fired just now (the block then skips the smoother).
  bool updateTargetGainAndReportLatch();
};
