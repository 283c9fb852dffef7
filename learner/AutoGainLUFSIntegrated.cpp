#include "learner/AutoGainLUFSIntegrated.h"

#include <algorithm>
#include <cmath>

namespace
{
// The absolute gate of R128: anything quieter, and an empty meter, reads as this.
constexpr double kGateLoudness = -70.0;
// A mono channel reads 3 dB below the same signal on both channels of a pair.
constexpr double kMonoToPairDb = 3.0;
constexpr double kNoLoudness = -100.0;

double gatedLoudness(ebur128_state* meter)
{
  double out = kNoLoudness;
  if (meter != nullptr)
    ebur128_loudness_global(meter, &out);
  return std::isfinite(out) && out >= kGateLoudness ? out : kGateLoudness;
}
} // namespace

double AutoGainLUFSIntegrated::getLoudness()
{
  // Locked so that a reset from another thread cannot free a state while it is read.
  std::lock_guard lock(mMutex);
  if (!mPerChannel)
    return gatedLoudness(mMeters[0]);

  double result = kNoLoudness;
  for (int i = 0; i < meterCount(); ++i)
  {
    mChannelLoudness[i] = gatedLoudness(mMeters[i]) + kMonoToPairDb;
    result = std::max(result, mChannelLoudness[i]);
  }
  return result;
}
