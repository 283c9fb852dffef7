#include "dsp/VectorMath.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Distance in units in the last place between two finite doubles of one sign.
double Ulps(double a, double b)
{
  if (a == b)
    return 0.0;
  return std::abs(a - b) / std::abs(std::nextafter(b, 2.0 * b + 1.0) - b);
}

TEST(VectorMath, LogMatchesTheLibraryToAboutAnUlp)
{
  Noise noise(1);
  double worst = 0.0;
  for (int i = 0; i < 200000; ++i)
  {
    // Log-uniform over the range the engine uses (1e-9 .. 1e9) and beyond.
    const double x = std::pow(10.0, 12.0 * noise.Next());
    worst = std::max(worst, Ulps(vector_math::Log(x), std::log(x)));
    double a = 0.0, b = 0.0;
    const double y = std::pow(10.0, 12.0 * noise.Next());
    vector_math::LogPair(x, y, a, b);
    worst = std::max(worst, std::max(Ulps(a, std::log(x)), Ulps(b, std::log(y))));
  }
  EXPECT_LE(worst, 2.0);
  // Exact points and the mantissa boundary around sqrt(2).
  EXPECT_EQ(vector_math::Log(1.0), 0.0);
  for (double x : {1e-9, 0.5, 1.4142135623730950, 1.4142135623730951, 1.4142135623730954, 2.0, 1e300})
    EXPECT_LE(Ulps(vector_math::Log(x), std::log(x)), 2.0) << x;
}

TEST(VectorMath, ExpMatchesTheLibraryToAboutAnUlp)
{
  Noise noise(2);
  double worst = 0.0;
  for (int i = 0; i < 200000; ++i)
  {
    const double x = 700.0 * noise.Next();
    worst = std::max(worst, Ulps(vector_math::Exp(x), std::exp(x)));
  }
  EXPECT_LE(worst, 2.0);
  // No reduction must give exactly 1.
  EXPECT_EQ(vector_math::Exp(0.0), 1.0);
  EXPECT_EQ(vector_math::Exp(-0.0), 1.0);
}

} // namespace
