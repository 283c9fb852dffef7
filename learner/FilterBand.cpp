#include "learner/FilterBand.h"

#include "framework/DenormalGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
// Changes of gain or Q smaller than this are not worth a redesign.
constexpr double kParameterTolerance = 0.001;
// The shelves take their bandwidth from Q, kept within this range.
constexpr double kShelfQMin = 0.1;
constexpr double kShelfQMax = 10.0;

struct Coefficients
{
  double b0, b1, b2, a0, a1, a2;
};

Coefficients design(int type, double sampleRate, double frequency, double gainDb, double q)
{
  frequency = std::min(std::max(frequency, FilterBand::kMinDesignHz), FilterBand::kMaxDesignRatio * sampleRate);
  const double w0 = kTwoPi * frequency / sampleRate;
  const double sinW0 = std::sin(w0);
  const double cosW0 = std::cos(w0);
  const double alpha = sinW0 / (2.0 * q);
  const double a = std::pow(10.0, gainDb / 40.0);
  const double shelfQ = std::max(std::min(q, kShelfQMax), kShelfQMin);
  const double beta = std::sqrt(a) * sinW0 / shelfQ;

  switch (type)
  {
    case kLowPass:
      return {(1.0 - cosW0) / 2.0, 1.0 - cosW0, (1.0 - cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
    case kHighPass:
      return {(1.0 + cosW0) / 2.0, -(1.0 + cosW0), (1.0 + cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
    case kPeaking:
      return {1.0 + alpha * a, -2.0 * cosW0, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW0, 1.0 - alpha / a};
    case kLowShelf:
      return {a * ((a + 1.0) - (a - 1.0) * cosW0 + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0),
              a * ((a + 1.0) - (a - 1.0) * cosW0 - beta), (a + 1.0) + (a - 1.0) * cosW0 + beta,
              -2.0 * ((a - 1.0) + (a + 1.0) * cosW0),     (a + 1.0) + (a - 1.0) * cosW0 - beta};
    case kHighShelf:
      return {a * ((a + 1.0) + (a - 1.0) * cosW0 + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0),
              a * ((a + 1.0) + (a - 1.0) * cosW0 - beta), (a + 1.0) - (a - 1.0) * cosW0 + beta,
              2.0 * ((a - 1.0) - (a + 1.0) * cosW0),      (a + 1.0) - (a - 1.0) * cosW0 - beta};
    default: // kBandPass, constant skirt gain: the peak gain equals Q
      return {sinW0 / 2.0, 0.0, -sinW0 / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha};
  }
}

// Finite and with both poles strictly inside the unit circle (the stability triangle of a
// normalised biquad).
bool isStable(double b0, double b1, double b2, double a1, double a2)
{
  return std::isfinite(b0 + b1 + b2 + a1 + a2) && std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2;
}
} // namespace

FilterBand::FilterBand() { updateCoefficients(); }

void FilterBand::setSampleRate(int sampleRate)
{
  if (sampleRate == mSampleRate)
    return;
  mSampleRate = sampleRate;
  mDirty = true;
  updateCoefficients();
}

void FilterBand::setFrequency(int frequencyHz)
{
  if (frequencyHz == mFrequency)
    return;
  mFrequency = frequencyHz;
  mDirty = true;
  updateCoefficients();
}

void FilterBand::setType(int type)
{
  if (type == mType)
    return;
  mType = type;
  mDirty = true;
  updateCoefficients();
}

void FilterBand::setGain(double gainDb)
{
  if (!(std::abs(gainDb - mGainDb) > kParameterTolerance))
    return;
  mGainDb = gainDb;
  mDirty = true;
  updateCoefficients();
}

void FilterBand::setQ(double q)
{
  if (!(std::abs(q - mQ) > kParameterTolerance))
    return;
  mQ = q;
  mDirty = true;
  updateCoefficients();
}

void FilterBand::setChannels(int channels) { mChannels = std::min(channels, kMaxChannels); }

void FilterBand::updateCoefficients()
{
  if (!mDirty)
    return;
  std::lock_guard lock(mMutex);
  // Cleared before the parameters are read: a setter racing with this design leaves the
  // flag set again, so its value is designed next time instead of being lost.
  mDirty = false;
  // One snapshot of the parameters, so a setter on another thread cannot mix two designs.
  const int type = mType;
  if (isDesignable(type))
  {
    auto& sections = mSections[type / 2];
    try
    {
      for (auto& section : sections)
      {
        if (section == nullptr)
          section = RBJ::makeSection(type);
      }
    }
    catch (...)
    {
      // Out of memory: the design stays due and the failure goes to the caller.
      mDirty = true;
      throw;
    }
    const Coefficients c =
        design(type, static_cast<double>(mSampleRate.load()), static_cast<double>(mFrequency.load()), mGainDb, mQ);
    const double inverseA0 = 1.0 / c.a0;
    double b0 = c.b0 * inverseA0, b1 = c.b1 * inverseA0, b2 = c.b2 * inverseA0;
    double a1 = c.a1 * inverseA0, a2 = c.a2 * inverseA0;
    // What the frequency bounds cannot catch (no sample rate, a Q of 0 or below) would blow
    // up: such a design passes the audio unchanged instead.
    if (!isStable(b0, b1, b2, a1, a2))
    {
      b0 = 1.0;
      b1 = b2 = a1 = a2 = 0.0;
    }
    // Only the coefficients change: the history carries on, so a redesign does not click.
    for (auto& section : sections)
    {
      section->b0 = b0;
      section->b1 = b1;
      section->b2 = b2;
      section->a1 = a1;
      section->a2 = a2;
    }
  }
}

void FilterBand::process(double** buffers, int frames)
{
  if (!mEnabled || mBypassed)
    return;
  updateCoefficients();

  std::lock_guard lock(mMutex);
  const int type = mType;
  const int channels = mChannels;
  if (channels < 1 || !isDesignable(type) || frames < 1 || buffers == nullptr)
    return;
  // A decaying tail would otherwise run into denormals and stall the loop.
  DenormalGuard denormals;
  for (int channel = 0; channel < channels; ++channel)
  {
    RBJ::BiquadFilter* section = mSections[type / 2][channel].get();
    double* samples = buffers[channel];
    if (section == nullptr || samples == nullptr)
      continue;
    const double b0 = section->b0, b1 = section->b1, b2 = section->b2;
    const double a1 = section->a1, a2 = section->a2;
    double x1 = section->x1, x2 = section->x2, y1 = section->y1, y2 = section->y2;
    for (int i = 0; i < frames; ++i)
    {
      const double x = samples[i];
      const double y = b0 * x + b1 * x1 + b2 * x2 - (a1 * y1 + a2 * y2);
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      samples[i] = y;
    }
    // A non-finite sample would otherwise poison the history for good; the next block
    // starts from silence instead.
    if (!std::isfinite(x1 + x2 + y1 + y2))
      x1 = x2 = y1 = y2 = 0.0;
    section->x1 = x1;
    section->x2 = x2;
    section->y1 = y1;
    section->y2 = y2;
  }
}
