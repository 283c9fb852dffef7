#pragma once

#include <cstdint>
#include <cstring>

// Branch-free natural logarithm and exponential for loops that the compiler
// vectorises (library calls stop vectorisation). The kernels are the classic
// fdlibm ones (error below 1 ulp), so results match std::log / std::exp to
// rounding. Valid ranges are narrower than the library's; callers check them.
//
// Each function takes a double or, with GCC-style vector extensions, a Lanes
// vector; both run the same operations in the same order, so a lane of the
// vector form equals the scalar form bit for bit.
namespace vector_math
{

#if defined(__GNUC__)
using Lanes = double __attribute__((vector_size(32)));
using LaneBits = unsigned long long __attribute__((vector_size(32)));
using LaneMask = long long __attribute__((vector_size(32)));
#endif

// Every function here is always inlined, so the vector form never passes a
// 32-byte vector through a call (whose convention differs between the
// baseline and AVX2 builds).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace detail
{
template <class T> struct BitsOf
{
  using Type = std::uint64_t;
};
#if defined(__GNUC__)
template <> struct BitsOf<Lanes>
{
  using Type = LaneBits;
};
#endif
template <class T> using Bits = typename BitsOf<T>::Type;

// std::bit_cast through memory: the same code, but the undefined-behaviour
// sanitizer of some compilers mistakes bit casts of vectors for null loads.
template <class To, class From> [[gnu::always_inline]] inline To BitCast(const From& from)
{
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// x = 2^k * (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); f is exact.
template <class T> [[gnu::always_inline]] inline void LogReduce(T x, T& k, T& f)
{
  constexpr double kSqrt2 = 1.4142135623730951;
  const Bits<T> bits = detail::BitCast<Bits<T>>(x);
  // Biased exponent as a double without an integer conversion instruction.
  const T biased = detail::BitCast<T>((bits >> 52) | 0x4330000000000000ull) - 4503599627370496.0;
  const T m = detail::BitCast<T>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  const auto high = m > kSqrt2;
  const T halved = m * 0.5;
  const T bumped = biased - 1022.0;
  const T unbumped = biased - 1023.0;
  k = high ? bumped : unbumped;
  f = (high ? halved : m) - 1.0;
}

// log(2^k (1 + f)) given s = f / (2 + f).
template <class T> [[gnu::always_inline]] inline T LogFinish(T k, T f, T s)
{
  constexpr double kLg1 = 6.666666666666735130e-01;
  constexpr double kLg2 = 3.999999999940941908e-01;
  constexpr double kLg3 = 2.857142874366239149e-01;
  constexpr double kLg4 = 2.222219843214978396e-01;
  constexpr double kLg5 = 1.818357216161805012e-01;
  constexpr double kLg6 = 1.531383769920937332e-01;
  constexpr double kLg7 = 1.479819860511658591e-01;
  const T hfsq = 0.5 * f * f;
  const T z = s * s;
  const T w = z * z;
  const T t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const T t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const T r = t2 + t1;
  return k * kLn2Hi - ((hfsq - (s * (hfsq + r) + k * kLn2Lo)) - f);
}
} // namespace detail

// For finite x > 0 that is not subnormal.
template <class T> [[gnu::always_inline]] inline T Log(T x)
{
  T k, f;
  detail::LogReduce(x, k, f);
  return detail::LogFinish(k, f, f / (2.0 + f));
}

// Two logarithms with one division (each within an ulp or so of Log).
template <class T> [[gnu::always_inline]] inline void LogPair(T x, T y, T& logX, T& logY)
{
  T kx, fx, ky, fy;
  detail::LogReduce(x, kx, fx);
  detail::LogReduce(y, ky, fy);
  const T dx = 2.0 + fx;
  const T dy = 2.0 + fy;
  const T inverse = 1.0 / (dx * dy);
  logX = detail::LogFinish(kx, fx, fx * dy * inverse);
  logY = detail::LogFinish(ky, fy, fy * dx * inverse);
}

// For |x| <= 700.
template <class T> [[gnu::always_inline]] inline T Exp(T x)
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
  const T shifted = x * kInvLn2 + kRoundShift;
  const T k = shifted - kRoundShift;
  const T hi = x - k * kLn2Hi;
  const T lo = k * kLn2Lo;
  const T r = hi - lo;
  const T rr = r * r;
  const T c = r - rr * (kP1 + rr * (kP2 + rr * (kP3 + rr * (kP4 + rr * kP5))));
  const T y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
  // 2^k from the integer in shifted's mantissa.
  const detail::Bits<T> kBits = detail::BitCast<detail::Bits<T>>(shifted) - detail::BitCast<std::uint64_t>(kRoundShift);
  const T scale = detail::BitCast<T>((kBits + 1023ull) << 52);
  return y * scale;
}

// About 1 / sqrt(x) for finite x > 0 that is not subnormal, to a relative
// 2e-3: enough for a small correction term, with no division or square root.
template <class T> [[gnu::always_inline]] inline T RoughReciprocalSqrt(T x)
{
  const T guess = detail::BitCast<T>(0x5FE6EB50C7B537A9ull - (detail::BitCast<detail::Bits<T>>(x) >> 1));
  return guess * (1.5 - (0.5 * x) * guess * guess);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace vector_math
