#pragma once

// Loudness meter interface: a meter measures loudness in LUFS and derives a gain toward
// mTargetLoudness.
class AutoGainBase
{
public:
  virtual ~AutoGainBase() = default;

  virtual double getLoudness() { return mLastLoudness; }
  // One block of `frames` samples per channel, one buffer per channel.
  virtual void addFrames(double** channels, int frames) = 0;
  virtual void init(int sampleRate) = 0;
  virtual void reset() = 0;

  double mTargetLoudness = -24.0;
  double mLastLoudness = -120.0;
};
