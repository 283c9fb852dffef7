/*
 * Turns a parameter set into the one normalized biquad section of an RBJ cookbook design.
 * DesignRbj derives the angular frequency from slots 0 and 1 and picks the formula by design type.
 * Store then divides by a0 and writes the result into a cascade set to one section. The two
 * shelves and the bell use ApproxMath's approximate sine, cosine and square root; the other
 * designs use the standard library's.
 */
#include "platform/filters/RbjDesign.h"

#include "platform/filters/ApproxMath.h"

#include <cmath>
#include <numbers>

namespace filters
{
namespace
{

struct Raw
{
  double b0, b1, b2, a0, a1, a2;
};

void Store(const Raw& r, BiquadCascade& cascade)
{
  cascade.SetSectionCount(1);
  BiquadSection& s = cascade.Section(0);
  // One division and five multiplications normalize the section so that a0 is implicitly 1. a0
  // itself is never stored.
  const double inv = 1.0 / r.a0;
  s.b0 = r.b0 * inv;
  s.b1 = r.b1 * inv;
  s.b2 = r.b2 * inv;
  s.a1 = r.a1 * inv;
  s.a2 = r.a2 * inv;
}

// alpha of the bandwidth form, with the w0/sin(w0) correction for the bilinear warp.
double BandwidthAlpha(double w0, double octaves)
{
  const double s = std::sin(w0);
  // When the sine is exactly zero, as at w0 of 0, the w0/s ratio cannot be formed, so alpha is
  // taken as 0.
  if (s == 0.0)
    return 0.0;
  return s * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / s);
}

// Low and high shelf on the plain parabolic sine and cosine and the bit-pattern roots.
Raw Shelf(bool high, double w, double gainDb, double slope)
{
  const double s = approx::ParabolicSin(w);
  const double c = approx::ParabolicCos(w);
  // A is the square root of the linear gain, from gainDb over 40. The default -6 dB gives
  // 10^-0.15, about 0.708.
  const double A = std::pow(10.0, gainDb / 40.0);
  const double beta = approx::BitSqrt(A) * s * approx::BitSqrt((1.0 / slope - 1.0) * (A + 1.0 / A) + 2.0);
  const double ap = A + 1.0;
  const double am = A - 1.0;
  if (!high)
    return {A * (ap - am * c + beta), 2.0 * A * (am - ap * c), A * (ap - am * c - beta),
            ap + am * c + beta,       -2.0 * (am + ap * c),    ap + am * c - beta};
  return {A * (ap + am * c + beta), -2.0 * A * (am + ap * c), A * (ap + am * c - beta),
          ap - am * c + beta,       2.0 * (am - ap * c),      ap - am * c - beta};
}

// Bell on the once-refined parabolic sine and cosine.
Raw Bell(double w, double gainDb, double octaves)
{
  const double s = approx::Refine(approx::ParabolicSin(w));
  const double c = approx::Refine(approx::ParabolicCos(w));
  const double alpha = s == 0.0 ? 0.0 : std::sinh(std::numbers::ln2 / 2.0 * octaves * w / s) * s;
  // gainDb * 0.025 equals gainDb / 40, giving the same A as the shelves.
  const double A = std::pow(10.0, gainDb * 0.025);
  return {1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A};
}

} // namespace

void DesignRbj(DesignType type, const FilterParams& p, BiquadCascade& cascade)
{
  const double rate = p[0];
  const double frequency = p[1];
  const double w = approx::WrapAngle(2.0 * std::numbers::pi * frequency / rate);

  // The shelves and the bell branch first because they read slots 2 and 3 and compute their own
  // sine and cosine. The remaining types share the exact cosine computed below.
  switch (type)
  {
    case DesignType::RbjLowShelf: Store(Shelf(false, w, p[2], p[3]), cascade); return;
    case DesignType::RbjHighShelf: Store(Shelf(true, w, p[2], p[3]), cascade); return;
    case DesignType::RbjBandShelf: Store(Bell(w, p[2], p[3]), cascade); return;
    default: break;
  }

  const double c = std::cos(w);
  switch (type)
  {
    case DesignType::RbjLowPass:
    {
      // Q comes from slot 2. The default 0.7071 gives alpha = sin(w) / 1.4142.
      const double alpha = std::sin(w) / (2.0 * p[2]);
      Store({(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha}, cascade);
      return;
    }
    case DesignType::RbjHighPass:
    {
      const double alpha = std::sin(w) / (2.0 * p[2]);
      Store({(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha}, cascade);
      return;
    }
    case DesignType::RbjAllPass:
    {
      const double alpha = std::sin(w) / (2.0 * p[2]);
      Store({1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha}, cascade);
      return;
    }
    case DesignType::RbjBandPass:
    {
      const double alpha = BandwidthAlpha(w, p[2]);
      Store({alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha}, cascade);
      return;
    }
    case DesignType::RbjBandStop:
    {
      const double alpha = BandwidthAlpha(w, p[2]);
      Store({1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha}, cascade);
      return;
    }
    default: return;
  }
}

} // namespace filters
