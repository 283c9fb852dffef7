#include <algorithm>
#include <cmath>

#include "framework/LatencyDelayLine.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/EngineHop.h"

namespace
{
constexpr double kLookaheadSeconds = 0.005;

// Samples of the lookahead at a sample rate, in floating point: a rate far out of range does
// not overflow here.
double LookaheadSamples(double sampleRate) { return std::ceil(kLookaheadSeconds * sampleRate); }

// Crossfade from the pass-through into the processed output after bypass is let go.
constexpr double kBypassReleaseFadeSeconds = 0.01;
} // namespace

// Rates of 0 or below stand for no rate at all (the reset takes 44100 meanwhile); a rate
// whose latency the bypass pass-through cannot hold would bypass out of time with the
// processed path, and far above that the delay lengths overflow.
bool BrenixDravelune::SupportsSampleRate(double sampleRate) const
{
  if (!std::isfinite(sampleRate))
    return false;
  if (sampleRate <= 0.0)
    return true;
  return kEnginePathLag + LookaheadSamples(sampleRate) < LatencyDelayLine::kCapacity;
}

void BrenixDravelune::PrepareEngines()
{
  const double rate = GetSampleRate();
  mSampleRate = (std::isfinite(rate) && rate > 0.0) ? rate : 44100.0;
  const int blockSize = std::max(1, GetBlockSize());
  mBlockSize = blockSize;
  mNumChans = CountConnectedChannels(ERoute::kOutput) >= 2 ? 2 : 1;
  const int c = static_cast<int>(LookaheadSamples(mSampleRate));
  mLookaheadSamples = c;
  mSidechainCompSamples = (mLookahead != 1) ? c : 0;
  const EngineHopPlan plan = PlanEngineHop(blockSize);
  mEngineHop = plan.hop;

  // Same sizes as before allocate nothing, so a reset forced from the audio thread by a
  // Lookahead or channel change stays allocation-free.
  mDuckerBank.ResizeBuffers(blockSize);
  mDisplayInput.assign(static_cast<size_t>(blockSize), 0.0);
  mEngineFifo.Prepare(3, 2, plan.hop, plan.fifoDelay, blockSize);
  for (SpectralDucker& engine : mDuckerBank.engines)
    engine.Prepare(SpectralDucker::kFrameSize, SpectralDucker::kNumBins);

  ResetAutoTimeAnalyser();
  std::fill(std::begin(mDetectorStates), std::end(mDetectorStates), 0.0);
  ResetDelayLines();

  const int latency = ReportedLatency(c);
  if (latency != mLastReportedLatency)
  {
    ChangeLatency(latency);
    mLastReportedLatency = latency;
  }
  // A frame that the engines finish after a bypass reaches back a whole frame before its
  // latency-aligned sample: until then the output after the bypass would still carry audio
  // from before it.
  SetBypassReleaseLengths(latency + SpectralDucker::kFrameSize - 1,
                          static_cast<int>(std::ceil(kBypassReleaseFadeSeconds * mSampleRate)));

  for (SpectralDucker& engine : mDuckerBank.engines)
    engine.Clear();
  mEngineFifo.Clear();
  ResetDisplayAnalyser();
  mInPeakL = 0.0;
  mInPeakR = 0.0;
  mOutPeakL = 0.0;
  mOutPeakR = 0.0;
  mGrMeterDb = 0.0;
  mInfoDirty.exchange(true);

  mResetSampleRate = mSampleRate.Get();
  mResetBlockSize = blockSize;
  mResetNumChans = mNumChans.Get();
  mResetLookahead = mLookahead.Get();
}

void BrenixDravelune::ResetDelayLines()
{
  const DelayLayout layout = ComputeDelayLayout(mLookaheadSamples, kEnginePathLag, mSidechainCompSamples);
  for (DelayLine& line : mDelayLookahead)
    line.Prime(layout.lookaheadLength);
  for (DelayLine& line : mDelayDry)
    line.Prime(layout.dryLength);
  for (DelayLine& line : mDelayListen)
    line.Prime(layout.listenLength);
  for (DelayLine& line : mDelaySidechain)
    line.Prime(layout.sidechainLength);
}

void BrenixDravelune::ResetAutoTimeAnalyser()
{
  mAutoTimeAnalyser.SetRanges(mAutoTime);
  mAutoTimeAnalyser.ClearTrackers();
  if (!mAutoTime)
  {
    mEffAttackMs = mAttackMs.Get();
    mEffReleaseMs = mReleaseMs.Get();
  }
}
