#pragma once

#include <bit>
#include <cstdint>
#include <numbers>

// Cheap approximations used by the shelf designs, which are redesigned for every sample of a
// parameter glide.
namespace filters::approx
{

// Brings an angle back into -pi..pi with one turn; enough for 0..2pi inputs.
inline double WrapAngle(double x)
{
  if (x > std::numbers::pi)
    x -= 2.0 * std::numbers::pi;
  else if (x < -std::numbers::pi)
    x += 2.0 * std::numbers::pi;
  return x;
}

// Parabolic sine, valid on -pi..pi.
inline double ParabolicSin(double x) { return 1.27323954 * x - 0.405284735 * x * (x < 0.0 ? -x : x); }

inline double ParabolicCos(double x) { return ParabolicSin(WrapAngle(x + std::numbers::pi / 2.0)); }

// One correction step that brings the parabola within about 0.001 of the true curve.
inline double Refine(double y) { return 0.225 * (y * (y < 0.0 ? -y : y) - y) + y; }

// Square root from the bit pattern: halve the exponent, keep the mantissa. Exact at even
// powers of two, a few percent off between them; the sign is ignored.
inline double BitSqrt(double x)
{
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & 0x7fffffffffffffffull;
  return std::bit_cast<double>((bits >> 1) + 0x1ff8000000000000ull);
}

} // namespace filters::approx
