/*
 * Sets the shared filter's one-pole coefficients from the smoothed corners, and moves those
 * corners toward their targets once per hop.
 */
#include "dsp/DetectorBandFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void DetectorBandFilter::SetCorners(double hpSmoothedHz, double lpSmoothedHz, double sampleRate)
{
  // Written as a negation so that a NaN rate also passes samples through.
  mPassThrough = !(sampleRate > 0.0);
  if (mPassThrough)
    return;
  // HP 5000 with LP 2000 puts both corners at 2000 Hz; HP 10 is raised to 20 Hz.
  const double hp = std::max(20.0, std::min(hpSmoothedHz, lpSmoothedHz));
  const double lp = std::max(lpSmoothedHz, hp);
  mHp = std::exp(-2.0 * std::numbers::pi * hp / sampleRate);
  mKeepHp = 1.0 - mHp;
  mLp = std::exp(-2.0 * std::numbers::pi * lp / sampleRate);
  mKeepLp = 1.0 - mLp;
}

void SmoothDetectorFrequency(double& smoothedHz, double targetHz, int numFrames, double sampleRate)
{
  // A 128-frame hop at 48 kHz gives a = exp(-0.267), about 0.766, closing roughly 23% of the
  // distance.
  const double a = (numFrames < 1 || sampleRate <= 0.0)
                       ? 0.0
                       : std::exp(-static_cast<double>(numFrames) * 1000.0 / (10.0 * sampleRate));
  smoothedHz = a * smoothedHz + (1.0 - a) * targetHz;
  if (std::abs(smoothedHz - targetHz) < 0.5)
    smoothedHz = targetHz;
}

void SmoothDetectorFrequencies(double& hpSmoothedHz, double& lpSmoothedHz, double hpTargetHz, double lpTargetHz,
                               int numFrames, double sampleRate)
{
  SmoothDetectorFrequency(hpSmoothedHz, hpTargetHz, numFrames, sampleRate);
  SmoothDetectorFrequency(lpSmoothedHz, lpTargetHz, numFrames, sampleRate);
}
