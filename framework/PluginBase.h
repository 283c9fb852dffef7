#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/ByteChunk.h"
#include "framework/IParam.h"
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
  // A change from the host: stores the normalized value and runs both change hooks.
  void SetParameterFromHost(int paramIdx, double normalized, int sampleOffset);
  // A change from the editor page: stores the normalized value and runs both change hooks.
  void SetParameterFromEditor(int paramIdx, double normalized);

  // Factory presets.
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  const PresetSlot* GetPreset(int presetIdx) const;
  // Fills the next free slot: every parameter not named keeps its current value. Values of
  // stepped parameters are truncated to whole numbers; nothing is clamped.
  bool MakePresetFromNamedParams(const char* name, std::initializer_list<NamedParamValue> values);
  bool RestorePreset(int presetIdx);
  bool RestorePreset(const std::string& name);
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
  void SetParameterFromPage(int paramIdx, double normalized) override { SetParameterFromEditor(paramIdx, normalized); }
  bool ForwardPageMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
  {
    return HandleTaggedMessage(msgTag, ctrlTag, dataSize, data);
  }

private:
  PluginConfig mConfig;
  std::vector<std::unique_ptr<IParam>> mParams;
  std::vector<PresetSlot> mPresets;
  int mCurrentPresetIdx = -1;
};
