#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/ByteChunk.h"
#include "framework/EditorGestures.h"
#include "framework/IParam.h"
#include "framework/IParameterEditHost.h"
#include "framework/ParamChangeSource.h"
#include "framework/PluginConfig.h"
#include "framework/PresetSlot.h"
#include "framework/ProcessorBase.h"
#include "framework/WebViewEditorDelegate.h"

// The plug-in as the format wrappers see it: configuration, parameters, factory presets,
// state hooks, editor hooks, the web-page editor delegate and the audio processor. A plug-in
// derives from it and overrides the hooks it needs; a format wrapper owns one instance and
// drives it.
class PluginBase : public ProcessorBase, public WebViewEditorDelegate
{
public:
  PluginBase(const InstanceInfo& info, const PluginConfig& config);
  ~PluginBase() override;

  // Hooks, in the order the framework declares them (HandleEditorOpened comes from the
  // editor delegate).
  virtual void HandleEditorClosed() {}
  virtual void HandleParameterChange(int paramIdx, ParamChangeSource source, int sampleOffset);
  virtual void HandleEditorParameterChange(int paramIdx, ParamChangeSource source);
  virtual bool HandleTaggedMessage(int msgTag, int ctrlTag, int dataSize, const void* data);
  // Appends the state to chunk; true on success.
  virtual bool WriteStateChunk(ByteChunk& chunk);
  // Restores the state stored at startPos; returns the position after it, or -1.
  virtual int ReadStateChunk(const ByteChunk& chunk, int startPos);
  virtual void ServiceIdleTick() {}

  const PluginConfig& Config() const { return mConfig; }

  int NParams() const { return static_cast<int>(mParams.size()); }
  IParam* GetParam(int paramIdx);
  const IParam* GetParam(int paramIdx) const;

  // Framework state reader: one little-endian double per parameter from startPos, stepped,
  // clamped and stored (stopping where the chunk ends; non-finite values are skipped), then
  // both change hooks for every parameter with kSourceRestore. Returns the position after
  // the last double read.
  int ReadParamValuesChunk(const ByteChunk& chunk, int startPos);
  // Runs HandleParameterChange and HandleEditorParameterChange for every parameter.
  void NotifyAllParametersChanged(ParamChangeSource source);
  // A change from the host: stores the normalized value and runs both change hooks. A value
  // the hooks have already run with (the host's echo of an edit, a preset or a write-back the
  // host was told of) is stored again without running them a second time. Audio thread: the
  // open page hears of a value this moved at the next SendHostValuesToPage.
  void SetParameterFromHost(int paramIdx, double normalized, int sampleOffset);
  // The values SetParameterFromHost moved since the last call, to the open page (UI thread,
  // once per editor tick): played automation reaches the page at the pace of its other updates.
  void SendHostValuesToPage();
  // A change from the editor page: stores the normalized value and runs both change hooks.
  void SetParameterFromEditor(int paramIdx, double normalized);
  // The host's value for the controller (normalized): stored without running the change
  // hooks, which run when the processing receives it. False, and nothing stored, when it does
  // not move the parameter (the host's echo, a value resent unchanged).
  bool SetControllerValueFromHost(int paramIdx, double normalized);
  // Every parameter's value to the page (nothing without an open editor).
  void SendAllParameterValuesToPage();
  // A value the plug-in sets itself (the change hooks do not run; the host is not told here).
  // True when the stored value changed.
  bool StoreParameterFromPlugin(int paramIdx, double value);

  // The format's way to the host for edits made in the editor (null: none). It must outlive
  // its installation.
  void SetParameterEditHost(IParameterEditHost* host);
  // True while a gesture of the editor page holds the parameter: values from the host for it
  // are echoes of the page's own, or would fight the user's hand. Any thread.
  bool EditorHoldsParameter(int paramIdx) const { return mEditorGestures.Holds(paramIdx); }
  void EndAllParameterGestures() override { mEditorGestures.EndAll(); }
  // Values changed on the plug-in's side without a user edit of each: the host reads them
  // again (UI thread only).
  void InformHostOfParameterValuesChanged();

  // Factory presets.
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  const PresetSlot* GetPreset(int presetIdx) const;
  // Fills the next free slot: every parameter not named keeps its current value. Values of
  // stepped parameters are truncated to whole numbers; nothing is clamped.
  bool MakePresetFromNamedParams(const char* name, std::initializer_list<NamedParamValue> values);
  // Every parameter's normalized value, in index order (to tell afterwards what a restore moved).
  std::vector<double> NormalizedValues() const;
  bool RestorePreset(int presetIdx);
  bool RestorePreset(const std::string& name);
  // A factory preset the user chose in the editor: restored, and every value it changed is
  // an edit for the host; false (nothing changed) when no preset has the name.
  bool RestorePresetFromEditor(const std::string& name);
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }

  // Host-provided track name, when the format passes one.
  std::string mTrackName;
  // Runs when the host opens the editor, before the page is shown.
  std::function<void()> mEditorInitFunc;

protected:
  // The editor delegate's view of the plug-in.
  int DelegateNumParams() const override { return NParams(); }
  const IParam* DelegateParam(int paramIdx) const override { return GetParam(paramIdx); }
  nlohmann::json BuildParamListMessage() const override;
  // Page messages: the value is set, then the host hears it as an edit (see EditorGestures).
  void SetParameterFromPage(int paramIdx, double normalized) override;
  void BeginParameterGesture(int paramIdx) override { mEditorGestures.Begin(paramIdx); }
  void EndParameterGesture(int paramIdx) override { mEditorGestures.End(paramIdx); }
  bool ForwardPageMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
  {
    return HandleTaggedMessage(msgTag, ctrlTag, dataSize, data);
  }

private:
  // Both change hooks for one parameter, after noting the value they run with.
  void RunChangeHooks(int paramIdx, ParamChangeSource source, int sampleOffset);

  PluginConfig mConfig;
  std::vector<std::unique_ptr<IParam>> mParams;
  // Per parameter, the value the change hooks last ran with (NaN before the first run).
  std::unique_ptr<std::atomic<double>[]> mAppliedValues;
  // Per parameter: the host moved it through the processing and the page has not been told.
  std::unique_ptr<std::atomic<bool>[]> mHostValueUntold;
  EditorGestures mEditorGestures;
  IParameterEditHost* mEditHost = nullptr;
  std::vector<PresetSlot> mPresets;
  int mCurrentPresetIdx = -1;
};
