/*
 * Sets up the plug-in: the editor-init callback, preferences, parameters and factory presets, then
 * parameter caches seeded from defaults; preferences also give the editor's appearance.
 */
#include "plugin/BrenixDravelune.h"

#include <cmath>

#include "plugin/Parameters.h"
#include "plugin/PluginIdentity.h"
#include "ui/EditorAppearance.h"
#include "ui/EmbeddedPage.h"

BrenixDravelune::BrenixDravelune(const InstanceInfo& info) : PluginBase(info, MakeDraveluneConfig())
{
  mEditorInitFunc = [this] {
    LoadEmbeddedPage();
  };
  mPreferences = LoadPreferences();
  DefineParameters(*this);
  MakeFactoryPresets(*this);

  // Caches start from the parameters' defaults; Bypass is applied only by its change hook.
  mAmount = GetParam(kAmount)->Value();
  mRangeDb = GetParam(kRange)->Value();
  mSharpness = GetParam(kSharpness)->Value();
  // Mix is cached as a fraction: a parameter value of 50 becomes 0.5.
  mMix = GetParam(kMix)->Value() / 100.0;
  mHpTargetHz = GetParam(kHpDetector)->Value();
  mLpTargetHz = GetParam(kLpDetector)->Value();
  mAttackMs = GetParam(kAttack)->Value();
  mReleaseMs = GetParam(kRelease)->Value();
  mAutoTime = GetParam(kAutoTime)->Value() >= 0.5;
  // The effective times start equal to the manual Attack and Release values.
  mEffAttackMs = mAttackMs.Get();
  mEffReleaseMs = mReleaseMs.Get();
  mAutoTimeChanged.store(false);
  mLookahead = GetParam(kLookahead)->Int();
  mMsMode = GetParam(kMsMode)->Int();
  mListenMode = GetParam(kListenMode)->Int();
  // Output gain is cached as a linear factor: exp of the decibel value times kDbToLinear.
  mOutputGain = std::exp(GetParam(kOutputGain)->Value() * kDbToLinear);
}

BrenixDravelune::~BrenixDravelune() = default;

void BrenixDravelune::LoadEmbeddedPage()
{
  // Without a web view nothing is decoded or loaded.
  if (IPlatformWebView* view = GetWebView())
    view->LoadPageHtml(DecodeEmbeddedPage());
}

PageAppearance BrenixDravelune::GetPageAppearance() const { return EditorAppearance(mPreferences); }
