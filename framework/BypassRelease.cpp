/*
 * Negative lengths are clamped to zero. Blend keeps one position shared by all channels, which
 * advances once per block and ends the release once the hold and the fade are past.
 */
#include "framework/BypassRelease.h"

#include <algorithm>

void BypassRelease::SetLengths(int holdSamples, int fadeSamples)
{
  mHold = std::max(0, holdSamples);
  mFade = std::max(0, fadeSamples);
}

void BypassRelease::Blend(const double* const* through, double* const* processed, int channels, int n)
{
  if (!mActive || n <= 0)
    return;
  const long long end = static_cast<long long>(mHold) + mFade;
  for (int ch = 0; ch < channels; ++ch)
  {
    const double* from = through[ch];
    double* to = processed[ch];
    for (int i = 0; i < n; ++i)
    {
      // Every channel starts from the same mPosition; it moves on only after all channels are
      // done.
      const long long at = mPosition + i;
      if (at >= end)
        break;
      if (at < mHold)
        to[i] = from[i];
      else
      {
        // Weight of the processed sample: above 0 from the fade's first sample, 1 after its last.
        const double weight = static_cast<double>(at - mHold + 1) / static_cast<double>(mFade + 1);
        to[i] = from[i] + (to[i] - from[i]) * weight;
      }
    }
  }
  mPosition += n;
  if (mPosition >= end)
    mActive = false;
}
