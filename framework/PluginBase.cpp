#include "framework/PluginBase.h"

#include <cmath>
#include <limits>

#include "framework/ParamListMessage.h"

namespace
{
// Hosts may keep normalized values in single precision: a value back from the host that
// lies this close to the one applied is that value.
constexpr double kEchoTolerance = 1e-6;

// The page knows values to six decimals: a value it sends back unchanged is no edit.
bool Moved(double before, double after) { return std::fabs(after - before) > kEchoTolerance; }
} // namespace

PluginBase::PluginBase(const InstanceInfo&, const PluginConfig& config)
    : ProcessorBase(config), mConfig(config),
      mAppliedValues(std::make_unique<std::atomic<double>[]>(static_cast<size_t>(std::max(1, config.nParams)))),
      mHostValueUntold(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(std::max(1, config.nParams)))),
      mEditorGestures(config.nParams, &mHostCallTime)
{
  SetEditorSize(config.plugWidth, config.plugHeight);
  mParams.reserve(static_cast<size_t>(std::max(0, config.nParams)));
  for (int i = 0; i < config.nParams; ++i)
  {
    mParams.push_back(std::make_unique<IParam>());
    mAppliedValues[static_cast<size_t>(i)].store(std::numeric_limits<double>::quiet_NaN());
    mHostValueUntold[static_cast<size_t>(i)].store(false);
  }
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

void PluginBase::RunChangeHooks(int paramIdx, ParamChangeSource source, int sampleOffset)
{
  mAppliedValues[static_cast<size_t>(paramIdx)].store(mParams[static_cast<size_t>(paramIdx)]->Value(),
                                                      std::memory_order_relaxed);
  HandleParameterChange(paramIdx, source, sampleOffset);
  HandleEditorParameterChange(paramIdx, source);
}

void PluginBase::NotifyAllParametersChanged(ParamChangeSource source)
{
  for (int i = 0; i < NParams(); ++i)
    RunChangeHooks(i, source, -1);
}

void PluginBase::SetParameterFromHost(int paramIdx, double normalized, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  const double applied = mAppliedValues[static_cast<size_t>(paramIdx)].load(std::memory_order_relaxed);
  const double incoming = param->Constrain(param->FromNormalized(normalized));
  // An echo runs no hook a second time (no plug-in information resent, no analyser reset)
  // and leaves the exact value the hooks ran with.
  if (std::fabs(param->ToNormalized(incoming) - param->ToNormalized(applied)) <= kEchoTolerance)
  {
    // The page may show the other value the controller held.
    if (param->Value() != applied)
      mHostValueUntold[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
    param->Set(applied);
    return;
  }
  param->Set(incoming);
  RunChangeHooks(paramIdx, kSourceHost, sampleOffset);
  // Hosts that play automation pass each value here and set it on the controller too, in
  // either order: when the controller's call comes second it moves nothing, so the page hears
  // of the value from here.
  mHostValueUntold[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
}

void PluginBase::SendHostValuesToPage()
{
  for (int paramIdx = 0; paramIdx < NParams(); ++paramIdx)
    if (mHostValueUntold[static_cast<size_t>(paramIdx)].exchange(false, std::memory_order_acq_rel))
    {
      // A drag in the editor has moved it since: the page shows the hand's value already.
      if (EditorHoldsParameter(paramIdx))
        continue;
      const IParam* param = GetParam(paramIdx);
      SendParameterValueFromDelegate(paramIdx, param->ToNormalized(param->Constrain(param->Value())), true);
    }
}

void PluginBase::SetParameterFromEditor(int paramIdx, double normalized)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalized);
  RunChangeHooks(paramIdx, kSourceEditor, -1);
}

void PluginBase::SetParameterFromPage(int paramIdx, double normalized)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  const double before = param->GetNormalized();
  SetParameterFromEditor(paramIdx, normalized);
  const double after = param->GetNormalized();
  mEditorGestures.Change(paramIdx, after, Moved(before, after));
}

bool PluginBase::SetControllerValueFromHost(int paramIdx, double normalized)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return false;
  const double before = param->GetNormalized();
  if (!Moved(before, param->ToNormalized(param->Constrain(param->FromNormalized(normalized)))))
    return false;
  param->SetNormalized(normalized);
  return param->GetNormalized() != before;
}

void PluginBase::SendAllParameterValuesToPage()
{
  for (int paramIdx = 0; paramIdx < NParams(); ++paramIdx)
  {
    const IParam* param = GetParam(paramIdx);
    SendParameterValueFromDelegate(paramIdx, param->ToNormalized(param->Constrain(param->Value())), true);
  }
}

bool PluginBase::StoreParameterFromPlugin(int paramIdx, double value)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return false;
  const double before = param->Value();
  param->Set(value);
  // The plug-in's own state holds this value already: the host's echo of it is no change.
  mAppliedValues[static_cast<size_t>(paramIdx)].store(param->Value(), std::memory_order_relaxed);
  return param->Value() != before;
}

void PluginBase::SetParameterEditHost(IParameterEditHost* host)
{
  mEditHost = host;
  mEditorGestures.SetHost(host);
}

void PluginBase::InformHostOfParameterValuesChanged()
{
  const HostCallTime::Scope inHost(&mHostCallTime);
  if (mEditHost)
    mEditHost->ParameterValuesChanged();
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

std::vector<double> PluginBase::NormalizedValues() const
{
  std::vector<double> values;
  values.reserve(mParams.size());
  for (const auto& param : mParams)
    values.push_back(param->GetNormalized());
  return values;
}

bool PluginBase::RestorePresetFromEditor(const std::string& name)
{
  const std::vector<double> before = NormalizedValues();
  if (!RestorePreset(name))
    return false;
  // The user changed these values as surely as by turning each control; the preset's
  // program number changed too, which only a re-read of every value tells the host.
  for (int i = 0; i < NParams(); ++i)
  {
    const double after = mParams[static_cast<size_t>(i)]->GetNormalized();
    mEditorGestures.Change(i, after, Moved(before[static_cast<size_t>(i)], after));
  }
  InformHostOfParameterValuesChanged();
  return true;
}

nlohmann::json PluginBase::BuildParamListMessage() const
{
  std::vector<const IParam*> params;
  for (const auto& param : mParams)
    params.push_back(param.get());
  return ::BuildParamListMessage(params);
}
