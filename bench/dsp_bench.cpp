// Benchmarks of the dsp building blocks: the transforms, one engine frame, and
// FFTW's time for the same transform work as a floor to compare against.
#include "dsp/DelayLine.h"
#include "dsp/DetectorBandFilter.h"
#include "dsp/DuckerBank.h"
#include "dsp/Fft.h"
#include "dsp/SpectralDucker.h"

#include "TestSignals.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{

std::vector<double> NoiseBlock(std::size_t n, double amplitude, std::uint64_t seed)
{
  return Noise(seed).Block(n, amplitude);
}

std::vector<std::complex<double>> ComplexNoise(std::size_t n)
{
  const auto re = NoiseBlock(n, 1.0, 1);
  const auto im = NoiseBlock(n, 1.0, 2);
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = {re[i], im[i]};
  return x;
}

void BM_ComputeFft(benchmark::State& state)
{
  auto data = ComplexNoise(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
  {
    ComputeFft(data, false);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComputeFft)->Arg(2048)->Arg(8192);

void BM_FastFftComplex(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  FastFft fft(n);
  const auto x = ComplexNoise(static_cast<std::size_t>(n));
  std::vector<double> re(x.size()), im(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
  {
    re[i] = x[i].real();
    im[i] = x[i].imag();
  }
  for (auto _ : state)
  {
    fft.TransformSplit(re.data(), im.data(), re.data(), im.data(), false);
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FastFftComplex)->Arg(2048)->Arg(8192);

// The transform work of one active engine frame: two real forwards (paired)
// and one real inverse.
void BM_FastFftEngineWork(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  FastFft fft(n);
  const auto a = NoiseBlock(static_cast<std::size_t>(n), 1.0, 3);
  const auto b = NoiseBlock(static_cast<std::size_t>(n), 1.0, 4);
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  std::vector<double> aRe(half), aIm(half), bRe(half), bIm(half), out(static_cast<std::size_t>(n));
  for (auto _ : state)
  {
    fft.ForwardRealPair(a.data(), b.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data());
    fft.InverseReal(aRe.data(), aIm.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FastFftEngineWork)->Arg(2048)->Arg(8192);

// The same work with each real forward transform done on its own (half-size
// complex transforms that stay in the first-level cache).
void BM_FastFftEngineWorkSeparate(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  FastFft fft(n);
  const auto a = NoiseBlock(static_cast<std::size_t>(n), 1.0, 3);
  const auto b = NoiseBlock(static_cast<std::size_t>(n), 1.0, 4);
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  std::vector<double> aRe(half), aIm(half), bRe(half), bIm(half), out(static_cast<std::size_t>(n));
  for (auto _ : state)
  {
    fft.ForwardReal(a.data(), aRe.data(), aIm.data());
    fft.ForwardReal(b.data(), bRe.data(), bIm.data());
    fft.InverseReal(aRe.data(), aIm.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FastFftEngineWorkSeparate)->Arg(2048)->Arg(8192);

// FFTW floor: three 2048-point real transforms (two forward, one inverse) per
// engine frame, with measured plans.
void BM_FftwEngineFloor(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  double* in = fftw_alloc_real(static_cast<std::size_t>(n));
  double* in2 = fftw_alloc_real(static_cast<std::size_t>(n));
  double* out = fftw_alloc_real(static_cast<std::size_t>(n));
  fftw_complex* spectrum = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
  fftw_complex* spectrum2 = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
  fftw_plan forward = fftw_plan_dft_r2c_1d(n, in, spectrum, FFTW_MEASURE);
  fftw_plan forward2 = fftw_plan_dft_r2c_1d(n, in2, spectrum2, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, out, FFTW_MEASURE);
  const auto a = NoiseBlock(static_cast<std::size_t>(n), 1.0, 5);
  for (int i = 0; i < n; ++i)
  {
    in[i] = a[static_cast<std::size_t>(i)];
    in2[i] = a[static_cast<std::size_t>(n - 1 - i)];
  }
  for (auto _ : state)
  {
    fftw_execute(forward);
    fftw_execute(forward2);
    fftw_execute(inverse); // c2r destroys its input; timing is unaffected
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(forward2);
  fftw_destroy_plan(inverse);
  fftw_free(in);
  fftw_free(in2);
  fftw_free(out);
  fftw_free(spectrum);
  fftw_free(spectrum2);
}
BENCHMARK(BM_FftwEngineFloor)->Arg(2048);

// One engine frame on noise whose key sits at the main signal's level, so most
// bins fall between the law's clamps (its costliest case). Arg 0: block size,
// arg 1: gain law active, arg 2: reference path.
void BM_EngineFrame(benchmark::State& state)
{
  const int block = static_cast<int>(state.range(0));
  const bool active = state.range(1) != 0;
  const auto path = state.range(2) != 0 ? DuckerPath::Reference : DuckerPath::Fast;
  const std::size_t length = 1 << 16;
  const auto main = NoiseBlock(length, 0.3, 6);
  const auto key = NoiseBlock(length, 0.3, 7);
  std::vector<double> out(static_cast<std::size_t>(block));
  SpectralDucker engine;
  engine.Prepare(SpectralDucker::kFrameSize, SpectralDucker::kNumBins, path);
  const auto coefficients = ComputeEngineTimeCoefficients(8.0, 90.0, block, 48000.0);
  const int width = FrequencySmoothingWidth(30.0);
  std::size_t pos = 0;
  for (auto _ : state)
  {
    if (pos + static_cast<std::size_t>(block) > length)
      pos = 0;
    engine.ProcessFrame(main.data() + pos, key.data() + pos, out.data(), block, active, 1.0, 24.0, width,
                        coefficients.attack, coefficients.release);
    pos += static_cast<std::size_t>(block);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EngineFrame)
    ->ArgNames({"block", "active", "reference"})
    ->Args({128, 1, 0})
    ->Args({128, 0, 0})
    ->Args({32, 1, 0})
    ->Args({128, 1, 1});

} // namespace

namespace
{

// The dsp work of one stereo plug-in block at 48 kHz with a sidechain: eight
// delay lines and four band filters per sample, mid/side, both engines
// ducking, and the per-bin gain reduction for the display. Not the plug-in's
// RenderBlock (no framework, meters or display feed): an estimate of its floor.
// Reports the real-time factor (block duration / processing time).
void BM_DuckerBlockWork(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const double sampleRate = 48000.0;
  const int c = 240;
  const auto layout = ComputeDelayLayout(c, n, c);
  DuckerBank bank;
  bank.ResizeBuffers(n);
  for (auto& engine : bank.engines)
    engine.Prepare(SpectralDucker::kFrameSize, SpectralDucker::kNumBins);
  DelayLine lookahead[2], dry[2], listen[2], sidechain[2];
  for (int ch = 0; ch < 2; ++ch)
  {
    lookahead[ch].Prime(layout.lookaheadLength);
    dry[ch].Prime(layout.dryLength);
    listen[ch].Prime(layout.listenLength);
    sidechain[ch].Prime(layout.sidechainLength);
  }
  double states[16] = {};
  double grBins[2][1025] = {};
  const std::size_t length = 1 << 16;
  const auto left = NoiseBlock(length, 0.3, 8);
  const auto right = NoiseBlock(length, 0.3, 9);
  const auto key = NoiseBlock(length, 0.3, 10);
  const auto coefficients = ComputeEngineTimeCoefficients(8.0, 90.0, n, sampleRate);
  const int width = FrequencySmoothingWidth(30.0);
  const DetectorBandFilter filter(20.0, 20000.0, sampleRate);
  std::size_t pos = 0;
  for (auto _ : state)
  {
    if (pos + static_cast<std::size_t>(n) > length)
      pos = 0;
    const double* in[2] = {left.data() + pos, right.data() + pos};
    const double* sc = key.data() + pos;
    // Each line and filter over the whole block: the same results as the
    // per-sample interleaving, since every line carries one signal.
    for (int ch = 0; ch < 2; ++ch)
    {
      lookahead[ch].ProcessBlock(in[ch], bank.lookaheadMain[ch].data(), n, layout.lookaheadDelay);
      dry[ch].ProcessBlock(bank.lookaheadMain[ch].data(), bank.dry[ch].data(), n, layout.dryDelay);
    }
    sidechain[0].ProcessBlock(sc, bank.wet[0].data(), n, layout.sidechainDelay);
    sidechain[1].ProcessBlock(sc, bank.wet[1].data(), n, layout.sidechainDelay);
    for (int i = 0; i < n; ++i)
    {
      const auto at = static_cast<std::size_t>(i);
      bank.detectorIn[0][at] = 0.5 * (bank.wet[0][at] + bank.wet[1][at]);
      const double l = bank.lookaheadMain[0][at];
      const double r = bank.lookaheadMain[1][at];
      bank.midSideIn[0][at] = 0.5 * (l + r);
      bank.midSideIn[1][at] = 0.5 * (l - r);
    }
    filter.ProcessBlock(states + 8, sc, bank.wet[0].data(), n);
    filter.ProcessBlock(states + 12, sc, bank.wet[1].data(), n);
    listen[0].ProcessBlock(bank.wet[0].data(), bank.listen[0].data(), n, layout.listenDelay);
    listen[1].ProcessBlock(bank.wet[1].data(), bank.listen[1].data(), n, layout.listenDelay);
    filter.ProcessBlock(states, bank.detectorIn[0].data(), bank.detector[0].data(), n);
    filter.ProcessBlock(states + 4, bank.detectorIn[0].data(), bank.detector[1].data(), n);
    for (int e = 0; e < 2; ++e)
      bank.engines[e].ProcessFrame(bank.midSideIn[e].data(), bank.detector[0].data(), bank.midSideOut[e].data(), n,
                                   true, 1.0, 24.0, width, coefficients.attack, coefficients.release);
    for (int e = 0; e < 2; ++e)
      GainReductionDbBins(bank.engines[e].gain, grBins[e], 1025);
    for (int i = 0; i < n; ++i)
    {
      const double mid = bank.midSideOut[0][static_cast<std::size_t>(i)];
      const double side = bank.midSideOut[1][static_cast<std::size_t>(i)];
      bank.wet[0][static_cast<std::size_t>(i)] = mid + side;
      bank.wet[1][static_cast<std::size_t>(i)] = mid - side;
    }
    pos += static_cast<std::size_t>(n);
    benchmark::DoNotOptimize(bank.wet[0].data());
    benchmark::DoNotOptimize(&grBins[0][0]);
  }
  const double blockSeconds = n / sampleRate;
  state.counters["RTF"] =
      benchmark::Counter(blockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DuckerBlockWork)->ArgName("block")->Arg(128)->Arg(32);

void BM_GainReductionDbBins(benchmark::State& state)
{
  std::vector<double> gain(1025);
  const auto noise = NoiseBlock(1025, 0.45, 11);
  for (std::size_t k = 0; k < gain.size(); ++k)
    gain[k] = 0.5 + noise[k]; // mostly reduced
  double out[1025];
  for (auto _ : state)
  {
    GainReductionDbBins(gain, out, 1025);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GainReductionDbBins);

} // namespace
