#pragma once

#include "learner/RBJBiquadFilter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Responses of a FilterBand; only the even values design anything.
enum FilterBandType : std::int32_t
{
  kLowPass = 0,
  kHighPass = 2,
  kPeaking = 4,
  kLowShelf = 6,
  kHighShelf = 8,
  kBandPass = 10,
};

// One second-order RBJ band for up to two channels, processed in place. Each response keeps
// its own pair of sections (and history), created the first time that response is designed.
// Setters redesign at once on the caller's thread, under mMutex.
class FilterBand
{
public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kResponseCount = 6;
  // Design frequencies are kept within these bounds. At or above half the sample rate (and
  // at or below 0 Hz) the cookbook sections have poles on or outside the unit circle; a
  // little below half the rate they are still well behaved.
  static constexpr double kMinDesignHz = 1.0;
  static constexpr double kMaxDesignRatio = 0.49;

  // Whether a band at this frequency is designed as asked at this rate, rather than moved
  // into the range above.
  static bool fitsSampleRate(int frequencyHz, int sampleRate)
  {
    return frequencyHz >= kMinDesignHz && frequencyHz < kMaxDesignRatio * sampleRate;
  }

  FilterBand();
  ~FilterBand() = default;
  FilterBand(const FilterBand&) = delete;
  FilterBand& operator=(const FilterBand&) = delete;

  void setSampleRate(int sampleRate);
  void setFrequency(int frequencyHz);
  int getFrequency() const { return mFrequency; }
  void setType(int type);
  int getType() const { return mType; }
  void setGain(double gainDb);
  double getGain() const { return mGainDb; }
  void setQ(double q);
  double getQ() const { return mQ; }
  void setChannels(int channels);
  void setEnabled(bool enabled) { mEnabled = enabled; }
  bool isEnabled() const { return mEnabled; }
  void setBypass(bool bypassed) { mBypassed = bypassed; }
  bool isBypassed() const { return mBypassed; }
  void markDirty() { mDirty = true; }

  // Redesigns the current response's sections when dirty.
  void updateCoefficients();
  // Filters the first mChannels buffers in place.
  void process(double** buffers, int frames);

protected:
  static bool isDesignable(int type) { return type >= kLowPass && type <= kBandPass && type % 2 == 0; }

  // Parameters and flags are written without the lock, possibly from another thread than
  // the one processing; atomics keep those unlocked reads well defined.
  std::atomic<std::int32_t> mSampleRate = 44100;
  std::atomic<std::int32_t> mChannels = 2;
  std::atomic<std::int32_t> mFrequency = 1000;
  std::atomic<double> mGainDb = 0.0;
  std::atomic<double> mQ = 0.707;
  std::atomic<std::int32_t> mType = kPeaking;
  std::atomic<bool> mEnabled = false;
  std::atomic<bool> mBypassed = false;
  std::atomic<bool> mDirty = true;
  std::array<std::array<std::unique_ptr<RBJ::BiquadFilter>, kMaxChannels>, kResponseCount> mSections;
  std::mutex mMutex;
};
