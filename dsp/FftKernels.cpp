#include "dsp/FftKernels.h"

#include "dsp/VectorClones.h"

#include <cstring>

// Every helper that takes or returns 32-byte vectors is always inlined into the clone that
// uses it, so no such call crosses between the baseline and AVX2 builds (whose calling
// conventions for them differ); the compiler's note on that convention is silenced here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace fft_kernels
{
namespace
{
using Lanes = double __attribute__((vector_size(32)));
using Half = double __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes Load(const double* p)
{
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline Lanes Broadcast(double x) { return Lanes{x, x, x, x}; }

// Two halves from anywhere into one vector (a load and an insert, no shuffle).
[[gnu::always_inline]] inline Lanes LoadHalves(const double* low, const double* high)
{
  Half a, b;
  std::memcpy(&a, low, sizeof a);
  std::memcpy(&b, high, sizeof b);
  return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline void StoreLow(double* p, const Lanes& v)
{
  const Half h = __builtin_shufflevector(v, v, 0, 1);
  std::memcpy(p, &h, sizeof h);
}

[[gnu::always_inline]] inline void StoreHigh(double* p, const Lanes& v)
{
  const Half h = __builtin_shufflevector(v, v, 2, 3);
  std::memcpy(p, &h, sizeof h);
}

// (a0, b0, a2, b2) and (a1, b1, a3, b3): shuffles within each half only.
[[gnu::always_inline]] inline Lanes UnpackLow(const Lanes& a, const Lanes& b)
{
  return __builtin_shufflevector(a, b, 0, 4, 2, 6);
}
[[gnu::always_inline]] inline Lanes UnpackHigh(const Lanes& a, const Lanes& b)
{
  return __builtin_shufflevector(a, b, 1, 5, 3, 7);
}

[[gnu::always_inline]] inline Lanes Reverse(const Lanes& a) { return __builtin_shufflevector(a, a, 3, 2, 1, 0); }

// The 4-point transform (forward sign) of a, b, c, d into y0..y3. It is its own transpose,
// so the transposed passes use it too. Named values throughout, not arrays: the compiler
// keeps those in registers.
template <class T>
[[gnu::always_inline]] inline void Dft4(const T& ar, const T& ai, const T& br, const T& bi, const T& cr, const T& ci,
                                        const T& dr, const T& di, T& y0r, T& y0i, T& y1r, T& y1i, T& y2r, T& y2i,
                                        T& y3r, T& y3i)
{
  const T apcR = ar + cr, apcI = ai + ci;
  const T amcR = ar - cr, amcI = ai - ci;
  const T bpdR = br + dr, bpdI = bi + di;
  const T bmdR = br - dr, bmdI = bi - di;
  y0r = apcR + bpdR;
  y0i = apcI + bpdI;
  y1r = amcR + bmdI;
  y1i = amcI - bmdR;
  y2r = apcR - bpdR;
  y2i = apcI - bpdI;
  y3r = amcR - bmdI;
  y3i = amcI + bmdR;
}

// (xr + i xi) * (wr + i wi), in place.
template <class T, class W> [[gnu::always_inline]] inline void Rotate(T& xr, T& xi, const W& wr, const W& wi)
{
  const T r = xr * wr - xi * wi;
  const T i = xr * wi + xi * wr;
  xr = r;
  xi = i;
}

// Real spectrum bins k and M - k from Z[k] (zk) and Z[M - k] (zm), with (c, s) the cosine
// and sine of 2 pi k / N: X[k] = E + T and X[M - k] = conj(E - T), where E = (Z[k] +
// conj Z[M-k]) / 2, O = (Z[k] - conj Z[M-k]) / 2i and T = exp(-2 pi i k / N) O.
template <class T>
[[gnu::always_inline]] inline void SplitBins(const T& zkR, const T& zkI, const T& zmR, const T& zmI, const T& c,
                                             const T& s, T& xkR, T& xkI, T& xmR, T& xmI)
{
  const T eR = 0.5 * (zkR + zmR);
  const T eI = 0.5 * (zkI - zmI);
  const T oR = 0.5 * (zkI + zmI);
  const T oI = -0.5 * (zkR - zmR);
  const T tR = c * oR + s * oI;
  const T tI = c * oI - s * oR;
  xkR = eR + tR;
  xkI = eI + tI;
  xmR = eR - tR;
  xmI = tI - eI;
}

// Z[k] and Z[M - k] (real and imaginary parts swapped) from bins X[k] (xk) and X[M - k]
// (xm), (c, s) as in SplitBins: Z[k] = Fe + i Fo with Fe = X[k] + conj X[M-k] and Fo =
// (X[k] - conj X[M-k]) exp(2 pi i k / N); Z[M - k] = conj Fe + i conj Fo.
template <class T>
[[gnu::always_inline]] inline void JoinBins(const T& xkR, const T& xkI, const T& xmR, const T& xmI, const T& c,
                                            const T& s, T& zkSwapR, T& zkSwapI, T& zmSwapR, T& zmSwapI)
{
  const T feR = xkR + xmR;
  const T feI = xkI - xmI;
  const T gR = xkR - xmR;
  const T gI = xkI + xmI;
  const T foR = gR * c - gI * s;
  const T foI = gR * s + gI * c;
  zkSwapR = feI + foR;
  zkSwapI = feR - foI;
  zmSwapR = foR - feI;
  zmSwapI = feR + foI;
}

// SplitBins and JoinBins for bins k in the upper half of the first half spectrum (k >= M / 2),
// from the cosine c and sine s of 2 pi (k - M / 2) / N: there the cosine is -s and the sine
// c, so the table need only cover k <= M / 2. The same products and sums as with (-s, c),
// hence bit for bit the same result.
template <class T>
[[gnu::always_inline]] inline void SplitBinsRotated(const T& zkR, const T& zkI, const T& zmR, const T& zmI, const T& c,
                                                    const T& s, T& xkR, T& xkI, T& xmR, T& xmI)
{
  const T eR = 0.5 * (zkR + zmR);
  const T eI = 0.5 * (zkI - zmI);
  const T oR = 0.5 * (zkI + zmI);
  const T oI = -0.5 * (zkR - zmR);
  const T tR = c * oI - s * oR;
  const T tI = -(s * oI + c * oR);
  xkR = eR + tR;
  xkI = eI + tI;
  xmR = eR - tR;
  xmI = tI - eI;
}

template <class T>
[[gnu::always_inline]] inline void JoinBinsRotated(const T& xkR, const T& xkI, const T& xmR, const T& xmI, const T& c,
                                                   const T& s, T& zkSwapR, T& zkSwapI, T& zmSwapR, T& zmSwapI)
{
  const T feR = xkR + xmR;
  const T feI = xkI - xmI;
  const T gR = xkR - xmR;
  const T gI = xkI + xmI;
  const T foR = -(gR * s + gI * c);
  const T foI = gR * c - gI * s;
  zkSwapR = feI + foR;
  zkSwapI = feR - foI;
  zmSwapR = foR - feI;
  zmSwapI = feR + foI;
}

// Scalar helpers for the columns that pair with themselves and for the few columns left
// over by the vector loops. Column q of the last forward stage holds Z[q + s k], k = 0..3;
// its bins pair with those of column s - q: M - (q + s k) = (s - q) + s (3 - k).
[[gnu::always_inline]] inline void ColumnDft4(const double* xr, const double* xi, int at, int s, double (&yr)[4],
                                              double (&yi)[4])
{
  Dft4(xr[at], xi[at], xr[at + s], xi[at + s], xr[at + 2 * s], xi[at + 2 * s], xr[at + 3 * s], xi[at + 3 * s], yr[0],
       yi[0], yr[1], yi[1], yr[2], yi[2], yr[3], yi[3]);
}

// Column 0 pairs with itself: Z[s k] with Z[M - s k] = Z[s (4 - k)], and Z[M] is Z[0].
[[gnu::always_inline]] inline void ForwardLastColumnZero(int s, const double* yr, const double* yi,
                                                         const double* cosine, const double* sine, double* re,
                                                         double* im)
{
  const int n = 4 * s;
  double ar[4], ai[4];
  ColumnDft4(yr, yi, 0, s, ar, ai);
  re[0] = ar[0] + ai[0];
  im[0] = 0.0;
  re[n] = ar[0] - ai[0];
  im[n] = 0.0;
  SplitBins(ar[1], ai[1], ar[3], ai[3], cosine[s], sine[s], re[s], im[s], re[3 * s], im[3 * s]);
  double unusedR, unusedI;
  SplitBins(ar[2], ai[2], ar[2], ai[2], cosine[2 * s], sine[2 * s], re[2 * s], im[2 * s], unusedR, unusedI);
}

// Mirror bins n - bin - 3 .. n - bin, reversed so that lane j holds bin n - bin - j.
[[gnu::always_inline]] inline Lanes LoadMirror(const double* x, int n, int bin)
{
  return Reverse(Load(x + n - bin - 3));
}

// The spectrum the inverse starts from: bins re + i im, each times gain[k] when there are gains.
struct Bins
{
  const double* re;
  const double* im;
  const double* gain; // or null

  [[gnu::always_inline]] inline double Re(int k) const { return gain ? re[k] * gain[k] : re[k]; }
  [[gnu::always_inline]] inline double Im(int k) const { return gain ? im[k] * gain[k] : im[k]; }
  // Bins k .. k + 3.
  [[gnu::always_inline]] inline Lanes ReAt(int k) const { return gain ? Load(re + k) * Load(gain + k) : Load(re + k); }
  [[gnu::always_inline]] inline Lanes ImAt(int k) const { return gain ? Load(im + k) * Load(gain + k) : Load(im + k); }
  // Mirror bins n - k - 3 .. n - k, reversed so that lane j holds bin n - k - j.
  [[gnu::always_inline]] inline Lanes MirrorRe(int n, int k) const
  {
    return gain ? Reverse(Load(re + n - k - 3) * Load(gain + n - k - 3)) : LoadMirror(re, n, k);
  }
  [[gnu::always_inline]] inline Lanes MirrorIm(int n, int k) const
  {
    return gain ? Reverse(Load(im + n - k - 3) * Load(gain + n - k - 3)) : LoadMirror(im, n, k);
  }
};

[[gnu::always_inline]] inline void InverseFirstColumnZero(int s, const Bins& x, const double* cosine,
                                                          const double* sine, double* yr, double* yi)
{
  const int n = 4 * s;
  double zr[4], zi[4];
  // Bins 0 and M are real: Z[0] = (X[0] + X[M]) + i (X[0] - X[M]), stored swapped.
  zr[0] = x.Re(0) - x.Re(n);
  zi[0] = x.Re(0) + x.Re(n);
  double unusedR, unusedI;
  JoinBins(x.Re(s), x.Im(s), x.Re(3 * s), x.Im(3 * s), cosine[s], sine[s], zr[1], zi[1], zr[3], zi[3]);
  JoinBins(x.Re(2 * s), x.Im(2 * s), x.Re(2 * s), x.Im(2 * s), cosine[2 * s], sine[2 * s], zr[2], zi[2], unusedR,
           unusedI);
  double outR[4], outI[4];
  ColumnDft4(zr, zi, 0, 1, outR, outI);
  for (int r = 0; r < 4; ++r)
  {
    yr[s * r] = outR[r];
    yi[s * r] = outI[r];
  }
}

// Outputs 4p' + k (k = 0..3) of butterflies p' = p .. p + 3 from v0..v3 (one per k): a
// 4 x 4 transpose, then whole-vector stores. With laneOrder the butterflies sit in lanes p,
// p + 2, p + 1, p + 3, otherwise in order.
template <bool LaneOrder>
[[gnu::always_inline]] inline void StoreTransposed(double* out, const Lanes& v0, const Lanes& v1, const Lanes& v2,
                                                   const Lanes& v3)
{
  const Lanes lo01 = UnpackLow(v0, v1), hi01 = UnpackHigh(v0, v1);
  const Lanes lo23 = UnpackLow(v2, v3), hi23 = UnpackHigh(v2, v3);
  // Butterflies of lanes 0, 2 (lo) and 1, 3 (hi).
  Store(out, __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5));
  Store(out + (LaneOrder ? 4 : 8), __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7));
  Store(out + (LaneOrder ? 8 : 4), __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5));
  Store(out + 12, __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7));
}

// The inverse of StoreTransposed: inputs 4p' + k of butterflies p' = p .. p + 3 into
// v0..v3 (one per k), butterflies in lanes p, p + 2, p + 1, p + 3.
[[gnu::always_inline]] inline void LoadTransposed(const double* in, Lanes& v0, Lanes& v1, Lanes& v2, Lanes& v3)
{
  const Lanes a = LoadHalves(in, in + 4);
  const Lanes b = LoadHalves(in + 8, in + 12);
  const Lanes c = LoadHalves(in + 2, in + 6);
  const Lanes d = LoadHalves(in + 10, in + 14);
  v0 = UnpackLow(a, b);
  v1 = UnpackHigh(a, b);
  v2 = UnpackLow(c, d);
  v3 = UnpackHigh(c, d);
}

// Product of four values of a signal and of its window. Helpers rather than lambdas in the
// kernels: the undefined-behaviour sanitizer of some compilers misreads lambda captures
// inside functions built for another instruction set.
[[gnu::always_inline]] inline Lanes Windowed(const double* signal, const double* window, int at)
{
  return Load(signal + at) * Load(window + at);
}

// Bins bin .. bin + 3 and their mirrors n - bin - 3 .. n - bin, the latter in reverse.
[[gnu::always_inline]] inline void StoreBinPair(double* re, double* im, int n, int bin, const Lanes& xkR,
                                                const Lanes& xkI, const Lanes& xmR, const Lanes& xmI)
{
  Store(re + bin, xkR);
  Store(im + bin, xkI);
  Store(re + n - bin - 3, Reverse(xmR));
  Store(im + n - bin - 3, Reverse(xmI));
}

} // namespace

DRAVELUNE_VECTOR_KERNEL(void, ForwardFirst,
                        (int m, const double* __restrict x, double* __restrict yr, double* __restrict yi,
                         const double* __restrict twiddles),
                        (m, x, yr, yi, twiddles))
{
  const double* x0 = x;
  const double* x1 = x + 2 * m;
  const double* x2 = x + 4 * m;
  const double* x3 = x + 6 * m;
  for (int p = 0; p < m; p += 4)
  {
    // Complex points p .. p + 3 of each quarter, unpacked into lanes p, p + 2, p + 1, p + 3.
    const Lanes a0 = Load(x0 + 2 * p), a1 = Load(x0 + 2 * p + 4);
    const Lanes b0 = Load(x1 + 2 * p), b1 = Load(x1 + 2 * p + 4);
    const Lanes c0 = Load(x2 + 2 * p), c1 = Load(x2 + 2 * p + 4);
    const Lanes d0 = Load(x3 + 2 * p), d1 = Load(x3 + 2 * p + 4);
    Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    Dft4(UnpackLow(a0, a1), UnpackHigh(a0, a1), UnpackLow(b0, b1), UnpackHigh(b0, b1), UnpackLow(c0, c1),
         UnpackHigh(c0, c1), UnpackLow(d0, d1), UnpackHigh(d0, d1), y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
    Rotate(y1r, y1i, Load(twiddles + p), Load(twiddles + m + p));
    Rotate(y2r, y2i, Load(twiddles + 2 * m + p), Load(twiddles + 3 * m + p));
    Rotate(y3r, y3i, Load(twiddles + 4 * m + p), Load(twiddles + 5 * m + p));
    StoreTransposed<true>(yr + 4 * p, y0r, y1r, y2r, y3r);
    StoreTransposed<true>(yi + 4 * p, y0i, y1i, y2i, y3i);
  }
}

DRAVELUNE_VECTOR_KERNEL(void, ForwardFirstWindowed,
                        (int m, const double* __restrict even, const double* __restrict odd,
                         const double* __restrict windowEven, const double* __restrict windowOdd, double* __restrict yr,
                         double* __restrict yi, const double* __restrict twiddles),
                        (m, even, odd, windowEven, windowOdd, yr, yi, twiddles))
{
  for (int p = 0; p < m; p += 4)
  {
    Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    Dft4(Windowed(even, windowEven, p), Windowed(odd, windowOdd, p), Windowed(even, windowEven, p + m),
         Windowed(odd, windowOdd, p + m), Windowed(even, windowEven, p + 2 * m), Windowed(odd, windowOdd, p + 2 * m),
         Windowed(even, windowEven, p + 3 * m), Windowed(odd, windowOdd, p + 3 * m), y0r, y0i, y1r, y1i, y2r, y2i, y3r,
         y3i);
    Rotate(y1r, y1i, Load(twiddles + p), Load(twiddles + m + p));
    Rotate(y2r, y2i, Load(twiddles + 2 * m + p), Load(twiddles + 3 * m + p));
    Rotate(y3r, y3i, Load(twiddles + 4 * m + p), Load(twiddles + 5 * m + p));
    StoreTransposed<false>(yr + 4 * p, y0r, y1r, y2r, y3r);
    StoreTransposed<false>(yi + 4 * p, y0i, y1i, y2i, y3i);
  }
}

// ForwardMiddle for stride 4: one vector per butterfly, no inner loop.
DRAVELUNE_VECTOR_KERNEL(void, ForwardMiddle4,
                        (int m, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi, const double* __restrict twiddles),
                        (m, xr, xi, yr, yi, twiddles))
{
  const int quarter = 4 * m;
  for (int p = 0; p < m; ++p)
  {
    const double* inR = xr + 4 * p;
    const double* inI = xi + 4 * p;
    double* outR = yr + 16 * p;
    double* outI = yi + 16 * p;
    Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    Dft4(Load(inR), Load(inI), Load(inR + quarter), Load(inI + quarter), Load(inR + 2 * quarter),
         Load(inI + 2 * quarter), Load(inR + 3 * quarter), Load(inI + 3 * quarter), y0r, y0i, y1r, y1i, y2r, y2i, y3r,
         y3i);
    Rotate(y1r, y1i, twiddles[p], twiddles[m + p]);
    Rotate(y2r, y2i, twiddles[2 * m + p], twiddles[3 * m + p]);
    Rotate(y3r, y3i, twiddles[4 * m + p], twiddles[5 * m + p]);
    Store(outR, y0r);
    Store(outI, y0i);
    Store(outR + 4, y1r);
    Store(outI + 4, y1i);
    Store(outR + 8, y2r);
    Store(outI + 8, y2i);
    Store(outR + 12, y3r);
    Store(outI + 12, y3i);
  }
}

DRAVELUNE_VECTOR_KERNEL(void, ForwardMiddle,
                        (int m, int s, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi, const double* __restrict twiddles),
                        (m, s, xr, xi, yr, yi, twiddles))
{
  const int quarter = s * m;
  for (int p = 0; p < m; ++p)
  {
    const Lanes w1r = Broadcast(twiddles[p]), w1i = Broadcast(twiddles[m + p]);
    const Lanes w2r = Broadcast(twiddles[2 * m + p]), w2i = Broadcast(twiddles[3 * m + p]);
    const Lanes w3r = Broadcast(twiddles[4 * m + p]), w3i = Broadcast(twiddles[5 * m + p]);
    const double* inR = xr + s * p;
    const double* inI = xi + s * p;
    double* outR = yr + 4 * s * p;
    double* outI = yi + 4 * s * p;
    for (int q = 0; q < s; q += 4)
    {
      Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
      Dft4(Load(inR + q), Load(inI + q), Load(inR + q + quarter), Load(inI + q + quarter), Load(inR + q + 2 * quarter),
           Load(inI + q + 2 * quarter), Load(inR + q + 3 * quarter), Load(inI + q + 3 * quarter), y0r, y0i, y1r, y1i,
           y2r, y2i, y3r, y3i);
      Rotate(y1r, y1i, w1r, w1i);
      Rotate(y2r, y2i, w2r, w2i);
      Rotate(y3r, y3i, w3r, w3i);
      Store(outR + q, y0r);
      Store(outI + q, y0i);
      Store(outR + q + s, y1r);
      Store(outI + q + s, y1i);
      Store(outR + q + 2 * s, y2r);
      Store(outI + q + 2 * s, y2i);
      Store(outR + q + 3 * s, y3r);
      Store(outI + q + 3 * s, y3i);
    }
  }
}

// May run in place (yr == re, yi == im): each group of columns is read whole before any of
// its bins, which lie in the same columns, is written.
DRAVELUNE_VECTOR_KERNEL(void, ForwardLastReal,
                        (int s, const double* yr, const double* yi, const double* __restrict cosine,
                         const double* __restrict sine, double* re, double* im),
                        (s, yr, yi, cosine, sine, re, im))
{
  const int n = 4 * s;
  ForwardLastColumnZero(s, yr, yi, cosine, sine, re, im);
  // Columns q .. q + 3 with their pairs s - q - 3 .. s - q, the latter read in reverse. The
  // last group ends with the middle column s / 2, which pairs with itself: its bins are
  // written twice, both times right.
  for (int q = 1; q + 3 <= s / 2; q += 4)
  {
    const int q2 = s - q - 3;
    Lanes a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
    Dft4(Load(yr + q), Load(yi + q), Load(yr + q + s), Load(yi + q + s), Load(yr + q + 2 * s), Load(yi + q + 2 * s),
         Load(yr + q + 3 * s), Load(yi + q + 3 * s), a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i);
    Lanes b0r, b0i, b1r, b1i, b2r, b2i, b3r, b3i;
    Dft4(Load(yr + q2), Load(yi + q2), Load(yr + q2 + s), Load(yi + q2 + s), Load(yr + q2 + 2 * s),
         Load(yi + q2 + 2 * s), Load(yr + q2 + 3 * s), Load(yi + q2 + 3 * s), b0r, b0i, b1r, b1i, b2r, b2i, b3r, b3i);
    // Bin q + s k pairs with M - q - s k: output 3 - k of the pair columns, lanes reversed.
    const Lanes c0 = Load(cosine + q), s0 = Load(sine + q);
    const Lanes c1 = Load(cosine + q + s), s1 = Load(sine + q + s);
    Lanes xkR, xkI, xmR, xmI;
    SplitBins(a0r, a0i, Reverse(b3r), Reverse(b3i), c0, s0, xkR, xkI, xmR, xmI);
    StoreBinPair(re, im, n, q, xkR, xkI, xmR, xmI);
    SplitBins(a1r, a1i, Reverse(b2r), Reverse(b2i), c1, s1, xkR, xkI, xmR, xmI);
    StoreBinPair(re, im, n, q + s, xkR, xkI, xmR, xmI);
    SplitBinsRotated(a2r, a2i, Reverse(b1r), Reverse(b1i), c0, s0, xkR, xkI, xmR, xmI);
    StoreBinPair(re, im, n, q + 2 * s, xkR, xkI, xmR, xmI);
    SplitBinsRotated(a3r, a3i, Reverse(b0r), Reverse(b0i), c1, s1, xkR, xkI, xmR, xmI);
    StoreBinPair(re, im, n, q + 3 * s, xkR, xkI, xmR, xmI);
  }
}

namespace
{
[[gnu::always_inline]] inline void InverseFirstJoinBody(int s, const Bins& x, const double* __restrict cosine,
                                                        const double* __restrict sine, double* __restrict yr,
                                                        double* __restrict yi)
{
  const int n = 4 * s;
  InverseFirstColumnZero(s, x, cosine, sine, yr, yi);
  // As in ForwardLastReal: the middle column s / 2 comes last and is written twice.
  for (int q = 1; q + 3 <= s / 2; q += 4)
  {
    const int q2 = s - q - 3;
    // Input k of columns q .. q + 3 and input 3 - k of the reversed pair columns.
    const Lanes c0 = Load(cosine + q), s0 = Load(sine + q);
    const Lanes c1 = Load(cosine + q + s), s1 = Load(sine + q + s);
    Lanes a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
    Lanes b0r, b0i, b1r, b1i, b2r, b2i, b3r, b3i;
    JoinBins(x.ReAt(q), x.ImAt(q), x.MirrorRe(n, q), x.MirrorIm(n, q), c0, s0, a0r, a0i, b3r, b3i);
    JoinBins(x.ReAt(q + s), x.ImAt(q + s), x.MirrorRe(n, q + s), x.MirrorIm(n, q + s), c1, s1, a1r, a1i, b2r, b2i);
    JoinBinsRotated(x.ReAt(q + 2 * s), x.ImAt(q + 2 * s), x.MirrorRe(n, q + 2 * s), x.MirrorIm(n, q + 2 * s), c0, s0,
                    a2r, a2i, b1r, b1i);
    JoinBinsRotated(x.ReAt(q + 3 * s), x.ImAt(q + 3 * s), x.MirrorRe(n, q + 3 * s), x.MirrorIm(n, q + 3 * s), c1, s1,
                    a3r, a3i, b0r, b0i);
    Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    Dft4(a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
    Store(yr + q, y0r);
    Store(yi + q, y0i);
    Store(yr + q + s, y1r);
    Store(yi + q + s, y1i);
    Store(yr + q + 2 * s, y2r);
    Store(yi + q + 2 * s, y2i);
    Store(yr + q + 3 * s, y3r);
    Store(yi + q + 3 * s, y3i);
    Dft4(b0r, b0i, b1r, b1i, b2r, b2i, b3r, b3i, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
    Store(yr + q2, Reverse(y0r));
    Store(yi + q2, Reverse(y0i));
    Store(yr + q2 + s, Reverse(y1r));
    Store(yi + q2 + s, Reverse(y1i));
    Store(yr + q2 + 2 * s, Reverse(y2r));
    Store(yi + q2 + 2 * s, Reverse(y2i));
    Store(yr + q2 + 3 * s, Reverse(y3r));
    Store(yi + q2 + 3 * s, Reverse(y3i));
  }
}
} // namespace

DRAVELUNE_VECTOR_KERNEL(void, InverseFirstJoin,
                        (int s, const double* __restrict re, const double* __restrict im,
                         const double* __restrict cosine, const double* __restrict sine, double* __restrict yr,
                         double* __restrict yi),
                        (s, re, im, cosine, sine, yr, yi))
{
  InverseFirstJoinBody(s, Bins{re, im, nullptr}, cosine, sine, yr, yi);
}

DRAVELUNE_VECTOR_KERNEL(void, InverseFirstJoinWithGains,
                        (int s, const double* __restrict re, const double* __restrict im, const double* __restrict gain,
                         const double* __restrict cosine, const double* __restrict sine, double* __restrict yr,
                         double* __restrict yi),
                        (s, re, im, gain, cosine, sine, yr, yi))
{
  InverseFirstJoinBody(s, Bins{re, im, gain}, cosine, sine, yr, yi);
}

// InverseMiddle for stride 4.
DRAVELUNE_VECTOR_KERNEL(void, InverseMiddle4,
                        (int m, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi, const double* __restrict twiddles),
                        (m, xr, xi, yr, yi, twiddles))
{
  const int quarter = 4 * m;
  for (int p = 0; p < m; ++p)
  {
    const double* inR = xr + 16 * p;
    const double* inI = xi + 16 * p;
    double* outR = yr + 4 * p;
    double* outI = yi + 4 * p;
    Lanes br = Load(inR + 4), bi = Load(inI + 4);
    Lanes cr = Load(inR + 8), ci = Load(inI + 8);
    Lanes dr = Load(inR + 12), di = Load(inI + 12);
    Rotate(br, bi, twiddles[p], twiddles[m + p]);
    Rotate(cr, ci, twiddles[2 * m + p], twiddles[3 * m + p]);
    Rotate(dr, di, twiddles[4 * m + p], twiddles[5 * m + p]);
    Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    Dft4(Load(inR), Load(inI), br, bi, cr, ci, dr, di, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
    Store(outR, y0r);
    Store(outI, y0i);
    Store(outR + quarter, y1r);
    Store(outI + quarter, y1i);
    Store(outR + 2 * quarter, y2r);
    Store(outI + 2 * quarter, y2i);
    Store(outR + 3 * quarter, y3r);
    Store(outI + 3 * quarter, y3i);
  }
}

DRAVELUNE_VECTOR_KERNEL(void, InverseMiddle,
                        (int m, int s, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                         double* __restrict yi, const double* __restrict twiddles),
                        (m, s, xr, xi, yr, yi, twiddles))
{
  const int quarter = s * m;
  for (int p = 0; p < m; ++p)
  {
    const Lanes w1r = Broadcast(twiddles[p]), w1i = Broadcast(twiddles[m + p]);
    const Lanes w2r = Broadcast(twiddles[2 * m + p]), w2i = Broadcast(twiddles[3 * m + p]);
    const Lanes w3r = Broadcast(twiddles[4 * m + p]), w3i = Broadcast(twiddles[5 * m + p]);
    const double* inR = xr + 4 * s * p;
    const double* inI = xi + 4 * s * p;
    double* outR = yr + s * p;
    double* outI = yi + s * p;
    for (int q = 0; q < s; q += 4)
    {
      Lanes br = Load(inR + q + s), bi = Load(inI + q + s);
      Lanes cr = Load(inR + q + 2 * s), ci = Load(inI + q + 2 * s);
      Lanes dr = Load(inR + q + 3 * s), di = Load(inI + q + 3 * s);
      Rotate(br, bi, w1r, w1i);
      Rotate(cr, ci, w2r, w2i);
      Rotate(dr, di, w3r, w3i);
      Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
      Dft4(Load(inR + q), Load(inI + q), br, bi, cr, ci, dr, di, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
      Store(outR + q, y0r);
      Store(outI + q, y0i);
      Store(outR + q + quarter, y1r);
      Store(outI + q + quarter, y1i);
      Store(outR + q + 2 * quarter, y2r);
      Store(outI + q + 2 * quarter, y2i);
      Store(outR + q + 3 * quarter, y3r);
      Store(outI + q + 3 * quarter, y3i);
    }
  }
}

namespace
{
// Where InverseLastRealBody puts eight consecutive samples j .. j + 7 (lanes p, p + 2, p + 1,
// p + 3 of zr and zi unpack into samples in order): written scaled, or multiplied by the
// window and added into a ring.
struct WriteScaled
{
  double* x;
  double scale;
  [[gnu::always_inline]] inline void Put(int j, const Lanes& zr, const Lanes& zi) const
  {
    const Lanes r = zr * scale;
    const Lanes i = zi * scale;
    Store(x + j, UnpackLow(r, i));
    Store(x + j + 4, UnpackHigh(r, i));
  }
};

struct AddWindowedIntoRing
{
  const double* window;
  double* ring;
  int start;
  int mask;
  [[gnu::always_inline]] inline void Put(int j, const Lanes& zr, const Lanes& zi) const
  {
    double* at = ring + ((start + j) & mask);
    Store(at, Load(at) + UnpackLow(zr, zi) * Load(window + j));
    Store(at + 4, Load(at + 4) + UnpackHigh(zr, zi) * Load(window + j + 4));
  }
};

template <class Sink>
[[gnu::always_inline]] inline void InverseLastRealBody(int m, const double* __restrict xr, const double* __restrict xi,
                                                       const double* __restrict twiddles, const Sink& sink)
{
  for (int p = 0; p < m; p += 4)
  {
    Lanes v0r, v1r, v2r, v3r, v0i, v1i, v2i, v3i;
    LoadTransposed(xr + 4 * p, v0r, v1r, v2r, v3r);
    LoadTransposed(xi + 4 * p, v0i, v1i, v2i, v3i);
    Rotate(v1r, v1i, Load(twiddles + p), Load(twiddles + m + p));
    Rotate(v2r, v2i, Load(twiddles + 2 * m + p), Load(twiddles + 3 * m + p));
    Rotate(v3r, v3i, Load(twiddles + 4 * m + p), Load(twiddles + 5 * m + p));
    Lanes y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
    Dft4(v0r, v0i, v1r, v1i, v2r, v2i, v3r, v3i, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
    // Swapped back: the real part of z is y's imaginary part.
    sink.Put(2 * p, y0i, y0r);
    sink.Put(2 * m + 2 * p, y1i, y1r);
    sink.Put(4 * m + 2 * p, y2i, y2r);
    sink.Put(6 * m + 2 * p, y3i, y3r);
  }
}
} // namespace

DRAVELUNE_VECTOR_KERNEL(void, InverseLastReal,
                        (int m, const double* __restrict xr, const double* __restrict xi,
                         const double* __restrict twiddles, double scale, double* __restrict x),
                        (m, xr, xi, twiddles, scale, x))
{
  InverseLastRealBody(m, xr, xi, twiddles, WriteScaled{x, scale});
}

DRAVELUNE_VECTOR_KERNEL(void, InverseLastRealAddWindowed,
                        (int m, const double* __restrict xr, const double* __restrict xi,
                         const double* __restrict twiddles, const double* __restrict window, double* __restrict ring,
                         int start),
                        (m, xr, xi, twiddles, window, ring, start))
{
  InverseLastRealBody(m, xr, xi, twiddles, AddWindowedIntoRing{window, ring, start, 2 * 4 * m - 1});
}

} // namespace fft_kernels
