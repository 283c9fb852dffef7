/*
 * Turns detector samples into attack and release times. SetRanges picks the bounds for the Auto
 * Time state, Accumulate runs exponential trackers of mean and peak power over loud-enough
 * samples, and DeriveTimes maps their ratio into those bounds. After ClearTrackers, DeriveTimes
 * returns false until a block with a sample above 0.001 power sets valid again.
 */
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
  // The relaxed fields are read once into locals, so the loop runs on plain doubles and stores
  // each tracker only once per block.
  const double k = smoothing;
  double mean = meanSq;
  double peak = peakSq;
  for (int i = 0; i < n; ++i)
  {
    const double power = std::max(1e-6, x[i] * x[i]);
    // An infinite sample would leave the trackers at inf - inf for good.
    if (power < kAdmitPower || !std::isfinite(power))
      continue;
    mean = mean + (power - mean) * k;
    // The peak jumps straight up to a louder sample and otherwise decays with the same smoothing
    // as the mean.
    peak = std::max(peak + (power - peak) * k, power);
  }
  meanSq = mean;
  peakSq = peak;
  if (mean > kAdmitPower || peak > kAdmitPower)
    valid = true;
}

bool AutoTimeAnalyser::DeriveTimes(double& attackMs, double& releaseMs) const
{
  const double mean = meanSq;
  if (!valid || !(mean > 0.0))
    return false;
  const double ratio = peakSq / mean; // squared crest factor
  if (!std::isfinite(ratio) || !(ratio > 0.0))
    return false;
  const double minAttack = minAttackMs, maxAttack = maxAttackMs;
  const double minRelease = minReleaseMs, maxRelease = maxReleaseMs;
  // With Auto Time on, a steady key (ratio 1) gives attack 1 + 49 = 50 ms; ratio 10 gives 1 + 4.9
  // = 5.9 ms and release 20 + 48 - 5.9 = 62.1 ms.
  double attack = minAttack + (maxAttack - minAttack) / ratio;
  double release = std::max(minRelease, minRelease + (maxRelease - minRelease) / ratio - attack);
  // min/max rather than clamp: a hand-set range may be inverted.
  attack = std::min(std::max(attack, minAttack), maxAttack);
  release = std::min(std::max(release, minRelease), maxRelease);
  attackMs = attack;
  releaseMs = release;
  return true;
}
