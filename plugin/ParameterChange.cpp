/*
 * Copies a changed parameter's value, converted where needed, into the plug-in's cached processing
 * fields. Changes from sources other than the editor, the delegate or an unknown source first mark
 * the info document as stale. With Auto Time on, a live change of Attack or Release only refreshes
 * the cached times. HandleEditorParameterChange does nothing.
 */
#include <algorithm>
#include <cmath>

#include "plugin/BrenixDravelune.h"

namespace
{
bool SetsInfoDirty(ParamChangeSource source)
{
  return source != kSourceEditor && source != kSourceDelegate && source != kSourceUnknown;
}

bool IsLiveChange(ParamChangeSource source)
{
  return source == kSourceHost || source == kSourceEditor || source == kSourceDelegate;
}
} // namespace

void BrenixDravelune::HandleParameterChange(int paramIdx, ParamChangeSource source, int)
{
  if (SetsInfoDirty(source))
    mInfoDirty.exchange(true);

  const IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  const double v = param->Value();

  // While Auto Time is on, a live change of Attack or Release only updates the cached
  // times; the times in use stay automatic.
  if ((paramIdx == kAttack || paramIdx == kRelease) && mAutoTime && IsLiveChange(source))
  {
    mAttackMs = GetParam(kAttack)->Value();
    mReleaseMs = GetParam(kRelease)->Value();
    return;
  }

  switch (paramIdx)
  {
    case kAmount: mAmount = v; break;
    case kRange: mRangeDb = v; break;
    case kSharpness: mSharpness = v; break;
    // Mix is stored as a fraction of its 0 to 100 percent value: 75 gives 0.75.
    case kMix: mMix = v / 100.0; break;
    case kHpDetector: mHpTargetHz = v; break;
    case kLpDetector: mLpTargetHz = v; break;
    case kAttack:
      mAttackMs = v;
      if (!mAutoTime)
        mEffAttackMs = v;
      break;
    case kRelease:
      mReleaseMs = v;
      if (!mAutoTime)
        mEffReleaseMs = v;
      break;
    case kAutoTime:
      // The switch runs at 0.5, so any value from 0.5 up counts as on.
      mAutoTime = v >= 0.5;
      mAutoTimeChanged.exchange(false); // a write-back still pending is dropped
      if (mSampleRate > 0.0)
        ResetAutoTimeAnalyser();
      break;
    case kLookahead:
    {
      const int lookahead = static_cast<int>(v);
      if (lookahead == mLookahead)
        break;
      mLookahead = lookahead;
      // The lookahead compensation is cut by c samples only while lookahead is on. At 44100 Hz, c
      // = ceil(220.5) = 221, and the result is floored at 0. With lookahead off, all of
      // mLookaheadSamples is kept.
      const int c = (lookahead == 1 && mSampleRate > 0.0) ? static_cast<int>(std::ceil(0.005 * mSampleRate)) : 0;
      mSidechainCompSamples = std::max(0, mLookaheadSamples - c);
      break;
    }
    case kMsMode: mMsMode = static_cast<int>(v); break;
    case kListenMode: mListenMode = static_cast<int>(v); break;
    case kOutputGain: mOutputGain = std::exp(v * kDbToLinear); break;
    case kBypass: mBypassFlag.store(v >= 0.5); break;
    default: break;
  }
}

void BrenixDravelune::HandleEditorParameterChange(int, ParamChangeSource) {}
