#pragma once

#include <bit>
#include <cstdint>

// Branch-free natural logarithm and exponential for loops that the compiler
// vectorises (library calls stop vectorisation). The kernels are the classic
// fdlibm ones (error below 1 ulp), so results match std::log / std::exp to
// rounding. Valid ranges are narrower than the library's; callers check them.
namespace vector_math
{

namespace detail
{
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// x = 2^k * (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); f is exact.
inline void LogReduce(double x, double& k, double& f)
{
  constexpr double kSqrt2 = 1.4142135623730951;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  // Biased exponent as a double without an integer conversion instruction.
  const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull) - 4503599627370496.0;
  const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  const bool high = m > kSqrt2;
  const double halved = m * 0.5;
  const double bumped = biased - 1022.0;
  k = high ? bumped : biased - 1023.0;
  f = (high ? halved : m) - 1.0;
}

// log(2^k (1 + f)) given s = f / (2 + f).
inline double LogFinish(double k, double f, double s)
{
  constexpr double kLg1 = 6.666666666666735130e-01;
  constexpr double kLg2 = 3.999999999940941908e-01;
  constexpr double kLg3 = 2.857142874366239149e-01;
  constexpr double kLg4 = 2.222219843214978396e-01;
  constexpr double kLg5 = 1.818357216161805012e-01;
  constexpr double kLg6 = 1.531383769920937332e-01;
  constexpr double kLg7 = 1.479819860511658591e-01;
  const double hfsq = 0.5 * f * f;
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double r = t2 + t1;
  return k * kLn2Hi - ((hfsq - (s * (hfsq + r) + k * kLn2Lo)) - f);
}
} // namespace detail

// For finite x > 0 that is not subnormal.
inline double Log(double x)
{
  double k, f;
  detail::LogReduce(x, k, f);
  return detail::LogFinish(k, f, f / (2.0 + f));
}

// Two logarithms with one division (each within an ulp or so of Log).
inline void LogPair(double x, double y, double& logX, double& logY)
{
  double kx, fx, ky, fy;
  detail::LogReduce(x, kx, fx);
  detail::LogReduce(y, ky, fy);
  const double dx = 2.0 + fx;
  const double dy = 2.0 + fy;
  const double inverse = 1.0 / (dx * dy);
  logX = detail::LogFinish(kx, fx, fx * dy * inverse);
  logY = detail::LogFinish(ky, fy, fy * dx * inverse);
}

// For |x| <= 700.
inline double Exp(double x)
{
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kP1 = 1.66666666666666019037e-01;
  constexpr double kP2 = -2.77777777770155933842e-03;
  constexpr double kP3 = 6.61375632143793436117e-05;
  constexpr double kP4 = -1.65339022054652515390e-06;
  constexpr double kP5 = 4.13813679705723846039e-08;
  constexpr double kRoundShift = 6755399441055744.0; // 1.5 * 2^52

  // k = nearest integer to x / ln 2, also kept as the low bits of `shifted`.
  const double shifted = x * kInvLn2 + kRoundShift;
  const double k = shifted - kRoundShift;
  const double hi = x - k * kLn2Hi;
  const double lo = k * kLn2Lo;
  const double r = hi - lo;
  const double rr = r * r;
  const double c = r - rr * (kP1 + rr * (kP2 + rr * (kP3 + rr * (kP4 + rr * kP5))));
  const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
  // 2^k from the integer in shifted's mantissa.
  const std::uint64_t kBits = std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(kRoundShift);
  const double scale = std::bit_cast<double>((kBits + 1023ull) << 52);
  return y * scale;
}

} // namespace vector_math
