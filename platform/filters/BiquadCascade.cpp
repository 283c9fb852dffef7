/*
 * Sizes the cascade, clears its history and evaluates its combined response as the product of each
 * active section's transfer function.
 */
#include "platform/filters/BiquadCascade.h"

#include <algorithm>
#include <numbers>

namespace filters
{

void BiquadCascade::SetSectionCount(int count)
{
  count = std::clamp(count, 1, kMaxSections);
  // Only sections newly brought into use are cleared, including ones dropped by an earlier shrink.
  for (int i = mCount; i < count; ++i)
  {
    mSections[i].w1 = 0.0;
    mSections[i].w2 = 0.0;
  }
  mCount = count;
}

void BiquadCascade::Reset()
{
  for (auto& s : mSections)
  {
    s.w1 = 0.0;
    s.w2 = 0.0;
  }
}

void BiquadCascade::ResetIfNotFinite()
{
  double sum = 0.0;
  for (int i = 0; i < mCount; ++i)
    sum += mSections[i].w1 + mSections[i].w2;
  if (!std::isfinite(sum))
    Reset();
}

std::complex<double> BiquadCascade::Response(double normalizedFrequency) const
{
  const double w = 2.0 * std::numbers::pi * normalizedFrequency;
  // z1 stands for z^-1 on the unit circle; at frequency 0 it is 1, and h is the DC gain.
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = 1.0;
  for (int i = 0; i < mCount; ++i)
  {
    const BiquadSection& s = mSections[i];
    h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
  }
  return h;
}

} // namespace filters
