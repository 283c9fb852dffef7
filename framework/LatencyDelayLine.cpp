#include "framework/LatencyDelayLine.h"

#include <algorithm>

void LatencyDelayLine::SetDelay(int samples)
{
  const int delay = std::clamp(samples, 0, kCapacity - 1);
  if (delay != mDelay)
  {
    mDelay = delay;
    Clear();
  }
}

void LatencyDelayLine::Clear()
{
  std::fill(mBuffer.begin(), mBuffer.end(), 0.0);
  mWrite = 0;
}
