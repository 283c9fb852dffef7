#include "plugin/IdleTick.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "plugin/BrenixDravelune.h"
#include "plugin/IdleMessages.h"
#include "ui/ControlTags.h"
#include "ui/MessageTags.h"

namespace
{
// The page needs no spectrum more often than this, nor one that has barely moved.
constexpr double kSpectrumIntervalSeconds = 0.05;
constexpr double kSpectrumChangeDb = 0.25;
// The page shows gain reduction to 0.1 dB and the meters to whole segments: a value that moved
// less than this since it was last sent would change nothing there.
constexpr double kUnseenMeterChangeDb = 0.001;
// An unchanged runtime message still goes out this often: the page's gain-reduction peak, reset
// by a click, starts again from the first value after its 500 ms pause, steady or not.
constexpr double kRuntimeRefreshSeconds = 0.5;
// Automatic times closer than this to the parameter are not worth a write-back.
constexpr double kAutoTimeToleranceMs = 0.1;

// Stores an automatic time in its parameter without running the change hook: the parameter
// simply holds the time from now on. True when the stored value changed (a stepped parameter
// may keep its value).
bool WriteBackAutoTime(BrenixDravelune& plugin, int paramIdx, double timeMs)
{
  if (std::fabs(plugin.GetParam(paramIdx)->Value() - timeMs) < kAutoTimeToleranceMs)
    return false;
  return plugin.StoreParameterFromPlugin(paramIdx, timeMs); // stepped and clamped like any other stored value
}

bool MovedFrom(const std::vector<double>& curve, const std::vector<double>& lastSent)
{
  for (std::size_t i = 0; i < curve.size(); ++i)
    if (std::fabs(curve[i] - lastSent[i]) > kSpectrumChangeDb)
      return true;
  return false;
}

// True unless all three curves and their last-sent copies are complete and no point moved
// by more than kSpectrumChangeDb. The frequencies never change for a given rate.
bool CurvesChanged(const DisplayCurves& curves, const BrenixDravelune& plugin)
{
  const auto complete = [](const std::vector<double>& v) {
    return v.size() == static_cast<std::size_t>(DisplayCurves::kNumPoints);
  };
  if (!complete(curves.input) || !complete(curves.output) || !complete(curves.gr) || !complete(plugin.mLastSentInput) ||
      !complete(plugin.mLastSentOutput) || !complete(plugin.mLastSentGr))
    return true;
  return MovedFrom(curves.input, plugin.mLastSentInput) || MovedFrom(curves.output, plugin.mLastSentOutput) ||
         MovedFrom(curves.gr, plugin.mLastSentGr);
}

void SendText(BrenixDravelune& plugin, int msgTag, const std::string& text)
{
  plugin.SendArbitraryMsgToPage(msgTag, static_cast<int>(text.size()), text.data());
}

// NaN as the last value (nothing sent yet) never compares as close.
bool Unseen(double value, double lastSent) { return std::fabs(value - lastSent) < kUnseenMeterChangeDb; }

void SendLevelsIfChanged(BrenixDravelune& plugin)
{
  const struct
  {
    int ctrlTag;
    double peak;
  } levels[4] = {{INPUT_LEVEL_L_CTRL_TAG, plugin.mInPeakL},
                 {INPUT_LEVEL_R_CTRL_TAG, plugin.mInPeakR},
                 {OUTPUT_LEVEL_L_CTRL_TAG, plugin.mOutPeakL},
                 {OUTPUT_LEVEL_R_CTRL_TAG, plugin.mOutPeakR}};
  for (int i = 0; i < 4; ++i)
  {
    const double db = PeakToMeterDb(levels[i].peak);
    double& lastSent = plugin.mLastSentLevelDb[i];
    // An infinite level is not sent at all (no script number): the page keeps the last one.
    if (!std::isfinite(db) || Unseen(db, lastSent))
      continue;
    lastSent = db;
    plugin.SendControlValueToPage(levels[i].ctrlTag, db);
  }
}

void SendRuntimeIfChanged(BrenixDravelune& plugin, double now)
{
  const double grDb = plugin.mGrMeterDb;
  const double shownGrDb = std::isfinite(grDb) ? grDb : 0.0; // what the message carries
  const int sidechain = plugin.mSidechainPresent ? 1 : 0;
  if (sidechain == plugin.mLastSentSidechain && Unseen(shownGrDb, plugin.mLastSentGrDb) &&
      now - plugin.mLastRuntimeSendTime < kRuntimeRefreshSeconds)
    return;
  plugin.mLastRuntimeSendTime = now;
  plugin.mLastSentGrDb = shownGrDb;
  plugin.mLastSentSidechain = sidechain;
  SendText(plugin, RUNTIME_MSG_TAG, BuildRuntimeMessage(grDb, sidechain == 1));
}

void SendSpectrumIfChanged(BrenixDravelune& plugin, double now)
{
  DisplayCurves curves;
  plugin.BuildDisplayCurves(curves);
  if (!CurvesChanged(curves, plugin))
    return;
  plugin.mLastSentInput = curves.input;
  plugin.mLastSentOutput = curves.output;
  plugin.mLastSentGr = curves.gr;
  plugin.mLastSpectrumSendTime = now;
  SendText(plugin, SPECTRUM_MSG_TAG, BuildSpectrumMessage(plugin.mSampleRate, curves));
}
} // namespace

double SteadyClockSeconds()
{
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count()) / 1e9;
}

void RunIdleTick(BrenixDravelune& plugin, const IdleClock& clock)
{
  // Pending flags stay set while there is no page or no processing set-up yet.
  if (!plugin.mEditorOpen || plugin.mSampleRate == 0.0)
    return;

  if (plugin.mAutoTimeChanged.exchange(false))
  {
    // Both times are written back, whichever of them changes.
    const bool attack = WriteBackAutoTime(plugin, kAttack, plugin.mAttackMs);
    const bool release = WriteBackAutoTime(plugin, kRelease, plugin.mReleaseMs);
    if (attack || release)
    {
      plugin.mAutoTimeHostRefresh.NoteChange();
      plugin.mAutoTimesUnseen = true;
    }
  }

  if (plugin.mInfoDirty.exchange(false))
    plugin.SendPluginInfoIfChanged();

  const double now = clock();

  // The host shows what the parameters hold, without an edit the user never made; hidden or
  // not, the host's own controls may be in view.
  if (plugin.mAutoTimeHostRefresh.Due(now))
    plugin.InformHostOfParameterValuesChanged();

  // Meters and spectra only feed the drawing, and nothing is drawn while the editor cannot be
  // seen; it is brought up to date when it shows again (HandleEditorVisibilityChanged).
  if (plugin.IsEditorHidden())
    return;

  // The greyed Attack and Release knobs show the times in use.
  if (std::exchange(plugin.mAutoTimesUnseen, false))
    for (const int paramIdx : {kAttack, kRelease})
      plugin.SendParameterValueFromDelegate(paramIdx, plugin.GetParam(paramIdx)->GetNormalized(), true);

  SendLevelsIfChanged(plugin);
  SendRuntimeIfChanged(plugin, now);

  if (now - plugin.mLastSpectrumSendTime >= kSpectrumIntervalSeconds && plugin.mDisplayAnalyser.mSpectrumReady.load())
    SendSpectrumIfChanged(plugin, now);
}

void BrenixDravelune::ServiceIdleTick() { RunIdleTick(*this, SteadyClockSeconds); }

void BrenixDravelune::HandleEditorVisibilityChanged(bool hidden)
{
  // What the page shows may be as old as the hiding.
  if (!hidden)
    ForgetWhatThePageWasSent();
}

void BrenixDravelune::ForgetWhatThePageWasSent()
{
  for (double& level : mLastSentLevelDb)
    level = kNothingSent;
  mLastSentGrDb = kNothingSent;
  mLastSentSidechain = -1;
  mLastRuntimeSendTime = -std::numeric_limits<double>::infinity();
  // The curves go out on the next tick whether or not they moved, without waiting out the
  // interval.
  mLastSentInput.clear();
  mLastSentOutput.clear();
  mLastSentGr.clear();
  mLastSpectrumSendTime = -std::numeric_limits<double>::infinity();
}
