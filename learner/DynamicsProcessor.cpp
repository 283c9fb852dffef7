#include "learner/DynamicsProcessor.h"

#include "framework/DenormalGuard.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace
{
// Power below this is too quiet to describe the material and leaves the statistics alone.
constexpr double kMinStatisticsPower = 0.001;
constexpr std::size_t kDefaultBlockSize = 512;

// Keeps a held automatic time until a new one differs by more than 10 % of it, weighted; each
// block that keeps it lowers the weight, so the time settles.
double holdTime(double raw, double& held, double& weight)
{
  if (std::abs(1.0 - held / raw) * weight > 0.1)
  {
    held = raw;
    return raw;
  }
  weight *= 0.99;
  return held;
}
} // namespace

DynamicsProcessor::DynamicsProcessor(double attackImpulsive, double attackSteady, double releaseImpulsive,
                                     double releaseSteady)
    : mDetectorBuffer(kDefaultBlockSize, 0.0), mAttackSteady(attackSteady), mAttackImpulsive(attackImpulsive),
      mReleaseSteady(releaseSteady), mReleaseImpulsive(releaseImpulsive)
{}

double DynamicsProcessor::logAmplitude(double dB) { return std::log(std::pow(10.0, dB * 0.05)); }

double DynamicsProcessor::timeCoefficient(int sampleRate, double ms)
{
  const double samples = sampleRate * ms * 0.001;
  // No rate, or a time that is zero, negative or NaN, follows at once instead of diverging.
  if (!(samples > 0.0))
    return 0.0;
  return std::exp(-1.0 / samples);
}

void DynamicsProcessor::setSampleRate(double sampleRate)
{
  int rate = 0;
  if (sampleRate >= static_cast<double>(std::numeric_limits<int>::max()))
    rate = std::numeric_limits<int>::max();
  else if (sampleRate >= 0.0)
    rate = static_cast<int>(sampleRate);
  mDetector.sampleRate = rate;
  // The smoother's times are set in ms, so they only mean something at the audio rate.
  mGainSmoother.sampleRate = rate;
  mGainSmoother.attackCoef = timeCoefficient(rate, mAttackMs);
  mGainSmoother.releaseCoef = timeCoefficient(rate, mReleaseMs);
}

void DynamicsProcessor::setBlockSize(std::int32_t frames)
{
  mDetectorBuffer.assign(static_cast<std::size_t>(std::max<std::int32_t>(frames, 0)), 0.0);
}

void DynamicsProcessor::setAttack(double ms)
{
  mAttackMs = ms;
  mGainSmoother.attackCoef = timeCoefficient(mGainSmoother.sampleRate, ms);
}

void DynamicsProcessor::setRelease(double ms)
{
  mReleaseMs = ms;
  mGainSmoother.releaseCoef = timeCoefficient(mGainSmoother.sampleRate, ms);
}

void DynamicsProcessor::accumulatePower(double* const* source, std::int32_t frames)
{
  for (std::int32_t channel = 0; channel < mChannels; ++channel)
  {
    const double* x = source[channel];
    for (std::int32_t n = 0; n < frames; ++n)
    {
      const double p = std::max(x[n] * x[n], 1e-6);
      // NaN fails the first test; an infinite power would poison the statistics for good.
      if (p >= kMinStatisticsPower && p < std::numeric_limits<double>::infinity())
      {
        mMeanPower = (p - mMeanPower) * mPowerCoef + mMeanPower;
        mPeakPower = std::max((p - mPeakPower) * mPowerCoef + mPeakPower, p);
      }
    }
  }
}

double DynamicsProcessor::attackTime()
{
  if (!mAutoAttack)
    return mAttackMs;
  if (mMeanPower < kMinStatisticsPower)
    return mAttackImpulsive;
  const double raw = (mAttackSteady - mAttackImpulsive) * powerRatio() + mAttackImpulsive;
  mAutoAttackRaw = raw;
  return holdTime(raw, mHeldAttack, mAttackWeight);
}

double DynamicsProcessor::releaseTime(double attackMs)
{
  if (!mAutoRelease)
    return mReleaseMs;
  double release = mReleaseImpulsive;
  if (mMeanPower >= kMinStatisticsPower)
  {
    const double raw = (mReleaseSteady - mReleaseImpulsive) * powerRatio() + mReleaseImpulsive;
    release = holdTime(std::max(raw - mAutoAttackRaw, mReleaseImpulsive), mHeldRelease, mReleaseWeight);
  }
  if (release > 10.0 * attackMs)
    release *= 0.1;
  return release;
}

void DynamicsProcessor::process(double** buffers, std::int32_t frames)
{
  DenormalGuard denormalGuard;

  const auto allChannelsPresent = [this](double* const* channels) {
    if (channels == nullptr)
      return false;
    for (std::int32_t channel = 0; channel < mChannels; ++channel)
      if (channels[channel] == nullptr)
        return false;
    return true;
  };
  // Missing main channels leave the block alone; a sidechain with a missing channel is ignored.
  if (!allChannelsPresent(buffers))
    frames = 0;
  double* const* source = mSidechainEnabled && allChannelsPresent(mSidechain) ? mSidechain : buffers;

  if (source != nullptr)
    accumulatePower(source, frames);
  mMinGain = 1.0;

  const double attackMs = attackTime();
  const double releaseMs = releaseTime(attackMs);
  mDetector.attackCoef = timeCoefficient(mDetector.sampleRate, attackMs);
  mDetector.releaseCoef = timeCoefficient(mDetector.sampleRate, releaseMs);

  mDetectorPeak = 0.0;
  if (frames < 1 || mChannels < 1)
    return;

  const std::size_t recorded = mDetectorBuffer.size();
  for (std::int32_t n = 0; n < frames; ++n)
  {
    double sum = 0.0;
    for (std::int32_t channel = 0; channel < mChannels; ++channel)
      sum += source[channel][n];
    const double d = sum / mChannels;
    if (static_cast<std::size_t>(n) < recorded)
      mDetectorBuffer[static_cast<std::size_t>(n)] = d;

    const double g = computeGain(std::abs(d));
    mMinGain = std::min(mMinGain, g);
    for (std::int32_t channel = 0; channel < mChannels; ++channel)
      buffers[channel][n] *= g;
  }
}

double DynamicsProcessor::computeGain(double detectorValue)
{
  // A NaN or infinite value would leave the detector NaN for good; it counts as silence.
  const double v = detectorValue <= std::numeric_limits<double>::max() ? detectorValue : 0.0;
  const double e = mDetector.Process(v);
  mDetectorPeak = std::max(mDetectorPeak, e);

  double threshold = mThresholdLog;
  if (mAutoThreshold)
  {
    // Written as a comparison so the 0/0 ratio of a processor that never saw power is skipped.
    const double candidate = 0.1 * powerRatio();
    if (candidate < mAutoThresholdMin)
      mAutoThresholdMin = candidate;
    threshold = std::log(mAutoThresholdMin);
  }

  const double level = std::log(std::max(e, 1e-6));
  const double s = mAutoKnee ? 1.0 : -mSlope;
  const double over = level - threshold;
  const double h = 0.5 * threshold * s;
  const double knee = mAutoKnee ? std::max(0.0, -(mGainReduction + h)) : mKneeLog;

  double y = 0.0;
  if (over >= knee / 2.0)
    y = over;
  else if (over > -knee / 2.0)
    y = (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
  const double g = -s * y;

  mGainReduction = mGainSmoother.Process(std::abs(g - h));

  if (mAutoMakeup)
    return std::exp(g - (h + mGainReduction));
  return std::exp(g + mMakeupLog);
}
