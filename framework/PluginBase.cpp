#include "framework/PluginBase.h"

#include <cmath>

#include "framework/ParamListMessage.h"

PluginBase::PluginBase(const InstanceInfo&, const PluginConfig& config) : ProcessorBase(config), mConfig(config)
{
  SetEditorSize(config.plugWidth, config.plugHeight);
  mParams.reserve(static_cast<size_t>(std::max(0, config.nParams)));
  for (int i = 0; i < config.nParams; ++i)
    mParams.push_back(std::make_unique<IParam>());
  mPresets.resize(static_cast<size_t>(std::max(0, config.nPresets)));
}

PluginBase::~PluginBase() = default;

void PluginBase::HandleParameterChange(int, ParamChangeSource, int) {}

void PluginBase::HandleEditorParameterChange(int, ParamChangeSource) {}

bool PluginBase::HandleTaggedMessage(int, int, int, const void*) { return false; }

bool PluginBase::WriteStateChunk(ByteChunk& chunk)
{
  for (const auto& param : mParams)
    chunk.PutDoubleLE(param->Value());
  return chunk.Size() > 0;
}

int PluginBase::ReadStateChunk(const ByteChunk& chunk, int startPos) { return ReadParamValuesChunk(chunk, startPos); }

IParam* PluginBase::GetParam(int paramIdx)
{
  return (paramIdx >= 0 && paramIdx < NParams()) ? mParams[static_cast<size_t>(paramIdx)].get() : nullptr;
}

const IParam* PluginBase::GetParam(int paramIdx) const
{
  return (paramIdx >= 0 && paramIdx < NParams()) ? mParams[static_cast<size_t>(paramIdx)].get() : nullptr;
}

int PluginBase::ReadParamValuesChunk(const ByteChunk& chunk, int startPos)
{
  int pos = startPos;
  for (auto& param : mParams)
  {
    double value = 0.0;
    const int next = chunk.GetDoubleLE(value, pos);
    if (next < 0)
      break;
    pos = next;
    param->Set(value); // steps, clamps; a non-finite value leaves the parameter as it was
  }
  NotifyAllParametersChanged(kSourceRestore);
  return pos;
}

void PluginBase::NotifyAllParametersChanged(ParamChangeSource source)
{
  for (int i = 0; i < NParams(); ++i)
  {
    HandleParameterChange(i, source, -1);
    HandleEditorParameterChange(i, source);
  }
}

void PluginBase::SetParameterFromHost(int paramIdx, double normalized, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalized);
  HandleParameterChange(paramIdx, kSourceHost, sampleOffset);
  HandleEditorParameterChange(paramIdx, kSourceHost);
}

void PluginBase::SetParameterFromEditor(int paramIdx, double normalized)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalized);
  HandleParameterChange(paramIdx, kSourceEditor, -1);
  HandleEditorParameterChange(paramIdx, kSourceEditor);
}

const PresetSlot* PluginBase::GetPreset(int presetIdx) const
{
  return (presetIdx >= 0 && presetIdx < NPresets()) ? &mPresets[static_cast<size_t>(presetIdx)] : nullptr;
}

bool PluginBase::MakePresetFromNamedParams(const char* name, std::initializer_list<NamedParamValue> values)
{
  for (auto& slot : mPresets)
  {
    if (slot.filled)
      continue;
    slot.filled = true;
    slot.name = name ? name : "";
    std::vector<double> state(mParams.size(), PRESET_UNSET_VALUE);
    for (const auto& [index, value] : values)
    {
      const IParam* param = GetParam(index);
      if (!param)
        continue;
      // Stepped kinds take the value as a whole number, the way an integer argument would arrive.
      state[static_cast<size_t>(index)] = param->Stepped() ? std::trunc(value) : value;
    }
    for (size_t i = 0; i < state.size(); ++i)
      if (state[i] == PRESET_UNSET_VALUE)
        state[i] = mParams[i]->Value();
    for (double value : state)
      slot.chunk.PutDoubleLE(value);
    return true;
  }
  return false;
}

bool PluginBase::RestorePreset(int presetIdx)
{
  const PresetSlot* slot = GetPreset(presetIdx);
  if (!slot || !slot->filled)
    return false;
  if (ReadStateChunk(slot->chunk, 0) <= 0)
    return false;
  mCurrentPresetIdx = presetIdx;
  return true;
}

bool PluginBase::RestorePreset(const std::string& name)
{
  for (int i = 0; i < NPresets(); ++i)
    if (mPresets[static_cast<size_t>(i)].filled && mPresets[static_cast<size_t>(i)].name == name)
      return RestorePreset(i);
  return false;
}

nlohmann::json PluginBase::BuildParamListMessage() const
{
  std::vector<const IParam*> params;
  for (const auto& param : mParams)
    params.push_back(param.get());
  return ::BuildParamListMessage(params);
}
