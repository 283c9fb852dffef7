#include "framework/LatencyDelayLine.h"

#include <algorithm>
#include <cstring>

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

void LatencyDelayLine::ProcessBlock(const double* in, double* out, int n)
{
  // Runs of at most kCapacity - delay samples: a run's writes then never reach the samples
  // it still has to read.
  const int longestRun = kCapacity - mDelay;
  for (int done = 0; done < n;)
  {
    const int run = std::min(n - done, longestRun);
    for (int copied = 0; copied < run;)
    {
      const int chunk = std::min(run - copied, kCapacity - mWrite);
      std::memcpy(mBuffer.data() + mWrite, in + done + copied, sizeof(double) * static_cast<std::size_t>(chunk));
      mWrite = (mWrite + chunk) % kCapacity;
      copied += chunk;
    }
    if (out)
    {
      // The run's first output sits delay + run samples behind the write position.
      int read = ((mWrite - run - mDelay) % kCapacity + kCapacity) % kCapacity;
      for (int copied = 0; copied < run;)
      {
        const int chunk = std::min(run - copied, kCapacity - read);
        std::memcpy(out + done + copied, mBuffer.data() + read, sizeof(double) * static_cast<std::size_t>(chunk));
        read = (read + chunk) % kCapacity;
        copied += chunk;
      }
    }
    done += run;
  }
}
