#include "dsp/Fft.h"

#include "dsp/FftKernels.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

void ComputeFft(std::vector<std::complex<double>>& data, bool inverse)
{
  const std::size_t n = data.size();
  if (n < 2)
    return;

  int bits = 0;
  while ((std::size_t{1} << bits) < n)
    ++bits;

  for (std::size_t i = 0; i < n; ++i)
  {
    std::size_t reversed = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (std::size_t{1} << b))
        reversed |= std::size_t{1} << (bits - 1 - b);
    if (i < reversed)
      std::swap(data[i], data[reversed]);
  }

  for (std::size_t length = 2; length <= n; length <<= 1)
  {
    const double theta = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(length);
    const std::complex<double> step(std::cos(theta), std::sin(theta));
    const std::size_t half = length / 2;
    for (std::size_t start = 0; start < n; start += length)
    {
      std::complex<double> twiddle(1.0, 0.0);
      for (std::size_t j = 0; j < half; ++j)
      {
        const std::complex<double> u = data[start + j];
        const std::complex<double> v = data[start + j + half] * twiddle;
        data[start + j] = u + v;
        data[start + j + half] = u - v;
        twiddle *= step;
      }
    }
  }

  if (inverse)
  {
    const double scale = 1.0 / static_cast<double>(n);
    for (auto& value : data)
      value *= scale;
  }
}

namespace
{

// Radix-4 Stockham stage of length n and stride s (forward direction):
// y[q + s(4p+k)] = w^(kp) * sum_r x[q + s(p + r n/4)] * (-i)^(kr).
// With s == 1 the loop runs over p; otherwise over the contiguous q.
#if defined(__GNUC__)

using Lanes = double __attribute__((vector_size(32)));
using LaneIndex = long long __attribute__((vector_size(32)));

// By reference, not by value: 32-byte vectors in signatures would change the
// calling convention between the baseline and AVX2 builds.
[[gnu::always_inline]] inline void LoadLanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }

[[gnu::always_inline]] inline void StoreLanes(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

#if defined(__clang__)
#define DRAVELUNE_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define DRAVELUNE_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, LaneIndex{i, j, k, l})
#endif

// Rows r0..r3 (4 lanes each) become columns: column L = (r0[L], r1[L], r2[L], r3[L]).
[[gnu::always_inline]] inline void Transpose(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3)
{
  const Lanes t0 = DRAVELUNE_SHUFFLE(r0, r1, 0, 4, 2, 6);
  const Lanes t1 = DRAVELUNE_SHUFFLE(r0, r1, 1, 5, 3, 7);
  const Lanes t2 = DRAVELUNE_SHUFFLE(r2, r3, 0, 4, 2, 6);
  const Lanes t3 = DRAVELUNE_SHUFFLE(r2, r3, 1, 5, 3, 7);
  r0 = DRAVELUNE_SHUFFLE(t0, t2, 0, 1, 4, 5);
  r1 = DRAVELUNE_SHUFFLE(t1, t3, 0, 1, 4, 5);
  r2 = DRAVELUNE_SHUFFLE(t0, t2, 2, 3, 6, 7);
  r3 = DRAVELUNE_SHUFFLE(t1, t3, 2, 3, 6, 7);
}

// First radix-4 Stockham stage (stride 1), m = n/4 a multiple of 4:
// y[4p + k] = w^(kp) * sum_r x[p + r m] * (-i)^(kr). Four butterflies at a
// time; the interleaved outputs are written through a 4x4 transpose.
DRAVELUNE_VECTOR_KERNEL(void, RadixFourFirst,
                        (int m, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi, const double* __restrict tw),
                        (m, xr, xi, yr, yi, tw))
{
  for (int p = 0; p < m; p += 4)
  {
    Lanes ar, ai, br, bi, cr, ci, dr, di;
    LoadLanes(ar, xr + p);
    LoadLanes(ai, xi + p);
    LoadLanes(br, xr + p + m);
    LoadLanes(bi, xi + p + m);
    LoadLanes(cr, xr + p + 2 * m);
    LoadLanes(ci, xi + p + 2 * m);
    LoadLanes(dr, xr + p + 3 * m);
    LoadLanes(di, xi + p + 3 * m);
    const Lanes apcR = ar + cr, apcI = ai + ci;
    const Lanes amcR = ar - cr, amcI = ai - ci;
    const Lanes bpdR = br + dr, bpdI = bi + di;
    const Lanes bmdR = br - dr, bmdI = bi - di;
    const Lanes oneR = amcR + bmdI, oneI = amcI - bmdR;
    const Lanes thrR = amcR - bmdI, thrI = amcI + bmdR;
    const Lanes twoR = apcR - bpdR, twoI = apcI - bpdI;
    Lanes w1r, w1i, w2r, w2i, w3r, w3i;
    LoadLanes(w1r, tw + p);
    LoadLanes(w1i, tw + m + p);
    LoadLanes(w2r, tw + 2 * m + p);
    LoadLanes(w2i, tw + 3 * m + p);
    LoadLanes(w3r, tw + 4 * m + p);
    LoadLanes(w3i, tw + 5 * m + p);
    Lanes r0 = apcR + bpdR;
    Lanes r1 = oneR * w1r - oneI * w1i;
    Lanes r2 = twoR * w2r - twoI * w2i;
    Lanes r3 = thrR * w3r - thrI * w3i;
    Lanes i0 = apcI + bpdI;
    Lanes i1 = oneR * w1i + oneI * w1r;
    Lanes i2 = twoR * w2i + twoI * w2r;
    Lanes i3 = thrR * w3i + thrI * w3r;
    Transpose(r0, r1, r2, r3);
    Transpose(i0, i1, i2, i3);
    double* outR = yr + 4 * p;
    double* outI = yi + 4 * p;
    StoreLanes(outR, r0);
    StoreLanes(outR + 4, r1);
    StoreLanes(outR + 8, r2);
    StoreLanes(outR + 12, r3);
    StoreLanes(outI, i0);
    StoreLanes(outI + 4, i1);
    StoreLanes(outI + 8, i2);
    StoreLanes(outI + 12, i3);
  }
}

#else

// Compilers without vector extensions: the same stage, one butterfly at a time.
void RadixFourFirst(int m, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                    double* __restrict yi, const double* __restrict tw)
{
  for (int p = 0; p < m; ++p)
  {
    const double apcR = xr[p] + xr[p + 2 * m], apcI = xi[p] + xi[p + 2 * m];
    const double amcR = xr[p] - xr[p + 2 * m], amcI = xi[p] - xi[p + 2 * m];
    const double bpdR = xr[p + m] + xr[p + 3 * m], bpdI = xi[p + m] + xi[p + 3 * m];
    const double bmdR = xr[p + m] - xr[p + 3 * m], bmdI = xi[p + m] - xi[p + 3 * m];
    const double oneR = amcR + bmdI, oneI = amcI - bmdR;
    const double thrR = amcR - bmdI, thrI = amcI + bmdR;
    const double twoR = apcR - bpdR, twoI = apcI - bpdI;
    yr[4 * p] = apcR + bpdR;
    yi[4 * p] = apcI + bpdI;
    yr[4 * p + 1] = oneR * tw[p] - oneI * tw[m + p];
    yi[4 * p + 1] = oneR * tw[m + p] + oneI * tw[p];
    yr[4 * p + 2] = twoR * tw[2 * m + p] - twoI * tw[3 * m + p];
    yi[4 * p + 2] = twoR * tw[3 * m + p] + twoI * tw[2 * m + p];
    yr[4 * p + 3] = thrR * tw[4 * m + p] - thrI * tw[5 * m + p];
    yi[4 * p + 3] = thrR * tw[5 * m + p] + thrI * tw[4 * m + p];
  }
}

#endif

// One radix-4 butterfly column set: s contiguous butterflies sharing twiddles.
// Stride is a template parameter where it is small, so the loop unrolls.
template <int FixedStride>
[[gnu::always_inline]] inline void RadixFourColumns(int runtimeStride, const double* __restrict xr,
                                                    const double* __restrict xi, std::ptrdiff_t quarter,
                                                    double* __restrict yr, double* __restrict yi, double w1r,
                                                    double w1i, double w2r, double w2i, double w3r, double w3i)
{
  const int s = FixedStride > 0 ? FixedStride : runtimeStride;
  DRAVELUNE_INDEPENDENT_ITERATIONS
  for (int q = 0; q < s; ++q)
  {
    const double ar = xr[q], ai = xi[q];
    const double br = xr[q + quarter], bi = xi[q + quarter];
    const double cr = xr[q + 2 * quarter], ci = xi[q + 2 * quarter];
    const double dr = xr[q + 3 * quarter], di = xi[q + 3 * quarter];
    const double apcR = ar + cr, apcI = ai + ci;
    const double amcR = ar - cr, amcI = ai - ci;
    const double bpdR = br + dr, bpdI = bi + di;
    const double bmdR = br - dr, bmdI = bi - di;
    const double oneR = amcR + bmdI, oneI = amcI - bmdR;
    const double thrR = amcR - bmdI, thrI = amcI + bmdR;
    const double twoR = apcR - bpdR, twoI = apcI - bpdI;
    yr[q] = apcR + bpdR;
    yi[q] = apcI + bpdI;
    yr[q + s] = oneR * w1r - oneI * w1i;
    yi[q + s] = oneR * w1i + oneI * w1r;
    yr[q + 2 * s] = twoR * w2r - twoI * w2i;
    yi[q + 2 * s] = twoR * w2i + twoI * w2r;
    yr[q + 3 * s] = thrR * w3r - thrI * w3i;
    yi[q + 3 * s] = thrR * w3i + thrI * w3r;
  }
}

template <int FixedStride>
[[gnu::always_inline]] inline void RadixFourStridedBody(int m, int runtimeStride, const double* xr, const double* xi,
                                                        double* yr, double* yi, const double* tw)
{
  const int s = FixedStride > 0 ? FixedStride : runtimeStride;
  const std::ptrdiff_t quarter = static_cast<std::ptrdiff_t>(s) * m;
  for (int p = 0; p < m; ++p)
  {
    RadixFourColumns<FixedStride>(s, xr + s * p, xi + s * p, quarter, yr + 4 * s * p, yi + 4 * s * p, tw[p], tw[m + p],
                                  tw[2 * m + p], tw[3 * m + p], tw[4 * m + p], tw[5 * m + p]);
  }
}

DRAVELUNE_VECTOR_KERNEL(void, RadixFourStride4,
                        (int m, const double* xr, const double* xi, double* yr, double* yi, const double* tw),
                        (m, xr, xi, yr, yi, tw))
{
  RadixFourStridedBody<4>(m, 4, xr, xi, yr, yi, tw);
}

DRAVELUNE_VECTOR_KERNEL(void, RadixFourStride16,
                        (int m, const double* xr, const double* xi, double* yr, double* yi, const double* tw),
                        (m, xr, xi, yr, yi, tw))
{
  RadixFourStridedBody<16>(m, 16, xr, xi, yr, yi, tw);
}

DRAVELUNE_VECTOR_KERNEL(void, RadixFourStrided,
                        (int m, int s, const double* xr, const double* xi, double* yr, double* yi, const double* tw),
                        (m, s, xr, xi, yr, yi, tw))
{
  RadixFourStridedBody<0>(m, s, xr, xi, yr, yi, tw);
}

// Last stage of length 4: no twiddles.
DRAVELUNE_VECTOR_KERNEL(void, RadixFourLast, (int s, const double* xr, const double* xi, double* yr, double* yi),
                        (s, xr, xi, yr, yi))
{
  RadixFourColumns<0>(s, xr, xi, s, yr, yi, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
}

// Last stage of length 8 (one pass instead of a radix-4 and a radix-2 pass):
// y[q + s k] = sum_r x[q + s r] W8^(rk), as two radix-2 halves of 4-point DFTs.
DRAVELUNE_VECTOR_KERNEL(void, RadixEightLast,
                        (int s, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi),
                        (s, xr, xi, yr, yi))
{
  constexpr double kHalfSqrt2 = 0.70710678118654752440;
  DRAVELUNE_INDEPENDENT_ITERATIONS
  for (int q = 0; q < s; ++q)
  {
    double ar[4], ai[4], br[4], bi[4];
    for (int j = 0; j < 4; ++j)
    {
      const double xr0 = xr[q + s * j], xi0 = xi[q + s * j];
      const double xr4 = xr[q + s * (j + 4)], xi4 = xi[q + s * (j + 4)];
      ar[j] = xr0 + xr4;
      ai[j] = xi0 + xi4;
      br[j] = xr0 - xr4;
      bi[j] = xi0 - xi4;
    }
    // b_j *= W8^j
    {
      const double r1 = (br[1] + bi[1]) * kHalfSqrt2, i1 = (bi[1] - br[1]) * kHalfSqrt2;
      br[1] = r1;
      bi[1] = i1;
      const double r2 = bi[2], i2 = -br[2];
      br[2] = r2;
      bi[2] = i2;
      const double r3 = (bi[3] - br[3]) * kHalfSqrt2, i3 = -(br[3] + bi[3]) * kHalfSqrt2;
      br[3] = r3;
      bi[3] = i3;
    }
    // 4-point DFTs: even outputs from a, odd outputs from b.
    const double* vr[2] = {ar, br};
    const double* vi[2] = {ai, bi};
    for (int h = 0; h < 2; ++h)
    {
      const double apcR = vr[h][0] + vr[h][2], apcI = vi[h][0] + vi[h][2];
      const double amcR = vr[h][0] - vr[h][2], amcI = vi[h][0] - vi[h][2];
      const double bpdR = vr[h][1] + vr[h][3], bpdI = vi[h][1] + vi[h][3];
      const double bmdR = vr[h][1] - vr[h][3], bmdI = vi[h][1] - vi[h][3];
      yr[q + s * (0 + h)] = apcR + bpdR;
      yi[q + s * (0 + h)] = apcI + bpdI;
      yr[q + s * (2 + h)] = amcR + bmdI;
      yi[q + s * (2 + h)] = amcI - bmdR;
      yr[q + s * (4 + h)] = apcR - bpdR;
      yi[q + s * (4 + h)] = apcI - bpdI;
      yr[q + s * (6 + h)] = amcR - bmdI;
      yi[q + s * (6 + h)] = amcI + bmdR;
    }
  }
}

DRAVELUNE_VECTOR_KERNEL(void, RadixTwoLast,
                        (int s, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi),
                        (s, xr, xi, yr, yi))
{
  for (int q = 0; q < s; ++q)
  {
    const double ar = xr[q], ai = xi[q], br = xr[q + s], bi = xi[q + s];
    yr[q] = ar + br;
    yi[q] = ai + bi;
    yr[q + s] = ar - br;
    yi[q + s] = ai - bi;
  }
}

// Spectrum of a real signal from the half-size transform Z of its even (real
// part) and odd (imaginary part) samples, for k = 1 .. M-1 (M = N/2):
// X[k] = E[k] + e^(-2 pi i k / N) O[k], E = (Z[k] + conj Z[M-k]) / 2,
// O = (Z[k] - conj Z[M-k]) / 2i.
DRAVELUNE_VECTOR_KERNEL(void, SplitEvenOddKernel,
                        (int half, const double* __restrict zr, const double* __restrict zi,
                         const double* __restrict cosine, const double* __restrict sine, double* __restrict re,
                         double* __restrict im),
                        (half, zr, zi, cosine, sine, re, im))
{
  const double* __restrict qr = zr + half; // qr[-k] = Re Z[M-k]
  const double* __restrict qi = zi + half;
  for (int k = 1; k < half; ++k)
  {
    const double er = 0.5 * (zr[k] + qr[-k]);
    const double ei = 0.5 * (zi[k] - qi[-k]);
    const double odR = 0.5 * (zi[k] + qi[-k]);
    const double odI = -0.5 * (zr[k] - qr[-k]);
    const double c = cosine[k];
    const double s = -sine[k];
    re[k] = er + (c * odR - s * odI);
    im[k] = ei + (c * odI + s * odR);
  }
}

// Inverse of SplitEvenOddKernel for k = 1 .. M-1: Z[k] = Fe[k] + i Fo[k] with
// Fe = X[k] + conj X[M-k], Fo = (X[k] - conj X[M-k]) e^(2 pi i k / N), stored
// with real and imaginary parts swapped so a forward transform inverts it.
DRAVELUNE_VECTOR_KERNEL(void, JoinEvenOddKernel,
                        (int half, const double* __restrict xr, const double* __restrict xi,
                         const double* __restrict cosine, const double* __restrict sine, double* __restrict swappedRe,
                         double* __restrict swappedIm),
                        (half, xr, xi, cosine, sine, swappedRe, swappedIm))
{
  const double* __restrict yr = xr + half; // yr[-k] = Re X[M-k]
  const double* __restrict yi = xi + half;
  for (int k = 1; k < half; ++k)
  {
    const double feR = xr[k] + yr[-k];
    const double feI = xi[k] - yi[-k];
    const double gR = xr[k] - yr[-k];
    const double gI = xi[k] + yi[-k];
    const double c = cosine[k], s = sine[k];
    const double foR = gR * c - gI * s;
    const double foI = gR * s + gI * c;
    swappedIm[k] = feR - foI;
    swappedRe[k] = feI + foR;
  }
}

DRAVELUNE_VECTOR_KERNEL(void, Deinterleave,
                        (int half, const double* __restrict x, double* __restrict even, double* __restrict odd),
                        (half, x, even, odd))
{
  for (int m = 0; m < half; ++m)
  {
    even[m] = x[2 * m];
    odd[m] = x[2 * m + 1];
  }
}

DRAVELUNE_VECTOR_KERNEL(void, InterleaveScaled,
                        (int half, const double* __restrict even, const double* __restrict odd, double scale,
                         double* __restrict x),
                        (half, even, odd, scale, x))
{
  for (int m = 0; m < half; ++m)
  {
    x[2 * m] = even[m] * scale;
    x[2 * m + 1] = odd[m] * scale;
  }
}

DRAVELUNE_VECTOR_KERNEL(void, ScaleBoth, (int n, double scale, double* __restrict re, double* __restrict im),
                        (n, scale, re, im))
{
  for (int i = 0; i < n; ++i)
  {
    re[i] *= scale;
    im[i] *= scale;
  }
}

// Radix-4 passes down to a length of 8 or less, then one last pass of 8, 4 or 2.
int StageCount(int n)
{
  int count = 0;
  while (n > 8)
  {
    n /= 4;
    ++count;
  }
  return count + 1;
}

} // namespace

void FastFft::Plan::Prepare(int n)
{
  size = n;
  stageOffsets.clear();
  twiddle.clear();
  for (int len = n; len > 8; len /= 4)
  {
    const int m = len / 4;
    stageOffsets.push_back(static_cast<int>(twiddle.size()));
    const std::size_t base = twiddle.size();
    twiddle.resize(base + 6 * static_cast<std::size_t>(m));
    for (int p = 0; p < m; ++p)
    {
      for (int k = 1; k <= 3; ++k)
      {
        // Exact angles (not a recurrence) keep every twiddle to rounding.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * p) / static_cast<double>(len);
        twiddle[base + static_cast<std::size_t>((2 * k - 2) * m + p)] = std::cos(angle);
        twiddle[base + static_cast<std::size_t>((2 * k - 1) * m + p)] = std::sin(angle);
      }
    }
  }
}

void FastFft::Plan::Forward(const double* xr, const double* xi, double* yr, double* yi, double* s0r, double* s0i,
                            double* s1r, double* s1i) const
{
  const int stages = StageCount(size);
  if (stages == 1 && xr == yr)
  {
    std::memcpy(s1r, xr, sizeof(double) * static_cast<std::size_t>(size));
    std::memcpy(s1i, xi, sizeof(double) * static_cast<std::size_t>(size));
    xr = s1r;
    xi = s1i;
  }

  // Ping-pong through the scratch pairs; the last pass writes the output.
  const double* inR = xr;
  const double* inI = xi;
  int stage = 0;
  auto next = [&](double*& outR, double*& outI) {
    outR = stage == stages - 1 ? yr : (stage % 2 == 0 ? s0r : s1r);
    outI = stage == stages - 1 ? yi : (stage % 2 == 0 ? s0i : s1i);
  };

  int len = size;
  int stride = 1;
  double* outR;
  double* outI;
  for (; len > 8; len /= 4, stride *= 4, ++stage)
  {
    next(outR, outI);
    const int m = len / 4;
    const double* tw = twiddle.data() + stageOffsets[static_cast<std::size_t>(stage)];
    if (stride == 1)
      RadixFourFirst(m, inR, inI, outR, outI, tw);
    else if (stride == 4)
      RadixFourStride4(m, inR, inI, outR, outI, tw);
    else if (stride == 16)
      RadixFourStride16(m, inR, inI, outR, outI, tw);
    else
      RadixFourStrided(m, stride, inR, inI, outR, outI, tw);
    inR = outR;
    inI = outI;
  }
  next(outR, outI);
  if (len == 8)
    RadixEightLast(stride, inR, inI, outR, outI);
  else if (len == 4)
    RadixFourLast(stride, inR, inI, outR, outI);
  else
    RadixTwoLast(stride, inR, inI, outR, outI);
}

void FastFft::Prepare(int size)
{
  int n = 4;
  while (n < size)
    n *= 2;
  mSize = n;
  mFull.Prepare(n);
  mHalf.Prepare(n / 2);
  mWork.assign(static_cast<std::size_t>(BufferStride(n)) * kBufferCount, 0.0);

  // Fused passes: N / 2 a power of four with at least three stages (N >= 128).
  const int half = n / 2;
  int stages = 0;
  for (int len = half; len > 1 && len % 4 == 0; len /= 4)
    ++stages;
  mFused = half >= 64 && (1 << (2 * stages)) == half;
  mFirstTwiddles.clear();
  mMiddleStages.clear();
  if (mFused)
  {
    // Stages 1 .. stages - 2 are the middle ones.
    for (int stage = 1; stage <= stages - 2; ++stage)
      mMiddleStages.push_back(stage);
    const int m = half / 4;
    const double* stage0 = mHalf.twiddle.data() + mHalf.stageOffsets[0];
    mFirstTwiddles.resize(6 * static_cast<std::size_t>(m));
    for (int row = 0; row < 6; ++row)
      for (int p = 0; p < m; p += 4)
        for (int lane = 0; lane < 4; ++lane)
          mFirstTwiddles[static_cast<std::size_t>(row * m + p + lane)] =
              stage0[row * m + p + fft_kernels::kLaneOrder[lane]];
  }

  // The fused passes need the angles of the first quarter of the half spectrum only.
  const int angles = (mFused ? n / 4 : n / 2) + 1;
  mRealCos.assign(static_cast<std::size_t>(angles), 0.0);
  mRealSin.assign(static_cast<std::size_t>(angles), 0.0);
  for (int k = 0; k < angles; ++k)
  {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    mRealCos[static_cast<std::size_t>(k)] = std::cos(angle);
    mRealSin[static_cast<std::size_t>(k)] = std::sin(angle);
  }
}

void FastFft::TransformSplit(const double* inRe, const double* inIm, double* outRe, double* outIm, bool inverse)
{
  if (!inverse)
  {
    mFull.Forward(inRe, inIm, outRe, outIm, Buffer(0), Buffer(1), Buffer(2), Buffer(3));
    return;
  }
  // Inverse through the forward transform with real and imaginary parts swapped.
  mFull.Forward(inIm, inRe, outIm, outRe, Buffer(0), Buffer(1), Buffer(2), Buffer(3));
  ScaleBoth(mSize, 1.0 / static_cast<double>(mSize), outRe, outIm);
}

void FastFft::Transform(std::complex<double>* data, bool inverse)
{
  const std::size_t n = static_cast<std::size_t>(mSize);
  double* re = Buffer(4);
  double* im = Buffer(5);
  for (std::size_t i = 0; i < n; ++i)
  {
    re[i] = data[i].real();
    im[i] = data[i].imag();
  }
  TransformSplit(re, im, re, im, inverse);
  for (std::size_t i = 0; i < n; ++i)
    data[i] = {re[i], im[i]};
}

void FastFft::ForwardRealPair(const double* a, const double* b, double* aRe, double* aIm, double* bRe, double* bIm)
{
  ForwardReal(a, aRe, aIm);
  ForwardReal(b, bRe, bIm);
}

int FastFft::ForwardRealPassCount() const
{
  if (!mFused)
    return 1;
  return static_cast<int>(mMiddleStages.size()) + 2;
}

void FastFft::ForwardRealPass(int pass, const double* x, double* re, double* im)
{
  if (!mFused)
  {
    ForwardRealGeneral(x, re, im);
    return;
  }
  // Passes alternate between the output and one scratch pair, so that the data in flight
  // stays small; the last one runs in place in the output.
  const int half = mSize / 2;
  const int passes = ForwardRealPassCount();
  const bool intoOutput = (pass % 2 == 0) == (passes % 2 == 0);
  double* scratchR = Buffer(0);
  double* scratchI = Buffer(1);
  const double* inR = intoOutput ? scratchR : re;
  const double* inI = intoOutput ? scratchI : im;
  double* outR = intoOutput ? re : scratchR;
  double* outI = intoOutput ? im : scratchI;
  if (pass == 0)
  {
    fft_kernels::ForwardFirst(half / 4, x, outR, outI, mFirstTwiddles.data());
  }
  else if (pass < passes - 1)
  {
    const int stage = mMiddleStages[static_cast<std::size_t>(pass - 1)];
    const int stride = 1 << (2 * stage);
    const double* twiddles = StageTwiddles(stage);
    if (stride == 4)
      fft_kernels::ForwardMiddle4(half / 16, inR, inI, outR, outI, twiddles);
    else
      fft_kernels::ForwardMiddle(half / (4 * stride), stride, inR, inI, outR, outI, twiddles);
  }
  else
  {
    fft_kernels::ForwardLastReal(half / 4, re, im, mRealCos.data(), mRealSin.data(), re, im);
  }
}

void FastFft::ForwardReal(const double* x, double* re, double* im)
{
  const int passes = ForwardRealPassCount();
  for (int pass = 0; pass < passes; ++pass)
    ForwardRealPass(pass, x, re, im);
}

void FastFft::ForwardRealWindowed(const double* sEven, const double* sOdd, const double* wEven, const double* wOdd,
                                  double* re, double* im)
{
  const int half = mSize / 2;
  if (!mFused)
  {
    // The general path reads x whole before it writes this buffer.
    double* x = Buffer(6);
    for (int j = 0; j < half; ++j)
    {
      x[2 * j] = sEven[j] * wEven[j];
      x[2 * j + 1] = sOdd[j] * wOdd[j];
    }
    ForwardRealGeneral(x, re, im);
    return;
  }
  // Pass 0 from the halves, then the passes of ForwardReal.
  const int passes = ForwardRealPassCount();
  const bool intoOutput = passes % 2 == 0;
  fft_kernels::ForwardFirstWindowed(half / 4, sEven, sOdd, wEven, wOdd, intoOutput ? re : Buffer(0),
                                    intoOutput ? im : Buffer(1), StageTwiddles(0));
  for (int pass = 1; pass < passes; ++pass)
    ForwardRealPass(pass, nullptr, re, im);
}

void FastFft::ForwardRealGeneral(const double* x, double* re, double* im)
{
  const int n = mSize;
  const int half = n / 2;
  double* __restrict zr = Buffer(4);
  double* __restrict zi = Buffer(5);
  double* __restrict outR = Buffer(6);
  double* __restrict outI = Buffer(7);
  Deinterleave(half, x, zr, zi);
  mHalf.Forward(zr, zi, outR, outI, Buffer(0), Buffer(1), Buffer(2), Buffer(3));
  SplitEvenOdd(outR, outI, re, im);
}

void FastFft::SplitEvenOdd(const double* zr, const double* zi, double* re, double* im) const
{
  // Z[M] is Z[0]: bins 0 and M are the sum and difference of even and odd parts.
  const int half = mSize / 2;
  re[0] = zr[0] + zi[0];
  im[0] = 0.0;
  re[half] = zr[0] - zi[0];
  im[half] = 0.0;
  SplitEvenOddKernel(half, zr, zi, mRealCos.data(), mRealSin.data(), re, im);
}

void FastFft::InverseReal(const double* re, const double* im, double* x)
{
  if (!mFused)
  {
    InverseRealGeneral(re, im, x, 1.0 / static_cast<double>(mSize));
    return;
  }
  // The passes alternate between one scratch pair and the output, seen as two rows of N / 2;
  // the last one must read scratch, since it interleaves into the output.
  const int half = mSize / 2;
  double* bufR[2] = {Buffer(0), x};
  double* bufI[2] = {Buffer(1), x + half};
  const int current = InverseRealPasses(re, im, nullptr, bufR, bufI);
  fft_kernels::InverseLastReal(half / 4, bufR[current], bufI[current], mFirstTwiddles.data(),
                               1.0 / static_cast<double>(mSize), x);
}

int FastFft::InverseRealPasses(const double* re, const double* im, const double* gain, double* const* bufR,
                               double* const* bufI)
{
  // The forward passes transposed, in reverse order, on the swapped spectrum, ending in
  // bufR[0], bufI[0] (the one returned).
  const int half = mSize / 2;
  int current = mMiddleStages.size() % 2 == 0 ? 0 : 1;
  if (gain)
    fft_kernels::InverseFirstJoinWithGains(half / 4, re, im, gain, mRealCos.data(), mRealSin.data(), bufR[current],
                                           bufI[current]);
  else
    fft_kernels::InverseFirstJoin(half / 4, re, im, mRealCos.data(), mRealSin.data(), bufR[current], bufI[current]);
  for (auto stage = mMiddleStages.rbegin(); stage != mMiddleStages.rend(); ++stage)
  {
    const int stride = 1 << (2 * *stage);
    const double* twiddles = StageTwiddles(*stage);
    if (stride == 4)
      fft_kernels::InverseMiddle4(half / 16, bufR[current], bufI[current], bufR[1 - current], bufI[1 - current],
                                  twiddles);
    else
      fft_kernels::InverseMiddle(half / (4 * stride), stride, bufR[current], bufI[current], bufR[1 - current],
                                 bufI[1 - current], twiddles);
    current = 1 - current;
  }
  return current;
}

void FastFft::InverseRealAddWindowed(const double* re, const double* im, const double* gain, const double* window,
                                     double* ring, int start)
{
  const int n = mSize;
  const int mask = n - 1;
  start &= mask;
  if (!mFused)
  {
    // The general path's last step writes its samples where its first one kept Z.
    // The gained spectrum waits in scratch that the general path only uses after reading it.
    double* x = Buffer(4);
    double* gainedRe = Buffer(2);
    double* gainedIm = Buffer(3);
    for (int k = 0; k <= n / 2; ++k)
    {
      gainedRe[k] = re[k] * gain[k];
      gainedIm[k] = im[k] * gain[k];
    }
    InverseRealGeneral(gainedRe, gainedIm, x, 1.0);
    for (int j = 0; j < n; ++j)
      ring[(start + j) & mask] += x[j] * window[j];
    return;
  }
  const int half = n / 2;
  double* bufR[2] = {Buffer(0), Buffer(2)};
  double* bufI[2] = {Buffer(1), Buffer(3)};
  const int current = InverseRealPasses(re, im, gain, bufR, bufI);
  fft_kernels::InverseLastRealAddWindowed(half / 4, bufR[current], bufI[current], mFirstTwiddles.data(), window, ring,
                                          start);
  // Runs of eight samples start where start does modulo 8; the one that reached past the end
  // put its last start % 8 samples into the scratch after it.
  for (int i = 0; i < (start & 7); ++i)
  {
    ring[i] += ring[n + i];
    ring[n + i] = 0.0;
  }
}

void FastFft::InverseRealGeneral(const double* re, const double* im, double* x, double scale)
{
  const int n = mSize;
  const int half = n / 2;
  double* __restrict zr = Buffer(4);
  double* __restrict zi = Buffer(5);
  double* __restrict outR = Buffer(6);
  double* __restrict outI = Buffer(7);

  // Bins 0 and M are real for a real signal; real and imaginary parts are
  // stored swapped so the forward transform inverts.
  zi[0] = re[0] + re[half];
  zr[0] = re[0] - re[half];
  JoinEvenOddKernel(half, re, im, mRealCos.data(), mRealSin.data(), zr, zi);
  mHalf.Forward(zr, zi, outR, outI, Buffer(0), Buffer(1), Buffer(2), Buffer(3));

  // outI holds Re z (even samples), outR holds Im z (odd samples).
  InterleaveScaled(half, outI, outR, scale, x);
}
