#include "dsp/AutoTimeAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kAdmitPower = 0.001; // about -30 dBFS in amplitude
}

void AutoTimeAnalyser::SetRanges(bool autoTimeOn)
{
  minAttackMs = autoTimeOn ? 1.0 : 0.5;
  maxAttackMs = autoTimeOn ? 50.0 : 200.0;
  minReleaseMs = autoTimeOn ? 20.0 : 5.0;
  maxReleaseMs = autoTimeOn ? 500.0 : 2000.0;
}

void AutoTimeAnalyser::ClearTrackers()
{
  valid = false;
  meanSq = 0.0;
  peakSq = 0.0;
}

void AutoTimeAnalyser::Accumulate(const double* x, int n)
{
  for (int i = 0; i < n; ++i)
  {
    const double power = std::max(1e-6, x[i] * x[i]);
    // An infinite sample would leave the trackers at inf - inf for good.
    if (power < kAdmitPower || !std::isfinite(power))
      continue;
    meanSq = meanSq + (power - meanSq) * smoothing;
    peakSq = std::max(peakSq + (power - peakSq) * smoothing, power);
  }
  if (meanSq > kAdmitPower || peakSq > kAdmitPower)
    valid = true;
}

bool AutoTimeAnalyser::DeriveTimes(double& attackMs, double& releaseMs) const
{
  if (!valid || !(meanSq > 0.0))
    return false;
  const double ratio = peakSq / meanSq; // squared crest factor
  if (!std::isfinite(ratio) || !(ratio > 0.0))
    return false;
  double attack = minAttackMs + (maxAttackMs - minAttackMs) / ratio;
  double release = std::max(minReleaseMs, minReleaseMs + (maxReleaseMs - minReleaseMs) / ratio - attack);
  // min/max rather than clamp: a hand-set range may be inverted.
  attack = std::min(std::max(attack, minAttackMs), maxAttackMs);
  release = std::min(std::max(release, minReleaseMs), maxReleaseMs);
  attackMs = attack;
  releaseMs = release;
  return true;
}
