#include <algorithm>
#include <cmath>

#include "dsp/DetectorBandFilter.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/EngineHop.h"

namespace
{
// Largest sample magnitude taken as audio: +120 dBFS, far above any real signal. A sample
// beyond it, or NaN or infinite, counts as silence. One absurd sample must not poison the
// filters, rings and gains until the next reset, overflow the engines' transforms, or, on the
// key, leave rounding noise of its own size in the main spectrum that shares its transform.
constexpr double kLargestSample = 1e6;
inline double Sane(double x) { return std::fabs(x) <= kLargestSample ? x : 0.0; }

// A block through a delay line, or copied unchanged when the line does not take part.
void DelayBlock(DelayLine& line, bool used, const double* in, double* out, int n, int d)
{
  if (used)
    line.ProcessBlock(in, out, n, d);
  else
    std::copy(in, in + n, out);
}

// Largest |x[i]| of a block (0 for none), in four running peaks so that samples overlap.
double PeakOf(const double* x, int n)
{
  double p0 = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    p0 = std::max(p0, std::fabs(x[i]));
    p1 = std::max(p1, std::fabs(x[i + 1]));
    p2 = std::max(p2, std::fabs(x[i + 2]));
    p3 = std::max(p3, std::fabs(x[i + 3]));
  }
  for (; i < n; ++i)
    p0 = std::max(p0, std::fabs(x[i]));
  return std::max(std::max(p0, p1), std::max(p2, p3));
}

// A block of input with absurd samples as silence.
void CleanBlock(const double* in, double* out, int n)
{
  for (int i = 0; i < n; ++i)
    out[i] = Sane(in[i]);
}

// Meter ballistics applied once per block: 5 ms rise, 120 ms fall.
double MeterCoefficient(double seconds, int nFrames, double sampleRate)
{
  if (nFrames < 1 || sampleRate <= 0.0)
    return 0.0;
  return std::exp(-nFrames / (seconds * sampleRate));
}
} // namespace

void BrenixDravelune::SmoothDetectorFrequencies(int nFrames, double sampleRate)
{
  double hp = mHpSmoothedHz;
  double lp = mLpSmoothedHz;
  ::SmoothDetectorFrequencies(hp, lp, mHpTargetHz, mLpTargetHz, nFrames, sampleRate);
  mHpSmoothedHz = hp;
  mLpSmoothedHz = lp;
}

void BrenixDravelune::DeriveAutoTimes(const double* detector, int nFrames)
{
  mAutoTimeAnalyser.Accumulate(detector, nFrames);
  double attackMs = 0.0, releaseMs = 0.0;
  if (!mAutoTimeAnalyser.DeriveTimes(attackMs, releaseMs))
    return;
  mEffAttackMs = attackMs;
  mAttackMs = attackMs;
  mEffReleaseMs = releaseMs;
  mReleaseMs = releaseMs;
  // The times are not part of the plug-in information: no mInfoDirty here.
  mAutoTimeChanged.exchange(true);
}

void BrenixDravelune::RenderBlock(double** inputs, double** outputs, int nFrames)
{
  if (CountConnectedChannels(ERoute::kOutput) < 1)
    return;
  // A host block longer than the prepared size runs as consecutive blocks of at most that
  // size, so no work vector is overrun.
  const int maxFrames = std::max(1, GetBlockSize());
  if (nFrames <= maxFrames)
  {
    RenderSubBlock(inputs, outputs, std::max(0, nFrames));
    return;
  }
  for (int offset = 0; offset < nFrames; offset += maxFrames)
  {
    double* in[kNumInputSlots];
    double* out[kNumOutputSlots];
    for (int slot = 0; slot < kNumInputSlots; ++slot)
      in[slot] = inputs[slot] + offset;
    for (int slot = 0; slot < kNumOutputSlots; ++slot)
      out[slot] = outputs[slot] + offset;
    RenderSubBlock(in, out, std::min(maxFrames, nFrames - offset));
  }
}

void BrenixDravelune::RenderSubBlock(double** inputs, double** outputs, int n)
{
  const int nOut = CountConnectedChannels(ERoute::kOutput);
  const int nch = std::min(nOut, 2);

  if (nch != mResetNumChans || GetBlockSize() != mResetBlockSize ||
      std::fabs(GetSampleRate() - mResetSampleRate) > 0.5 || mLookahead != mResetLookahead)
    PrepareEngines();
  if (n > mBlockSize) // a set-up change between the split and here; never overrun
    n = mBlockSize;

  // The sidechain is the sidechain bus: present when it has a connected channel.
  const int sidechainChannels = ConnectedSidechainInputs();
  const bool present = sidechainChannels > 0;
  if (present != mSidechainPresent)
  {
    mSidechainPresent = present;
    mInfoDirty.exchange(true);
  }
  const double* mainL = inputs[kMainInputFirst];
  // A mono main bus feeds both channels of a stereo output.
  const double* mainR = inputs[kMainInputFirst + (ConnectedMainInputs() >= 2 ? 1 : 0)];
  const double* scL = present ? inputs[kSidechainInputFirst] : nullptr;
  const double* scR = present && sidechainChannels >= 2 ? inputs[kSidechainInputFirst + 1] : scL;

  // Per-block values, read once from the caches.
  const double sr = mSampleRate;
  const double amount = std::max(0.0, std::min(mAmount / 100.0, 1.0));
  const bool amountActive = amount > 0.0;
  const int width = FrequencySmoothingWidth(mSharpness);
  const int hop = mEngineHop;
  const int msMode = mMsMode;
  const int listenMode = mListenMode;
  const double mix = mMix;
  const double outputGain = mOutputGain;
  const double rangeDb = mRangeDb;

  const DelayLayout layout = ComputeDelayLayout(mLookaheadSamples, kEnginePathLag, mSidechainCompSamples);
  const bool lookaheadUsed = mDelayLookahead[0].IsUsable(layout.lookaheadDelay, layout.lookaheadLength);
  const bool dryUsed = mDelayDry[0].IsUsable(layout.dryDelay, layout.dryLength);
  const bool listenUsed = mDelayListen[0].IsUsable(layout.listenDelay, layout.listenLength);
  const bool sidechainUsed = mDelaySidechain[0].IsUsable(layout.sidechainDelay, layout.sidechainLength);

  DuckerBank& bank = mDuckerBank;
  double* displayIn = mDisplayInput.data();
  double inPeakL = 0.0, inPeakR = 0.0;

  // Input as received, absurd samples as silence, a channel at a time. The engines' output
  // and the wet vectors are free until the engines run, so they hold the cleaned inputs
  // meanwhile.
  double* cleanMain[2] = {bank.midSideOut[0].data(), bank.midSideOut[1].data()};
  double* cleanKey[2] = {bank.wet[0].data(), bank.wet[1].data()};
  CleanBlock(mainL, cleanMain[0], n);
  CleanBlock(mainR, cleanMain[1], n);
  inPeakL = PeakOf(cleanMain[0], n);
  inPeakR = PeakOf(cleanMain[1], n);
  for (int i = 0; i < n; ++i)
    displayIn[i] = nch >= 2 ? (cleanMain[0][i] + cleanMain[1][i]) / nch : cleanMain[0][i];
  if (scL)
    CleanBlock(scL, cleanKey[0], n);
  else
    std::fill(cleanKey[0], cleanKey[0] + n, 0.0);
  if (scR)
    CleanBlock(scR, cleanKey[1], n);
  else
    std::copy(cleanKey[0], cleanKey[0] + n, cleanKey[1]);

  // Main paths: lookahead, then the dry alignment with the engines' overlap-add.
  for (int ch = 0; ch < nch; ++ch)
  {
    DelayBlock(mDelayLookahead[ch], lookaheadUsed, cleanMain[ch], bank.lookaheadMain[ch].data(), n,
               layout.lookaheadDelay);
    DelayBlock(mDelayDry[ch], dryUsed, bank.lookaheadMain[ch].data(), bank.dry[ch].data(), n, layout.dryDelay);
  }

  // Sidechain compensation (cancels the lookahead while it is off), mixed to mono for
  // both detectors.
  DelayBlock(mDelaySidechain[0], sidechainUsed, cleanKey[0], bank.detectorIn[0].data(), n, layout.sidechainDelay);
  DelayBlock(mDelaySidechain[1], sidechainUsed, cleanKey[1], bank.detectorIn[1].data(), n, layout.sidechainDelay);
  for (int i = 0; i < n; ++i)
    bank.detectorIn[0][i] = bank.detectorIn[1][i] = 0.5 * (bank.detectorIn[0][i] + bank.detectorIn[1][i]);

  // Band-limited key: both listen filters and, with a sidechain, the detector filter, run side
  // by side. Both detectors filter the same mono key from the same state, so one run serves
  // both and detector 1's state follows detector 0's. The filtered listen signals wait in
  // work vectors that are free until the engines run. The corners glide at the samples where
  // an engine hop begins, so the filter is the same however the host cuts its blocks.
  double* filteredListen[2] = {bank.detector[1].data(), bank.midSideOut[0].data()};
  for (int start = 0; start < n;)
  {
    const int intoHop = (mEngineFifo.Collected() + start) % hop;
    if (intoHop == 0)
      SmoothDetectorFrequencies(hop, sr);
    const int count = std::min(n - start, hop - intoHop);
    const DetectorBandFilter filter(mHpSmoothedHz, mLpSmoothedHz, sr);
    if (present)
      filter.ProcessBlocks<3>({&mDetectorStates[8], &mDetectorStates[12], &mDetectorStates[0]},
                              {cleanKey[0] + start, cleanKey[1] + start, bank.detectorIn[0].data() + start},
                              {filteredListen[0] + start, filteredListen[1] + start, bank.detector[0].data() + start},
                              count);
    else
      filter.ProcessBlocks<2>({&mDetectorStates[8], &mDetectorStates[12]}, {cleanKey[0] + start, cleanKey[1] + start},
                              {filteredListen[0] + start, filteredListen[1] + start}, count);
    start += count;
  }
  if (present)
    std::copy(&mDetectorStates[0], &mDetectorStates[4], &mDetectorStates[4]);
  else
    std::fill(bank.detector[0].begin(), bank.detector[0].begin() + n, 0.0);

  // Listen path: the band-limited key aligned with the total latency.
  for (int ch = 0; ch < 2; ++ch)
    DelayBlock(mDelayListen[ch], listenUsed, filteredListen[ch], bank.listen[ch].data(), n, layout.listenDelay);

  // Mid and side: always split; MSMode only chooses which engines duck.
  const std::vector<double>& right = nch >= 2 ? bank.lookaheadMain[1] : bank.lookaheadMain[0];
  for (int i = 0; i < n; ++i)
  {
    bank.midSideIn[0][i] = 0.5 * (bank.lookaheadMain[0][i] + right[i]);
    bank.midSideIn[1][i] = 0.5 * (bank.lookaheadMain[0][i] - right[i]);
  }

  // Both engines run a frame at every completed hop, whatever the block lengths (EngineHopPlan);
  // one that does not duck still keeps the lag. Everything that shapes a frame is taken at
  // the frame: the time coefficients from the effective times, and Auto Time's new times
  // from the frame's key, in effect from the next frame.
  const bool ducks[2] = {msMode != 2, msMode != 1};
  const double amounts[2] = {ducks[0] ? amount : 0.0, ducks[1] ? amount : 0.0};
  const bool followKey = mAutoTime && present;
  const double* engineIn[] = {bank.midSideIn[0].data(), bank.midSideIn[1].data(), bank.detector[0].data()};
  double* engineOut[] = {bank.midSideOut[0].data(), bank.midSideOut[1].data()};
  mEngineFifo.Process(engineIn, engineOut, n, [&](const double* const* in, double* const* out) {
    const EngineTimeCoefficients coefs = ComputeEngineTimeCoefficients(mEffAttackMs, mEffReleaseMs, hop, sr);
    bank.ProcessFrames(in, in[2], out, hop, present, amounts, rangeDb, width, coefs.attack, coefs.release);
    if (followKey)
      DeriveAutoTimes(in[2], hop);
  });

  // The engines' gains for the chart, only while the editor is open to show it. They are
  // handed over without locks, and the UI thread turns them into decibels when it builds
  // the chart, so the audio thread neither waits nor converts.
  const bool display = mEditorOpen && mDisplayAnalyser.HasRings();
  if (display)
  {
    DisplayGains& gains = mDisplayGains.WriteSlot();
    for (int e = 0; e < 2; ++e)
    {
      const auto& gain = bank.engines[e].gain;
      gains.shown[e] = amountActive && present && ducks[e] && gain.size() >= static_cast<size_t>(kNumGrBins);
      if (gains.shown[e])
        std::copy(gain.begin(), gain.begin() + kNumGrBins, gains.gain[e]);
    }
    mDisplayGains.Publish();
  }

  // Gain-reduction meter.
  const double target = (amountActive && present) ? std::max(bank.engines[0].maxGrDb, bank.engines[1].maxGrDb) : 0.0;
  const double meter = mGrMeterDb;
  const double k = meter < target ? MeterCoefficient(0.005, n, sr) : MeterCoefficient(0.12, n, sr);
  mGrMeterDb = k * meter + (1.0 - k) * target;

  // Wet signal back to left and right; a mono output takes mid - side.
  for (int i = 0; i < n; ++i)
  {
    const double mid = bank.midSideOut[0][i];
    const double side = bank.midSideOut[1][i];
    if (nOut >= 2)
    {
      bank.wet[0][i] = mid + side;
      bank.wet[1][i] = mid - side;
    }
    else
      bank.wet[0][i] = mid - side;
  }

  // Listen mode, mix and output gain, a channel at a time.
  double outPeak[2] = {0.0, 0.0};
  for (int ch = 0; ch < nch; ++ch)
  {
    const double* dry = bank.dry[ch].data();
    const double* wet = bank.wet[ch].data();
    const double* listen = bank.listen[ch].data();
    double* out = outputs[ch];
    if (listenMode == 1)
      for (int i = 0; i < n; ++i)
        out[i] = listen[i] * outputGain;
    else if (listenMode == 2)
      for (int i = 0; i < n; ++i)
        out[i] = (dry[i] - wet[i]) * outputGain;
    else
      for (int i = 0; i < n; ++i)
        out[i] = (dry[i] + (wet[i] - dry[i]) * mix) * outputGain;
    outPeak[ch] = PeakOf(out, n);
  }
  const double outPeakL = outPeak[0];
  const double outPeakR = outPeak[1];
  if (display)
  {
    for (int i = 0; i < n; ++i)
      PushDisplaySample(displayIn[i], nch >= 2 ? (outputs[0][i] + outputs[1][i]) / nch : outputs[0][i]);
    UpdateDisplaySpectrum(n);
  }

  mInPeakL = inPeakL;
  mInPeakR = nch >= 2 ? inPeakR : inPeakL;
  mOutPeakL = outPeakL;
  mOutPeakR = nch >= 2 ? outPeakR : outPeakL;
}
