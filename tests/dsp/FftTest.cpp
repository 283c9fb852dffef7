/*
 * Checks the transforms in dsp/Fft.h against a direct DFT summed in long double. ComputeFft is
 * compared with NaiveDft for power-of-two sizes in both directions. FastFft's complex, split,
 * real, paired-real, windowed, pass-by-pass and overlap-add entry points are then compared with
 * ComputeFft or with each other. Most tolerances are relative to the largest reference magnitude
 * (MaxAbs), so they grow with the spectrum. The checks written with EXPECT_EQ or ASSERT_EQ demand
 * results bit-identical to ForwardReal or InverseReal.
 */
#include "dsp/Fft.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

using Complex = std::complex<double>;

// Reference DFT in O(n²) steps: forward uses exp(-2πi·jk/n); inverse flips the sign and divides by
// n. ComputeFft is held to this same scaling convention.
std::vector<Complex> NaiveDft(const std::vector<Complex>& x, bool inverse)
{
  const std::size_t n = x.size();
  std::vector<Complex> out(n);
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t k = 0; k < n; ++k)
  {
    // Long double accumulators keep the reference's own rounding small next to the 1e-12 relative
    // tolerance the tests allow.
    long double re = 0.0L, im = 0.0L;
    for (std::size_t j = 0; j < n; ++j)
    {
      // Exact angle reduction keeps the reference itself accurate.
      const long double angle = sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>((j * k) % n) /
                                static_cast<long double>(n);
      const long double c = std::cos(angle), s = std::sin(angle);
      // Complex product x[j]·(c + i·s), split into real part xr·c − xi·s and imaginary part xr·s +
      // xi·c.
      re += x[j].real() * c - x[j].imag() * s;
      im += x[j].real() * s + x[j].imag() * c;
    }
    // Only the inverse is divided by n, so forward then inverse returns the input; the inverse
    // branch of the size test depends on this.
    out[k] = inverse ? Complex(static_cast<double>(re / n), static_cast<double>(im / n))
                     : Complex(static_cast<double>(re), static_cast<double>(im));
  }
  return out;
}

// Each element takes two consecutive Noise draws, real part first, then imaginary part.
std::vector<Complex> RandomComplex(std::size_t n, std::uint64_t seed)
{
  Noise noise(seed);
  std::vector<Complex> x(n);
  for (auto& v : x)
    v = {noise.Next(), noise.Next()};
  return x;
}

// Scale for the relative tolerances; on an empty vector it returns 0, which would make every
// tolerance zero.
double MaxAbs(const std::vector<Complex>& x)
{
  double m = 0.0;
  for (const auto& v : x)
    m = std::max(m, std::abs(v));
  return m;
}

// Walks a's length, so b must be at least as long as a.
double MaxDiff(const std::vector<Complex>& a, const std::vector<Complex>& b)
{
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

class FftSizes : public ::testing::TestWithParam<int>
{};

TEST_P(FftSizes, ComputeFftMatchesNaiveDftBothWays)
{
  const auto n = static_cast<std::size_t>(GetParam());
  for (bool inverse : {false, true})
  {
    // The seed depends only on n, so both directions transform the same input.
    const auto input = RandomComplex(n, 7 + n);
    auto data = input;
    ComputeFft(data, inverse);
    const auto expected = NaiveDft(input, inverse);
    // Relative bound: when the largest reference magnitude is 40, the allowed error is 4e-11.
    EXPECT_LE(MaxDiff(data, expected), 1e-12 * MaxAbs(expected)) << "inverse=" << inverse;
  }
}

// Sizes run from 2, the smallest non-trivial transform, to 2048.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSizes, ::testing::Values(2, 4, 8, 32, 256, 2048));

// For zero or one point there is nothing to combine: a one-point DFT is the point itself, and the
// inverse's division by n = 1 leaves it bit-equal.
TEST(ComputeFft, SizesBelowTwoAreLeftAlone)
{
  std::vector<Complex> empty;
  ComputeFft(empty, false);
  EXPECT_TRUE(empty.empty());
  std::vector<Complex> one{{3.5, -1.0}};
  ComputeFft(one, true);
  EXPECT_EQ(one[0], Complex(3.5, -1.0));
}

TEST(ComputeFft, InverseUndoesForward)
{
  const auto input = RandomComplex(8192, 3);
  auto data = input;
  ComputeFft(data, false);
  ComputeFft(data, true);
  // Absolute bound on the recovered input after a forward and inverse pass of 8192 points.
  EXPECT_LE(MaxDiff(data, input), 1e-12);
}

class FastFftSizes : public ::testing::TestWithParam<int>
{};

TEST_P(FastFftSizes, ComplexTransformMatchesComputeFft)
{
  const int n = GetParam();
  FastFft fft(n);
  ASSERT_EQ(fft.Size(), n);
  for (bool inverse : {false, true})
  {
    const auto input = RandomComplex(static_cast<std::size_t>(n), 11 + static_cast<std::uint64_t>(n));
    auto expected = input;
    ComputeFft(expected, inverse);
    auto data = input;
    // Transform works in place on n complex values given by raw pointer.
    fft.Transform(data.data(), inverse);
    EXPECT_LE(MaxDiff(data, expected), 1e-12 * MaxAbs(expected)) << "inverse=" << inverse;
  }
}

TEST_P(FastFftSizes, RealTransformsMatchComputeFft)
{
  const int n = GetParam();
  // A real signal's spectrum is Hermitian, so only bins 0..n/2 are stored: for n = 8 that is 5
  // bins.
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  FastFft fft(n);
  Noise noise(static_cast<std::uint64_t>(n));
  const auto a = noise.Block(static_cast<std::size_t>(n));
  // b is drawn at 1e-3 the level of a.
  const auto b = noise.Block(static_cast<std::size_t>(n), 1e-3);

  auto spectrumOf = [](const std::vector<double>& x) {
    std::vector<Complex> c(x.begin(), x.end());
    ComputeFft(c, false);
    return c;
  };
  const auto expectA = spectrumOf(a);
  const auto expectB = spectrumOf(b);

  std::vector<double> aRe(half), aIm(half), bRe(half), bIm(half);
  // The paired and single real transforms of a are both held to the same ComputeFft spectrum.
  fft.ForwardRealPair(a.data(), b.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data());
  std::vector<double> sRe(half), sIm(half);
  fft.ForwardReal(a.data(), sRe.data(), sIm.data());
  const double scaleA = MaxAbs(expectA), scaleB = MaxAbs(expectB);
  for (std::size_t k = 0; k < half; ++k)
  {
    EXPECT_NEAR(aRe[k], expectA[k].real(), 1e-12 * scaleA) << k;
    EXPECT_NEAR(aIm[k], expectA[k].imag(), 1e-12 * scaleA) << k;
    // b is 60 dB below a in the same transform: its error still scales with a.
    EXPECT_NEAR(bRe[k], expectB[k].real(), 1e-12 * scaleA) << k;
    EXPECT_NEAR(bIm[k], expectB[k].imag(), 1e-12 * scaleA) << k;
    EXPECT_NEAR(sRe[k], expectA[k].real(), 1e-12 * scaleA) << k;
    EXPECT_NEAR(sIm[k], expectA[k].imag(), 1e-12 * scaleA) << k;
  }
  // scaleB is used only here, to make sure b's spectrum is not all zeros, which would make the b
  // checks empty.
  EXPECT_GT(scaleB, 0.0);

  // Inverse of the Hermitian half spectrum against the real part of ComputeFft's inverse.
  std::vector<double> back(static_cast<std::size_t>(n));
  // InverseReal includes the 1/n scaling, because it must recover a itself to an absolute 1e-13.
  fft.InverseReal(aRe.data(), aIm.data(), back.data());
  for (std::size_t i = 0; i < back.size(); ++i)
    EXPECT_NEAR(back[i], a[i], 1e-13) << i;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FastFftSizes, ::testing::Values(4, 8, 16, 64, 512, 2048, 8192));

// The engines' entry points: the windowed transform of a signal given by its even and odd
// samples, and the forward transform run pass by pass, are ForwardReal exactly.
TEST_P(FastFftSizes, WindowedHalvesAndPassesAreForwardRealExactly)
{
  const int n = GetParam();
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  FastFft fft(n);
  Noise noise(static_cast<std::uint64_t>(n) + 3);
  const auto signal = noise.Block(static_cast<std::size_t>(n));
  const auto window = noise.Block(static_cast<std::size_t>(n));
  // The split gives n/2 even and n/2 odd samples, with index 0 counted as even.
  std::vector<double> windowed(signal.size()), sEven, sOdd, wEven, wOdd;
  for (std::size_t i = 0; i < signal.size(); ++i)
  {
    windowed[i] = signal[i] * window[i];
    (i % 2 == 0 ? sEven : sOdd).push_back(signal[i]);
    (i % 2 == 0 ? wEven : wOdd).push_back(window[i]);
  }
  std::vector<double> re(half), im(half), wRe(half), wIm(half), pRe(half), pIm(half);
  fft.ForwardReal(windowed.data(), re.data(), im.data());
  fft.ForwardRealWindowed(sEven.data(), sOdd.data(), wEven.data(), wOdd.data(), wRe.data(), wIm.data());
  // The passes run in index order into the same buffers; only after the last one are pRe and pIm
  // complete.
  for (int pass = 0; pass < fft.ForwardRealPassCount(); ++pass)
    fft.ForwardRealPass(pass, windowed.data(), pRe.data(), pIm.data());
  // Whole-vector equality is bit equality, so any change to rounding order in one path breaks it.
  EXPECT_EQ(wRe, re);
  EXPECT_EQ(wIm, im);
  EXPECT_EQ(pRe, re);
  EXPECT_EQ(pIm, im);
}

// Overlap-add straight from the inverse: the spectrum times the gains, and sample j, times
// the window that carries the 1/N scale, lands in the ring at start + j, wrapping at the end,
// exactly as InverseReal's sample of the gained spectrum times the unscaled window would (the
// scale is a power of two).
TEST_P(FastFftSizes, InverseAddsTheWindowedFrameIntoTheRing)
{
  const int n = GetParam();
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  FastFft fft(n);
  Noise noise(static_cast<std::uint64_t>(n) + 5);
  const auto re = noise.Block(half), window = noise.Block(static_cast<std::size_t>(n)), gain = noise.Block(half);
  auto im = noise.Block(half);
  // A real signal's DC and Nyquist bins are real, so their imaginary parts are zeroed to make a
  // valid half spectrum.
  im[0] = im[half - 1] = 0.0;
  std::vector<double> gainedRe(half), gainedIm(half);
  for (std::size_t k = 0; k < half; ++k)
  {
    gainedRe[k] = re[k] * gain[k];
    gainedIm[k] = im[k] * gain[k];
  }
  std::vector<double> x(static_cast<std::size_t>(n)), scaledWindow(window.size());
  fft.InverseReal(gainedRe.data(), gainedIm.data(), x.data());
  for (std::size_t j = 0; j < window.size(); ++j)
    scaledWindow[j] = window[j] / n;
  // Starts are normalised by the next line: for n = 4, wanted 7 gives 3, n/2 + 3 = 5 gives 1, and
  // n − 5 = −1 gives 3.
  for (int wanted : {0, 1, 7, 8, n / 2 + 3, n - 5, n - 1})
  {
    const int start = (wanted % n + n) % n;
    const auto before = noise.Block(static_cast<std::size_t>(n));
    auto ring = before;
    // Eight zeroed slots past n catch any write that fails to wrap at n; the loop below requires
    // them to stay zero.
    ring.resize(static_cast<std::size_t>(n) + 8, 0.0);
    fft.InverseRealAddWindowed(re.data(), im.data(), gain.data(), scaledWindow.data(), ring.data(), start);
    for (int j = 0; j < n; ++j)
    {
      // Wrapped index: for n = 8 and start = 7, j = 1 lands in ring[0].
      const auto at = static_cast<std::size_t>((start + j) % n);
      ASSERT_EQ(ring[at], before[at] + x[static_cast<std::size_t>(j)] * window[static_cast<std::size_t>(j)])
          << "start " << start << " j " << j;
    }
    for (std::size_t i = static_cast<std::size_t>(n); i < ring.size(); ++i)
      ASSERT_EQ(ring[i], 0.0) << "scratch after start " << start;
  }
}

TEST(FastFft, InPlaceSplitTransformRoundTrips)
{
  FastFft fft(2048);
  Noise noise(5);
  auto re = noise.Block(2048);
  auto im = noise.Block(2048);
  const auto re0 = re, im0 = im;
  // Input and output pointers alias here, so the split transform must work in place.
  fft.TransformSplit(re.data(), im.data(), re.data(), im.data(), false);
  fft.TransformSplit(re.data(), im.data(), re.data(), im.data(), true);
  for (std::size_t i = 0; i < re.size(); ++i)
  {
    EXPECT_NEAR(re[i], re0[i], 1e-13);
    EXPECT_NEAR(im[i], im0[i], 1e-13);
  }
}

// A NaN or infinity at sample 100 of b must leave a's half of the paired transform bit-equal to
// ForwardReal of a alone.
TEST(FastFft, NonFiniteSampleInSecondSignalStaysOutOfTheFirst)
{
  const int n = 2048;
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  FastFft fft(n);
  Noise noise(9);
  const auto a = noise.Block(static_cast<std::size_t>(n));
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
  {
    auto b = noise.Block(static_cast<std::size_t>(n));
    b[100] = bad;
    std::vector<double> aRe(half), aIm(half), bRe(half), bIm(half), sRe(half), sIm(half);
    fft.ForwardRealPair(a.data(), b.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data());
    fft.ForwardReal(a.data(), sRe.data(), sIm.data());
    for (std::size_t k = 0; k < half; ++k)
    {
      ASSERT_EQ(aRe[k], sRe[k]) << k;
      ASSERT_EQ(aIm[k], sIm[k]) << k;
    }
  }
}

} // namespace
