/*
 * Checks FftTransform against a double-precision direct DFT and checks that FftOutputOrder maps
 * each natural-order bin k to where the transform leaves it. FftSetUp runs once before any
 * transform. Sizes the transform does not support must leave the buffer unchanged and report no
 * order.
 */
#include "platform/fft/FloatFft.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <set>
#include <vector>

namespace
{
// Plain O(n^2) forward DFT in double, natural order, unscaled.
std::vector<std::complex<double>> referenceDft(const std::vector<std::complex<float>>& x)
{
  const auto n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k)
  {
    for (std::size_t j = 0; j < n; ++j)
    {
      // Reducing k * j modulo n keeps the angle within one turn, which holds down rounding for
      // large n; with n = 8, k = 3 and j = 5, 15 % 8 = 7 gives -2π·7/8.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * j % n) / static_cast<double>(n);
      out[k] += std::complex<double>(x[j]) * std::polar(1.0, angle);
    }
  }
  return out;
}
} // namespace

TEST(FloatFft, MatchesTheDefinitionOnceReorderedForEverySize)
{
  Noise noise(7);
  FftSetUp();
  for (int n : {2, 4, 8, 64, 512, 4096})
  {
    std::vector<std::complex<float>> data(static_cast<std::size_t>(n));
    for (auto& v : data)
      v = {static_cast<float>(noise.Next()), static_cast<float>(noise.Next())};
    const auto expected = referenceDft(data);
    FftTransform(data.data(), n);

    // The positions go into a set, so a set size of n proves that no two bins map to the same
    // slot.
    std::set<int> positions;
    for (int k = 0; k < n; ++k)
    {
      const int position = FftOutputOrder(n, k);
      ASSERT_GE(position, 0);
      positions.insert(position);
      const auto bin = std::complex<double>(data[static_cast<std::size_t>(position)]);
      // Single precision: the error grows with log2(n) and the bin magnitudes (~sqrt(n)).
      EXPECT_NEAR(std::abs(bin - expected[static_cast<std::size_t>(k)]), 0.0, 1e-5 * n) << "n " << n << " bin " << k;
    }
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(n)) << "the output order is a permutation";
  }
}

TEST(FloatFft, UnsupportedSizesLeaveDataAloneAndHaveNoOrder)
{
  for (int n : {0, 1, 3, 12, 2 * kFftMaxSize})
  {
    // max(n, 1) still gives the zero-size case a real buffer to pass.
    std::vector<std::complex<float>> data(static_cast<std::size_t>(std::max(n, 1)), {1.0f, 2.0f});
    const auto before = data;
    FftTransform(data.data(), n);
    EXPECT_EQ(data, before) << n;
    EXPECT_EQ(FftOutputOrder(n, 0), -1) << n;
  }
  EXPECT_EQ(FftOutputOrder(8, 8), -1);
  EXPECT_EQ(FftOutputOrder(8, -1), -1);
  // A null buffer with a supported size must return without touching memory.
  FftTransform(nullptr, 8);
}
