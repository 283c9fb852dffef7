#pragma once

#include <vector>

// Fixed-capacity delay used for the bypass pass-through. The capacity is allocated once, so
// a latency change on the audio thread never allocates; longer latencies are clamped to it.
class LatencyDelayLine
{
public:
  static constexpr int kCapacity = 32768;

  LatencyDelayLine() : mBuffer(kCapacity, 0.0) {}

  void SetDelay(int samples);
  int GetDelay() const { return mDelay; }
  void Clear();
  // Pushes one sample and returns the sample pushed `delay` calls earlier.
  double Process(double x)
  {
    mBuffer[mWrite] = x;
    const int read = (mWrite - mDelay + kCapacity) % kCapacity;
    mWrite = (mWrite + 1) % kCapacity;
    return mBuffer[read];
  }
  // The same for a block: n samples in, each output the input `delay` samples earlier.
  // out may be null, to keep the line fed while its output is not needed, or in itself.
  // Allocates nothing.
  void ProcessBlock(const double* in, double* out, int n);

private:
  std::vector<double> mBuffer;
  int mWrite = 0;
  int mDelay = 0;
};
