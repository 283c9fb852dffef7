#pragma once

#include "learner/EnvelopeFollower.h"

#include <cstdint>
#include <vector>

// Feed-forward compressor over any number of double channels, processed in place with one
// common gain. The gain law works in natural-log amplitude (ln of the linear level): threshold,
// knee, a slope from the ratio and makeup; attack, release, threshold, knee and makeup can
// follow the signal automatically. One thread configures and processes.
class DynamicsProcessor
{
public:
  // Ranges of the automatic times in ms: impulsive material gets the first, steady the second.
  DynamicsProcessor(double attackImpulsive, double attackSteady, double releaseImpulsive, double releaseSteady);

  // Both followers run at this rate (truncated to whole Hz); the gain smoother's times are
  // recomputed for it.
  void setSampleRate(double sampleRate);
  // At least 1 before processing; 0 or below makes process leave the audio alone.
  void setChannels(std::int32_t channels) { mChannels = channels; }
  // Sizes the per-frame detector record; longer blocks are still processed, and only their
  // first frames are recorded.
  void setBlockSize(std::int32_t frames);

  void setAttack(double ms);
  void setRelease(double ms);
  void setThreshold(double dB) { mThresholdLog = logAmplitude(dB); }
  void setKnee(double dB) { mKneeLog = logAmplitude(dB); }
  void setMakeupGain(double dB) { mMakeupLog = logAmplitude(dB); }
  // Ratio 1 leaves the signal alone, 20 holds everything above the threshold at the threshold.
  void setRatio(double ratio) { mSlope = (1.0 - ratio) / 19.0; }

  void setAutoAttack(bool on) { mAutoAttack = on; }
  void setAutoRelease(bool on) { mAutoRelease = on; }
  void setAutoKnee(bool on) { mAutoKnee = on; }
  void setAutoMakeup(bool on) { mAutoMakeup = on; }
  void setAutoThreshold(bool on) { mAutoThreshold = on; }
  void setSidechainEnabled(bool on) { mSidechainEnabled = on; }
  bool isSidechainEnabled() const { return mSidechainEnabled; }
  // One pointer per processed channel. A null channel makes the main signal drive the detector.
  void setSidechain(double** channels) { mSidechain = channels; }

  // Meters of the last processed block.
  double getMinGain() const { return mMinGain; }
  double getDetectorPeak() const { return mDetectorPeak; }
  // Detector input (channel average) of each recorded frame of the last block.
  const std::vector<double>& getDetectorBuffer() const { return mDetectorBuffer; }

  // In place, one pointer per processed channel. Never allocates.
  void process(double** buffers, std::int32_t frames);
  // One detector value (>= 0) in, the linear gain for it out; advances both followers.
  double computeGain(double detectorValue);

private:
  static double logAmplitude(double dB);
  static double timeCoefficient(int sampleRate, double ms);
  double powerRatio() const { return mMeanPower / mPeakPower; }
  void accumulatePower(double* const* source, std::int32_t frames);
  double attackTime();
  double releaseTime(double attackMs);

  double mGainReduction = 0.0;
  double mMinGain = 1.0;
  double mAttackMs = 100.0;
  double mReleaseMs = 100.0;
  double mThresholdLog = 0.0;
  double mSlope = 0.0;
  double mKneeLog = 0.0;
  double mMakeupLog = 0.0;
  double mDetectorPeak = 0.0;
  std::vector<double> mDetectorBuffer;
  double** mSidechain = nullptr;
  bool mAutoAttack = false;
  bool mAutoRelease = false;
  bool mAutoKnee = false;
  bool mAutoMakeup = false;
  bool mAutoThreshold = false;
  bool mSidechainEnabled = false;
  std::int32_t mChannels = 0;
  double mPowerCoef = 0.01;
  double mMeanPower = 0.0;
  double mPeakPower = 0.0;
  double mAutoThresholdMin = 1000.0;
  double mAttackSteady;
  double mAttackImpulsive;
  double mReleaseSteady;
  double mReleaseImpulsive;
  double mAutoAttackRaw = 1.0;
  double mHeldAttack = 0.0;
  double mHeldRelease = 0.0;
  double mAttackWeight = 1.0;
  double mReleaseWeight = 1.0;
  EnvelopeFollower mDetector;
  EnvelopeFollower mGainSmoother;
};
