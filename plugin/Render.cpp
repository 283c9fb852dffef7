#include <cmath>
#include <cstring>

#include "plugin/BrenixDravelune.h"

// Until the ducking engine is in place the plug-in passes the main input through unchanged,
// with no latency; the set-up is recorded as the engine will need it.
void BrenixDravelune::PrepareEngines()
{
  const double rate = GetSampleRate();
  mSampleRate = (std::isfinite(rate) && rate > 0.0) ? rate : 44100.0;
  mBlockSize = std::max(1, GetBlockSize());
  mNumChans = CountConnectedChannels(ERoute::kOutput) >= 2 ? 2 : 1;
  const int c = static_cast<int>(std::ceil(0.005 * mSampleRate));
  mLookaheadSamples = c;
  mSidechainCompSamples = (mLookahead != 1) ? c : 0;
  ResetAutoTimeAnalyser();
  mInfoDirty.exchange(true);
  mResetSampleRate = mSampleRate.Get();
  mResetBlockSize = mBlockSize.Get();
  mResetNumChans = mNumChans.Get();
  mResetLookahead = mLookahead.Get();
}

void BrenixDravelune::RenderBlock(double** inputs, double** outputs, int nFrames)
{
  const int nOut = CountConnectedChannels(ERoute::kOutput);
  for (int ch = 0; ch < std::min(nOut, 2); ++ch)
    if (outputs[ch] != inputs[ch])
      std::memmove(outputs[ch], inputs[ch], sizeof(double) * static_cast<size_t>(std::max(0, nFrames)));
}

void BrenixDravelune::ResetAutoTimeAnalyser()
{
  if (!mAutoTime)
  {
    mEffAttackMs = mAttackMs.Get();
    mEffReleaseMs = mReleaseMs.Get();
  }
}
