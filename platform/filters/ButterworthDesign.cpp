#include "platform/filters/ButterworthDesign.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace filters
{
namespace
{

using Complex = std::complex<double>;

int ClampOrder(double value)
{
  if (!(value >= 1.0)) // also catches NaN
    return 1;
  if (value >= kMaxOrder)
    return kMaxOrder;
  return static_cast<int>(std::lround(value));
}

// Frequency as a fraction of the rate, kept strictly inside 0..1/2 so the warp stays finite.
double NormalizedFrequency(double frequency, double rate)
{
  const double nf = frequency / rate;
  if (!(nf > 1e-7))
    return 1e-7;
  return nf < 0.4999 ? nf : 0.4999;
}

double Prewarp(double normalizedFrequency) { return std::tan(std::numbers::pi * normalizedFrequency); }

Complex Bilinear(Complex s) { return (1.0 + s) / (1.0 - s); }

// Upper-half-plane poles of the unit Butterworth prototype, k < order / 2.
Complex PrototypePole(int k, int order)
{
  return std::polar(1.0, std::numbers::pi / 2.0 + std::numbers::pi * (2 * k + 1) / (2.0 * order));
}

void SetPair(BiquadSection& s, Complex z1, Complex z2, Complex p1, Complex p2)
{
  s.b0 = 1.0;
  s.b1 = -(z1 + z2).real();
  s.b2 = (z1 * z2).real();
  s.a1 = -(p1 + p2).real();
  s.a2 = (p1 * p2).real();
}

void SetSingle(BiquadSection& s, double zero, double pole)
{
  s.b0 = 1.0;
  s.b1 = -zero;
  s.b2 = 0.0;
  s.a1 = -pole;
  s.a2 = 0.0;
}

// Scales the first section so that the response at the reference frequency is the target.
void Normalize(BiquadCascade& cascade, double referenceFrequency, double target)
{
  const Complex h = cascade.Response(referenceFrequency);
  const double magnitude = std::abs(h);
  if (!(magnitude > 0.0) || !std::isfinite(magnitude))
    return;
  const double scale = (h.real() < 0.0 ? -target : target) / magnitude;
  BiquadSection& s = cascade.Section(0);
  s.b0 *= scale;
  s.b1 *= scale;
  s.b2 *= scale;
}

struct Radii
{
  double pole = 1.0;
  double zero = 1.0; // 0 marks an all-pole prototype
};

// Shelf prototypes put poles and zeros on circles whose radii differ by gain^(1/order), split
// evenly so the corner sits at half the gain in dB, for boost and cut alike.
Radii ShelfRadii(double gainDb, int order, bool gainAtHighEnd)
{
  const double g = std::pow(10.0, gainDb / 20.0);
  const double r = std::pow(g, 1.0 / (2.0 * order));
  return gainAtHighEnd ? Radii{r, 1.0 / r} : Radii{1.0 / r, r};
}

// Low-pass, high-pass and the two shelves: the prototype scaled to the corner (high-pass
// inverted), with zeros at Nyquist or DC for the all-pole kinds.
void DesignScaled(ResponseKind kind, int order, double warped, Radii radii, BiquadCascade& cascade)
{
  const bool highPass = kind == ResponseKind::HighPass;
  const auto map = [&](Complex s) {
    return Bilinear(highPass ? warped / s : s * warped);
  };
  const double allPoleZero = highPass ? 1.0 : -1.0;

  const int pairs = order / 2;
  cascade.SetSectionCount((order + 1) / 2);
  for (int k = 0; k < pairs; ++k)
  {
    const Complex proto = PrototypePole(k, order);
    const Complex pole = map(proto * radii.pole);
    const Complex zero = radii.zero > 0.0 ? map(proto * radii.zero) : Complex(allPoleZero);
    SetPair(cascade.Section(k), zero, std::conj(zero), pole, std::conj(pole));
  }
  if (order % 2 == 1)
  {
    const double pole = map(-radii.pole).real();
    const double zero = radii.zero > 0.0 ? map(-radii.zero).real() : allPoleZero;
    SetSingle(cascade.Section(pairs), zero, pole);
  }
}

// Band-pass and band shelf: each prototype root r becomes the two roots of
// s^2 - r*B*s + w0^2, centred geometrically on the pre-warped centre w0.
void DesignBand(int order, double warpedCentre, double warpedWidth, Radii radii, BiquadCascade& cascade)
{
  const auto split = [&](Complex r, Complex& s1, Complex& s2) {
    const Complex half = r * warpedWidth / 2.0;
    const Complex root = std::sqrt(half * half - warpedCentre * warpedCentre);
    s1 = Bilinear(half + root);
    s2 = Bilinear(half - root);
  };

  cascade.SetSectionCount(order);
  const bool shelf = radii.zero > 0.0;
  int section = 0;
  for (int k = 0; k < order / 2; ++k)
  {
    const Complex proto = PrototypePole(k, order);
    Complex p1, p2;
    split(proto * radii.pole, p1, p2);
    // Each band-pass section gets one zero at DC and one at Nyquist.
    Complex za(1.0), zb(1.0), zaMate(-1.0), zbMate(-1.0);
    if (shelf)
    {
      split(proto * radii.zero, za, zb);
      zaMate = std::conj(za);
      zbMate = std::conj(zb);
    }
    SetPair(cascade.Section(section++), za, zaMate, p1, std::conj(p1));
    SetPair(cascade.Section(section++), zb, zbMate, p2, std::conj(p2));
  }
  if (order % 2 == 1)
  {
    Complex p1, p2, z1(1.0), z2(-1.0);
    split(-radii.pole, p1, p2);
    if (shelf)
      split(-radii.zero, z1, z2);
    SetPair(cascade.Section(section), z1, z2, p1, p2);
  }
}

} // namespace

void DesignButterworth(DesignType type, const FilterParams& p, BiquadCascade& cascade)
{
  const double rate = p[0];
  const int order = ClampOrder(p[1]);
  const double nf = NormalizedFrequency(p[2], rate);
  const double warped = Prewarp(nf);
  const ResponseKind kind = LayoutOf(type).kind;

  switch (type)
  {
    case DesignType::ButterworthLowPass:
      DesignScaled(kind, order, warped, {1.0, 0.0}, cascade);
      Normalize(cascade, 0.0, 1.0);
      return;
    case DesignType::ButterworthHighPass:
      DesignScaled(kind, order, warped, {1.0, 0.0}, cascade);
      Normalize(cascade, 0.5, 1.0);
      return;
    case DesignType::ButterworthLowShelf:
      DesignScaled(kind, order, warped, ShelfRadii(p[3], order, false), cascade);
      Normalize(cascade, 0.5, 1.0);
      return;
    case DesignType::ButterworthHighShelf:
      DesignScaled(kind, order, warped, ShelfRadii(p[3], order, true), cascade);
      Normalize(cascade, 0.0, 1.0);
      return;
    case DesignType::ButterworthBandPass:
    case DesignType::ButterworthBandShelf:
    {
      // The width keeps its ratio to the centre (fc / width is the band's Q), which keeps
      // the warped band finite up to Nyquist.
      double ratio = p[3] / p[2];
      if (!(ratio > 1e-4))
        ratio = 1e-4;
      if (ratio > 1e4)
        ratio = 1e4;
      const bool shelf = type == DesignType::ButterworthBandShelf;
      // The band shelf takes B as a width around the arithmetic centre of its edges and
      // designs at f / sqrt(1 - (B / 2f)^2), above f itself (f / sqrt(0.75) with B = f).
      double centre = warped;
      const double half = 0.5 * ratio;
      if (shelf && half < 1.0)
      {
        const double shift = std::sqrt(1.0 - half * half);
        centre = Prewarp(NormalizedFrequency(p[2] / shift, rate));
        ratio *= shift; // the same width in Hz around the higher centre
      }
      DesignBand(order, centre, centre * ratio, shelf ? ShelfRadii(p[4], order, false) : Radii{1.0, 0.0}, cascade);
      if (shelf)
        Normalize(cascade, 0.0, 1.0);
      else
        Normalize(cascade, nf, 1.0);
      return;
    }
    default: return;
  }
}

} // namespace filters
