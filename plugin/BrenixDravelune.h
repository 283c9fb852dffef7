#pragma once

#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/AutoTimeAnalyser.h"
#include "dsp/DelayLine.h"
#include "dsp/DisplayAnalyser.h"
#include "dsp/DuckerBank.h"
#include "dsp/FixedHopFifo.h"
#include "dsp/Relaxed.h"
#include "dsp/TripleBuffer.h"
#include "framework/HostRefreshPacer.h"
#include "framework/PluginBase.h"
#include "plugin/define.h"
#include "ui/PreferencesState.h"

inline constexpr int kNumGrBins = 1025;
// A last-sent meter value before anything was sent: unequal to every value.
inline constexpr double kNothingSent = std::numeric_limits<double>::quiet_NaN();

// The engines' gains of one block for the chart; a row not shown reads as no reduction.
struct DisplayGains
{
  double gain[2][kNumGrBins];
  bool shown[2];
};

// The spectral ducker. Parameter values are cached in plain members that the audio path
// reads; fields shared across threads are relaxed atomics or guarded by the mutexes named
// beside them.
class BrenixDravelune : public PluginBase
{
public:
  explicit BrenixDravelune(const InstanceInfo& info);
  ~BrenixDravelune() override;

  // The editor-init callback: decodes the embedded page and loads it into the web view.
  void LoadEmbeddedPage();
  // The theme and ground colours the editor opens in, from the preferences.
  PageAppearance GetPageAppearance() const override;
  // Editor open and close: every parameter value and the plug-in information go to the page.
  void HandleEditorOpened() override;
  void HandleEditorClosed() override;
  // Shown again: the next idle tick brings the page up to date, the spectrum included.
  void HandleEditorVisibilityChanged(bool hidden) override;
  // Forgets what the page was last sent (meters, runtime message, spectrum), so that the next
  // idle tick sends all of it: a new or newly shown page must not wait for a change.
  void ForgetWhatThePageWasSent();
  void HandleParameterChange(int paramIdx, ParamChangeSource source, int sampleOffset) override;
  void HandleEditorParameterChange(int paramIdx, ParamChangeSource source) override;
  bool HandleTaggedMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
  bool WriteStateChunk(ByteChunk& chunk) override;
  int ReadStateChunk(const ByteChunk& chunk, int startPos) override;

  // Every 50 ms on the UI thread: automatic times back into their parameters, the plug-in
  // information when it changed, the level meters, the runtime and the spectrum messages.
  void ServiceIdleTick() override;
  // Builds the plug-in information and sends it with PLUGIN_INFO_MSG_TAG.
  void SendPluginInfo();
  // The same, unless its text is the one sent last: the page redoes work for every copy.
  void SendPluginInfoIfChanged();

  void RenderBlock(double** inputs, double** outputs, int nFrames) override;
  void PrepareEngines() override;
  bool SupportsSampleRate(double sampleRate) const override;

  // Applies the Auto Time ranges and clears the automatic-time trackers.
  void ResetAutoTimeAnalyser();
  // Primes the eight delay lines for the current lookahead and engine hop.
  void ResetDelayLines();
  // Moves the detector corners toward their targets, once per engine hop.
  void SmoothDetectorFrequencies(int nFrames, double sampleRate);
  // Feeds one engine frame's key to the Auto Time analyser and takes the times it derives,
  // in effect from the next frame.
  void DeriveAutoTimes(const double* detector, int nFrames);
  // Display analyser entry points of the audio path.
  void ResetDisplayAnalyser() { mDisplayAnalyser.Reset(); }
  void PushDisplaySample(double input, double output) { mDisplayAnalyser.PushSample(input, output); }
  void UpdateDisplaySpectrum(int nFrames) { mDisplayAnalyser.Update(nFrames); }
  // Reduces the published spectra and gain reduction to the chart's curves (UI thread).
  void BuildDisplayCurves(DisplayCurves& curves);

  // Set-up of the processing, as the audio path uses it.
  Relaxed<int> mNumChans{2};
  Relaxed<int> mBlockSize{0};
  Relaxed<double> mSampleRate{0.0};
  Relaxed<bool> mSidechainPresent{false};
  Relaxed<double> mResetSampleRate{0.0};
  Relaxed<int> mResetBlockSize{0};
  Relaxed<int> mResetNumChans{0};
  Relaxed<int> mLastReportedLatency{0};
  Relaxed<int> mResetLookahead{-1};

  // Cross-thread flags for the idle tick.
  std::atomic<bool> mInfoDirty{false};
  std::atomic<bool> mAutoTimeChanged{false};
  Relaxed<bool> mEditorOpen{false};
  // The host re-reads Attack and Release after their write-back, at most this often
  // (UI thread only).
  static constexpr double kAutoTimeHostRefreshSeconds = 0.5;
  HostRefreshPacer mAutoTimeHostRefresh{kAutoTimeHostRefreshSeconds};
  // Written-back times the page has not been shown yet: it was hidden (UI thread only).
  bool mAutoTimesUnseen = false;

  // Last plug-in information sent to the page (UI thread).
  std::string mLastSentInfo;

  // Last meter values and runtime message sent to the page (UI thread); NaN: none yet. The
  // idle tick sends them only when they changed (each one costs the page a restyle), the
  // runtime message also when it has not gone out for a while.
  double mLastSentLevelDb[4] = {kNothingSent, kNothingSent, kNothingSent, kNothingSent};
  double mLastSentGrDb = kNothingSent;
  int mLastSentSidechain = -1;
  double mLastRuntimeSendTime = -std::numeric_limits<double>::infinity();

  // Last spectrum sent to the page.
  double mLastSpectrumSendTime = 0.0;
  std::vector<double> mLastSentInput;
  std::vector<double> mLastSentOutput;
  std::vector<double> mLastSentGr;

  // Parameter caches.
  Relaxed<double> mAmount{0.0};
  Relaxed<double> mRangeDb{24.0};
  Relaxed<double> mSharpness{30.0};
  Relaxed<double> mMix{1.0};
  Relaxed<double> mHpTargetHz{20.0};
  Relaxed<double> mLpTargetHz{20000.0};
  Relaxed<double> mHpSmoothedHz{20.0};
  Relaxed<double> mLpSmoothedHz{20000.0};
  Relaxed<double> mAttackMs{8.0};
  Relaxed<double> mReleaseMs{90.0};
  Relaxed<bool> mAutoTime{true};
  Relaxed<double> mEffAttackMs{8.0};
  Relaxed<double> mEffReleaseMs{90.0};
  Relaxed<int> mLookahead{0};
  Relaxed<int> mMsMode{0};
  Relaxed<int> mListenMode{0};
  Relaxed<int> mLookaheadSamples{0};
  Relaxed<int> mSidechainCompSamples{0};
  Relaxed<double> mOutputGain{1.0};

  // Meters, written by the audio path and read by the idle tick.
  Relaxed<double> mInPeakL{0.0};
  Relaxed<double> mInPeakR{0.0};
  Relaxed<double> mOutPeakL{0.0};
  Relaxed<double> mOutPeakR{0.0};
  Relaxed<double> mGrMeterDb{0.0};

  // Display spectra of input and output, fed while the editor is open.
  DisplayAnalyser mDisplayAnalyser;

  // Per-bin gain reduction of both engines for the chart, under mGrMutex. The audio thread
  // hands over the engines' gains of its latest block through mDisplayGains, without locks;
  // BuildDisplayCurves turns them into these decibels on the UI thread.
  double mGrBins[2][kNumGrBins] = {};
  std::atomic<bool> mGrReady{false};
  std::mutex mGrMutex;
  TripleBuffer<DisplayGains> mDisplayGains;

  AutoTimeAnalyser mAutoTimeAnalyser;
  // Detector band filter states: detector 0, detector 1, listen left, listen right.
  double mDetectorStates[16] = {};
  DelayLine mDelayLookahead[2];
  DelayLine mDelayDry[2];
  DelayLine mDelayListen[2];
  DelayLine mDelaySidechain[2];
  DuckerBank mDuckerBank;

  // Held while a settings file is written.
  std::mutex mFileMutex;
  PreferencesState mPreferences;

private:
  // One block of at most mBlockSize frames.
  void RenderSubBlock(double** inputs, double** outputs, int nFrames);

  // The engines' hop for the block size (EngineHopPlan); every frame runs behind mEngineFifo.
  Relaxed<int> mEngineHop{1};
  FixedHopFifo mEngineFifo;
  // Audio-thread scratch: the mono input mix for the display.
  std::vector<double> mDisplayInput;
};
