// Benchmarks of the dsp building blocks: the transforms, one engine frame, and
// FFTW's time for the same transform work as a floor to compare against.
#include "dsp/DelayLine.h"
#include "dsp/DetectorBandFilter.h"
#include "dsp/DisplayAnalyser.h"
#include "dsp/DuckerBank.h"
#include "dsp/DuckerKernels.h"
#include "dsp/Fft.h"
#include "dsp/SpectralDucker.h"

#include "FftwFloor.h"
#include "TestSignals.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

// Fixed seeds give every run of a benchmark the same input, and the different seeds used below
// keep paired inputs (main and key, a and b) from being the same block.
std::vector<double> NoiseBlock(std::size_t n, double amplitude, std::uint64_t seed)
{
  return Noise(seed).Block(n, amplitude);
}

std::vector<std::complex<double>> ComplexNoise(std::size_t n)
{
  // Real and imaginary parts come from different seeds (1 and 2), so the two halves of each
  // complex sample are not equal.
  const auto re = NoiseBlock(n, 1.0, 1);
  const auto im = NoiseBlock(n, 1.0, 2);
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = {re[i], im[i]};
  return x;
}

// The transform runs in place, so from the second iteration on it transforms the previous
// iteration's output rather than the original noise.
void BM_ComputeFft(benchmark::State& state)
{
  auto data = ComplexNoise(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
  {
    ComputeFft(data, false);
    // DoNotOptimize and ClobberMemory keep the compiler from treating the in-place stores as dead
    // and dropping the transform.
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
    // Input and output pointers are the same split arrays, so this is an in-place transform whose
    // output becomes the next iteration's input.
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
  // A real transform of n points yields n/2 + 1 bins, e.g. 1025 for 2048.
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  std::vector<double> aRe(half), aIm(half), bRe(half), bIm(half), out(static_cast<std::size_t>(n));
  for (auto _ : state)
  {
    // The paired call fills both spectra at once; only a's spectrum is then inverted, giving the
    // two forwards and one inverse of an engine frame.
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
  // Plans are made with FFTW_MEASURE before the inputs are filled, because measuring overwrites
  // the arrays; filling first would leave the timed transforms running on planner data.
  fftw_plan forward = fftw_plan_dft_r2c_1d(n, in, spectrum, FFTW_MEASURE);
  fftw_plan forward2 = fftw_plan_dft_r2c_1d(n, in2, spectrum2, FFTW_MEASURE);
  // The inverse plan reads `spectrum`, the first forward's output, so each iteration inverts what
  // the first forward just produced.
  fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, out, FFTW_MEASURE);
  const auto a = NoiseBlock(static_cast<std::size_t>(n), 1.0, 5);
  for (int i = 0; i < n; ++i)
  {
    in[i] = a[static_cast<std::size_t>(i)];
    // The second input is the same noise reversed, so the two forwards see different data without
    // drawing a second block.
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
  // Plans are destroyed before the arrays they were planned on are freed.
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
  // 65536 samples of main and key, walked through one block at a time and restarted when
  // exhausted.
  const std::size_t length = 1 << 16;
  const auto main = NoiseBlock(length, 0.3, 6);
  const auto key = NoiseBlock(length, 0.3, 7);
  std::vector<double> out(static_cast<std::size_t>(block));
  SpectralDucker engine;
  engine.Prepare(SpectralDucker::kFrameSize, SpectralDucker::kNumBins, path);
  // The attack and release coefficients are computed for this block size, so they match the hop
  // the loop feeds each frame.
  const auto coefficients = ComputeEngineTimeCoefficients(8.0, 90.0, block, 48000.0);
  const int width = FrequencySmoothingWidth(30.0);
  std::size_t pos = 0;
  for (auto _ : state)
  {
    // The walk restarts at 0 only when the next block would overrun; 65536 is a multiple of both
    // 128 and 32, so the wrap happens after exactly 512 or 2048 blocks.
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
// delay lines and three band filters per sample, mid/side, both engines
// ducking on one detector transform, and the gains handed to the display. Not
// the plug-in's RenderBlock (no framework, meters or display analyser): an
// estimate of its floor.
// Reports the real-time factor (block duration / processing time).
void BM_DuckerBlockWork(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const double sampleRate = 48000.0;
  const int c = 240;
  const auto layout = ComputeDelayLayout(c, n, c);
  DuckerBank bank;
  bank.ResizeBuffers(n);
  // Unlike BM_EngineFrame, Prepare is called here without a path argument.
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
  // Each filter call below gets its own slice of this state array, starting at slots 0, 8 and 12,
  // so the three filtered signals never share filter history.
  double states[16] = {};
  // The per-iteration memcpy copies 1025 doubles from each engine's gain vector, so those vectors
  // must hold at least that many.
  double gains[2][1025] = {};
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
      // The dry line reads the look-ahead line's output, so the dry signal carries both delays in
      // series.
      lookahead[ch].ProcessBlock(in[ch], bank.lookaheadMain[ch].data(), n, layout.lookaheadDelay);
      dry[ch].ProcessBlock(bank.lookaheadMain[ch].data(), bank.dry[ch].data(), n, layout.dryDelay);
    }
    // Both sidechain lines get the same mono key and the same delay, so their average in
    // detectorIn equals either line's output.
    sidechain[0].ProcessBlock(sc, bank.wet[0].data(), n, layout.sidechainDelay);
    sidechain[1].ProcessBlock(sc, bank.wet[1].data(), n, layout.sidechainDelay);
    for (int i = 0; i < n; ++i)
    {
      const auto at = static_cast<std::size_t>(i);
      // Mid and side are halved sums and differences; the loop after ProcessFrames recovers left
      // and right as mid + side and mid - side (e.g. l = 0.4, r = 0.2 gives mid 0.3, side 0.1, and
      // back 0.4, 0.2).
      bank.detectorIn[0][at] = 0.5 * (bank.wet[0][at] + bank.wet[1][at]);
      const double l = bank.lookaheadMain[0][at];
      const double r = bank.lookaheadMain[1][at];
      bank.midSideIn[0][at] = 0.5 * (l + r);
      bank.midSideIn[1][at] = 0.5 * (l - r);
    }
    // These filters overwrite wet, so detectorIn must already have been built from the delayed key
    // above; swapping the order would feed the detector the filtered key instead.
    filter.ProcessBlock(states + 8, sc, bank.wet[0].data(), n);
    filter.ProcessBlock(states + 12, sc, bank.wet[1].data(), n);
    listen[0].ProcessBlock(bank.wet[0].data(), bank.listen[0].data(), n, layout.listenDelay);
    listen[1].ProcessBlock(bank.wet[1].data(), bank.listen[1].data(), n, layout.listenDelay);
    // The detector filter uses its own state at slot 0 and feeds the one detector signal shared by
    // both engines.
    filter.ProcessBlock(states, bank.detectorIn[0].data(), bank.detector[0].data(), n);
    const double* mains[2] = {bank.midSideIn[0].data(), bank.midSideIn[1].data()};
    double* outs[2] = {bank.midSideOut[0].data(), bank.midSideOut[1].data()};
    const double amounts[2] = {1.0, 1.0};
    // Mid and side go through their own engines, both keyed by the single detector buffer, with
    // the time coefficients computed for this block size.
    bank.ProcessFrames(mains, bank.detector[0].data(), outs, n, true, amounts, 24.0, width, coefficients.attack,
                       coefficients.release);
    for (int e = 0; e < 2; ++e)
      std::memcpy(gains[e], bank.engines[e].gain.data(), sizeof gains[e]);
    for (int i = 0; i < n; ++i)
    {
      const double mid = bank.midSideOut[0][static_cast<std::size_t>(i)];
      const double side = bank.midSideOut[1][static_cast<std::size_t>(i)];
      // wet is overwritten a third time, now with the decoded left and right outputs.
      bank.wet[0][static_cast<std::size_t>(i)] = mid + side;
      bank.wet[1][static_cast<std::size_t>(i)] = mid - side;
    }
    pos += static_cast<std::size_t>(n);
    benchmark::DoNotOptimize(bank.wet[0].data());
    benchmark::DoNotOptimize(&gains[0][0]);
  }
  const double blockSeconds = n / sampleRate;
  // With kIsRate the counter is divided by the elapsed time, so RTF is seconds of audio per second
  // of processing; a block of 128 counts as 128 / 48000 ≈ 2.67 ms of audio.
  state.counters["RTF"] =
      benchmark::Counter(blockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DuckerBlockWork)->ArgName("block")->Arg(128)->Arg(32);

// The display's gain-to-dB conversion, now done on the UI thread when it builds the chart.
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

namespace
{
using Clock = std::chrono::steady_clock;
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Our transforms against FFTW's, one transform kind per benchmark, timed alternately in
// batches of 16 so that both see the same load. Time: ours; "fftw_us" FFTW's; "x_fftw" the
// ratio. Arg: 0 real forward 2048, 1 real inverse 2048, 2 the display's two real forward
// 8192-point transforms.
void BM_TransformVsFftw(benchmark::State& state)
{
  const int kind = static_cast<int>(state.range(0));
  // Kind 2 switches to 8192 points; kinds 0 and 1 use 2048.
  const int n = kind == 2 ? 8192 : 2048;
  const auto half = static_cast<std::size_t>(n / 2 + 1);
  FastFft fft(n);
  // Two forward plans and one inverse plan; only RunForward and RunInverse are called here, never
  // Run.
  FftwRealTransforms fftw(n, 2, 1);
  const auto a = NoiseBlock(static_cast<std::size_t>(n), 1.0, 21);
  const auto b = NoiseBlock(static_cast<std::size_t>(n), 1.0, 22);
  std::vector<double> aRe(half), aIm(half), bRe(half), bIm(half), out(static_cast<std::size_t>(n));
  // One forward before timing gives kind 1 a real spectrum in aRe/aIm to invert; kind 0 writes
  // into the b arrays so that spectrum stays intact.
  fft.ForwardReal(a.data(), aRe.data(), aIm.data());
  constexpr int kBatch = 16;
  double ours = 0.0, theirs = 0.0;
  for (auto _ : state)
  {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i)
    {
      // kind does not change within a run, so both batches take the same branch every time.
      if (kind == 0)
        fft.ForwardReal(a.data(), bRe.data(), bIm.data());
      else if (kind == 1)
        fft.InverseReal(aRe.data(), aIm.data(), out.data());
      else
        fft.ForwardRealPair(a.data(), b.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data());
      // Forcing memory after each transform keeps the compiler from merging or dropping the
      // repeated calls within a batch.
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i)
    {
      if (kind == 0)
        fftw.RunForward(0);
      else if (kind == 1)
        fftw.RunInverse(0);
      else
      {
        fftw.RunForward(0);
        fftw.RunForward(1);
      }
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    // The reported time is per transform: a batch of 16 taking 320 µs reports 20 µs.
    state.SetIterationTime(Micros(t1 - t0) * 1e-6 / kBatch);
    ours += Micros(t1 - t0);
    theirs += Micros(t2 - t1);
  }
  // fftw_us is FFTW's mean per transform over all batches; x_fftw is total ours over total FFTW,
  // so above 1 means ours is slower.
  state.counters["fftw_us"] = theirs / (kBatch * static_cast<double>(state.iterations()));
  state.counters["x_fftw"] = ours / theirs;
}
BENCHMARK(BM_TransformVsFftw)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Where one block's time goes: both engines ducking at block 128 (arg 1: dense noise main
// and key, the law's costliest case; arg 0: the tones of BM_RenderBlock), with the display
// fed as while the editor is open. The
// engines' steps are run here one stage at a time with the dsp library's own kernels, in
// the order DuckerBank::ProcessFrames runs them, and each stage is timed in place:
//   framing    the rings and the overlap-add with its read-out;
//   transforms every forward (the shared detector's and each engine's main frame, with the
//              window applied inside) and inverse 2048-point transform;
//   per_bin    gain law, smoothing across frequency and over time, the largest reduction;
//   display    the audio thread's share of the display (the gains handed over, the analyser).
struct StageRig
{
  static constexpr int kN = SpectralDucker::kFrameSize;
  static constexpr int kBins = SpectralDucker::kNumBins;
  static constexpr int kHalf = kN / 2;

  struct Engine
  {
    // Each ring half is kN long, twice kHalf, because Push writes every sample twice, kHalf apart,
    // so a frame can be read contiguously from any start.
    std::vector<double> mainEven = std::vector<double>(kN, 0.0), mainOdd = std::vector<double>(kN, 0.0);
    std::vector<double> olaSum = std::vector<double>(kN + 8, 0.0);
    std::vector<double> olaWeight = std::vector<double>(kN, 0.0);
    std::vector<double> mainRe = std::vector<double>(kBins), mainIm = std::vector<double>(kBins);
    std::vector<double> raw = std::vector<double>(kBins);
    std::vector<double> smoothed = std::vector<double>(kBins);
    // Room for width padding values on each side of the kBins gains, plus one; PerBin's padding
    // writes stay inside only while width ≤ kMaxWidth.
    std::vector<double> padded = std::vector<double>(kBins + 1 + 2 * SpectralDucker::kMaxWidth);
    std::vector<double> boxPrefix = std::vector<double>(kBins + SpectralDucker::kMaxWidth + 1);
    std::vector<double> inverseWeightSums = std::vector<double>(kBins);
    std::vector<double> lawWork = std::vector<double>(ducker_kernels::GainLawWorkSize(kBins));
    std::vector<double> gain = std::vector<double>(kBins, 1.0);
    // Both positions start at 0 and advance by the same n modulo kN in FramingOut, so they stay
    // equal.
    int readPos = 0, writePos = 0;
    double maxGrDb = 0.0;
  };

  Engine engines[2];
  FastFft fft = FastFft(kN); // both engines' transforms, as DuckerBank shares them
  std::vector<double> keyEven = std::vector<double>(kN, 0.0), keyOdd = std::vector<double>(kN, 0.0);
  std::vector<double> keyRe = std::vector<double>(kBins), keyIm = std::vector<double>(kBins);
  int ringPos = 0;
  std::vector<double> window = std::vector<double>(kN);
  std::vector<double> windowForOutput = std::vector<double>(kN), windowSquared = std::vector<double>(kN);
  std::vector<double> windowEven = std::vector<double>(kHalf), windowOdd = std::vector<double>(kHalf);
  DisplayAnalyser display;
  double gains[2][kBins] = {};
  int width = FrequencySmoothingWidth(30.0);
  // Block 128 matches the n that BM_BlockStages feeds each iteration.
  EngineTimeCoefficients coefficients = ComputeEngineTimeCoefficients(8.0, 90.0, 128, 48000.0);

  StageRig()
  {
    for (int n = 0; n < kN; ++n)
    {
      // Dividing by kN - 1 makes this four-term Blackman-Harris window symmetric, with both ends
      // at the same value.
      const double x = 2.0 * std::numbers::pi * n / (kN - 1);
      window[static_cast<std::size_t>(n)] =
          0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
    }
    for (std::size_t n = 0; n < window.size(); ++n)
    {
      // Divided by kN here, so the output window carries a 1/kN factor into the overlap-add.
      windowForOutput[n] = window[n] / kN;
      windowSquared[n] = window[n] * window[n];
    }
    for (int j = 0; j < kHalf; ++j)
    {
      // The window is split by sample parity to match the even and odd rings the forward transform
      // reads.
      windowEven[static_cast<std::size_t>(j)] = window[static_cast<std::size_t>(2 * j)];
      windowOdd[static_cast<std::size_t>(j)] = window[static_cast<std::size_t>(2 * j + 1)];
    }
    display.Reset();
    for (auto& e : engines)
      for (int k = 0; k < kBins; ++k)
      {
        // The triangle weights are w1 - |d| for each neighbour within width that exists, and this
        // sums them. With width 3, an interior bin gives (width + 1)² = 16, and bin 0 gives 4 + 3
        // + 2 + 1 = 10.
        const long long w1 = width + 1;
        const long long left = std::min(k, width), right = std::min(kBins - 1 - k, width);
        e.inverseWeightSums[static_cast<std::size_t>(k)] =
            1.0 / static_cast<double>(w1 + left * w1 - left * (left + 1) / 2 + right * w1 - right * (right + 1) / 2);
      }
  }

  static void Push(std::vector<double>& even, std::vector<double>& odd, int pos, const double* x, int n)
  {
    double* halves[2] = {even.data(), odd.data()};
    for (int i = 0; i < n; ++i)
    {
      // Masking with kN - 1 wraps the position and relies on kN being a power of two. The low bit
      // picks the even or odd ring and t >> 1 the slot, so t = 5 lands in odd[2] and odd[2 +
      // kHalf].
      const int t = (pos + i) & (kN - 1);
      halves[t & 1][t >> 1] = x[i];
      halves[t & 1][(t >> 1) + kHalf] = x[i];
    }
  }

  void Halves(const std::vector<double>& even, const std::vector<double>& odd, const double*& e, const double*& o) const
  {
    // ringPos is the oldest sample, where the frame starts. If ringPos is even, both rings start
    // at ringPos / 2. If it is odd, e.g. 5, the first sample is odd[2] and the second even[3],
    // hence the +1.
    e = ringPos % 2 == 0 ? even.data() + ringPos / 2 : odd.data() + ringPos / 2;
    o = ringPos % 2 == 0 ? odd.data() + ringPos / 2 : even.data() + ringPos / 2 + 1;
  }

  void FramingIn(const double* const* mains, const double* key, int n)
  {
    for (int e = 0; e < 2; ++e)
      Push(engines[e].mainEven, engines[e].mainOdd, ringPos, mains[e], n);
    Push(keyEven, keyOdd, ringPos, key, n);
    // ringPos moves only after all three rings have been written, so engines and key stay aligned
    // on the same frame start.
    ringPos = (ringPos + n) % kN;
  }

  void Forward()
  {
    const double* e;
    const double* o;
    Halves(keyEven, keyOdd, e, o);
    // The key is transformed once per frame, and both engines' gain laws read that single
    // spectrum.
    fft.ForwardRealWindowed(e, o, windowEven.data(), windowOdd.data(), keyRe.data(), keyIm.data());
    for (auto& engine : engines)
    {
      Halves(engine.mainEven, engine.mainOdd, e, o);
      fft.ForwardRealWindowed(e, o, windowEven.data(), windowOdd.data(), engine.mainRe.data(), engine.mainIm.data());
    }
  }

  void PerBin(Engine& e)
  {
    double* padded = e.padded.data();
    // The law writes its per-bin values starting at padded + width, leaving width slots in front
    // for the zero padding.
    ducker_kernels::GainLaw(e.mainRe.data(), e.mainIm.data(), keyRe.data(), keyIm.data(), -24.0, e.lawWork.data(),
                            e.raw.data(), padded + width, kBins);
    std::fill(padded, padded + width, 0.0);
    // The right-hand pad repeats the value at padded[width + kBins], so the frequency smoothing
    // near the top bin sees a constant edge instead of zeros.
    std::fill(padded + width + kBins + 1, padded + kBins + 2 * width + 1, padded[width + kBins]);
    ducker_kernels::PrefixSumOfDifferences(padded, width + 1, e.boxPrefix.data(), kBins + width);
    // The prefix array, built over kBins + width values, feeds the triangle average across
    // frequency; the same call then smooths over time into gain with attack and release. Its
    // result becomes maxGrDb.
    e.maxGrDb = GainReductionDb(ducker_kernels::TriangleAverageOverTime(
        e.boxPrefix.data(), width + 1, e.inverseWeightSums.data(), e.smoothed.data(), e.gain.data(),
        coefficients.attack, coefficients.release, kBins));
  }

  // The inverse applies the gains and adds the windowed frame into the overlap-add ring.
  void Inverse(Engine& e)
  {
    // The frame is added at writePos in the ring, which FramingOut then reads and advances.
    fft.InverseRealAddWindowed(e.mainRe.data(), e.mainIm.data(), e.gain.data(), windowForOutput.data(), e.olaSum.data(),
                               e.writePos);
  }

  void FramingOut(Engine& e, double* out, int n)
  {
    // The squared window is accumulated at the same writePos as the frame's samples, so each
    // sample's sum and weight line up.
    ducker_kernels::AddWeights(windowSquared.data(), e.olaWeight.data(), e.writePos, kN);
    // The read is split where the ring wraps. With readPos 2000, kN 2048 and n 128, 48 samples
    // come from the end and 80 from the start.
    const int first = std::min(n, kN - e.readPos);
    ducker_kernels::ReadNormalised(e.olaSum.data() + e.readPos, e.olaWeight.data() + e.readPos, out, first);
    ducker_kernels::ReadNormalised(e.olaSum.data(), e.olaWeight.data(), out + first, n - first);
    e.readPos = (e.readPos + n) % kN;
    e.writePos = (e.writePos + n) % kN;
  }

  void Display(const double* in, const double* out, int n)
  {
    // The copies stand for handing the gains to the display; they are timed within the display
    // stage.
    for (int e = 0; e < 2; ++e)
      std::memcpy(gains[e], engines[e].gain.data(), sizeof gains[e]);
    for (int i = 0; i < n; ++i)
      display.PushSample(in[i], out[i]);
    display.Update(n);
  }
};

void BM_BlockStages(benchmark::State& state)
{
  const int n = 128;
  StageRig rig;
  const std::size_t length = 1 << 16;
  std::vector<double> mid, side, key;
  // A nonzero arg selects dense noise; zero builds the tonal mix, converted to mid and side so the
  // engines see what a stereo render would give them.
  if (state.range(0) != 0)
  {
    mid = NoiseBlock(length, 0.3, 31);
    side = NoiseBlock(length, 0.1, 32);
    key = NoiseBlock(length, 0.3, 33);
  }
  else
  {
    mid.resize(length);
    side.resize(length);
    key.resize(length);
    for (std::size_t i = 0; i < length; ++i)
    {
      const double t = static_cast<double>(i) / 48000.0;
      const double l = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1375 * t);
      const double r = 0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.2 * std::sin(2 * std::numbers::pi * 2750 * t);
      mid[i] = 0.5 * (l + r);
      side[i] = 0.5 * (l - r);
      const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
      // The key is half the mean of two tones under a 3 Hz envelope, so it peaks at 0.5 and only
      // sometimes masks the main's 1375 Hz tone.
      key[i] =
          0.5 * envelope * 0.5 * (std::sin(2 * std::numbers::pi * 1375 * t) + std::sin(2 * std::numbers::pi * 440 * t));
    }
  }
  std::vector<double> out[2] = {std::vector<double>(n), std::vector<double>(n)};
  double framing = 0.0, transforms = 0.0, perBin = 0.0, display = 0.0;
  std::size_t pos = 0;
  for (auto _ : state)
  {
    // 65536 / 128 = 512 blocks before the walk restarts at 0.
    if (pos + n > length)
      pos = 0;
    const double* mains[2] = {mid.data() + pos, side.data() + pos};
    const auto t0 = Clock::now();
    rig.FramingIn(mains, key.data() + pos, n);
    const auto t1 = Clock::now();
    rig.Forward();
    const auto t2 = Clock::now();
    for (auto& e : rig.engines)
      rig.PerBin(e);
    const auto t3 = Clock::now();
    for (auto& e : rig.engines)
      rig.Inverse(e);
    const auto t4 = Clock::now();
    for (int e = 0; e < 2; ++e)
      rig.FramingOut(rig.engines[e], out[e].data(), n);
    const auto t5 = Clock::now();
    rig.Display(mid.data() + pos, out[0].data(), n);
    const auto t6 = Clock::now();
    // Framing combines ring input and overlap-add read-out, and transforms combines forwards and
    // inverses, because each pair sits on either side of the per-bin stage.
    framing += Micros(t1 - t0) + Micros(t5 - t4);
    transforms += Micros(t2 - t1) + Micros(t4 - t3);
    perBin += Micros(t3 - t2);
    display += Micros(t6 - t5);
    // The iteration time is the whole block from t0 to t6, so the reported time is the stages'
    // sum; the counters split it per block.
    state.SetIterationTime(Micros(t6 - t0) * 1e-6);
    pos += n;
    benchmark::DoNotOptimize(out[0].data());
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["framing_us"] = framing / blocks;
  state.counters["transforms_us"] = transforms / blocks;
  state.counters["per_bin_us"] = perBin / blocks;
  state.counters["display_us"] = display / blocks;
}
BENCHMARK(BM_BlockStages)->ArgName("dense")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
