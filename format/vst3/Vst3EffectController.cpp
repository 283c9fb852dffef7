#include <algorithm>
#include <cmath>
#include <vector>

#include "format/vst3/HostCallScope.h"
#include "format/vst3/Utf16Text.h"
#include "format/vst3/Vst3Effect.h"
#include "format/vst3/Vst3ParamIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr const char* kHostBypassTitle = "Host Bypass";
constexpr const char* kProgramTitle = "Program";

std::string Trimmed(const std::string& text)
{
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

double Clamp01(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }
} // namespace

int Vst3Effect::NumHostParams() const { return mPlugin->NParams() + 1 + (HasProgramList() ? 1 : 0); }

int Vst3Effect::ProgramIndexFromNormalized(double normalized) const
{
  const int last = std::max(0, mPlugin->NPresets() - 1);
  return static_cast<int>(std::lround(Clamp01(normalized) * last));
}

double Vst3Effect::ProgramNormalized(int programIndex) const
{
  const int last = mPlugin->NPresets() - 1;
  return last > 0 ? std::clamp(programIndex, 0, last) / static_cast<double>(last) : 0.0;
}

int32 PLUGIN_API Vst3Effect::getParameterCount() { return NumHostParams(); }

tresult PLUGIN_API Vst3Effect::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (paramIndex < 0 || paramIndex >= NumHostParams())
      return kInvalidArgument;
    info = ParameterInfo{};
    info.unitId = kRootUnitId;
    if (const IParam* param = mPlugin->GetParam(paramIndex))
    {
      info.id = static_cast<ParamID>(paramIndex);
      CopyUtf8ToField(param->Name(), info.title, 128);
      CopyUtf8ToField(param->Name(), info.shortTitle, 128);
      CopyUtf8ToField(param->Label(), info.units, 128);
      info.stepCount = param->StepCount();
      info.defaultNormalizedValue = param->ToNormalized(param->GetDefault());
      info.flags = ParameterInfo::kCanAutomate;
      if (param->GetKind() == IParam::Kind::Enum)
        info.flags |= ParameterInfo::kIsList;
      return kResultOk;
    }
    if (paramIndex == mPlugin->NParams())
    {
      info.id = kHostBypassParamId;
      CopyUtf8ToField(kHostBypassTitle, info.title, 128);
      CopyUtf8ToField(kHostBypassTitle, info.shortTitle, 128);
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
      return kResultOk;
    }
    info.id = kProgramChangeParamId;
    CopyUtf8ToField(kProgramTitle, info.title, 128);
    CopyUtf8ToField(kProgramTitle, info.shortTitle, 128);
    info.stepCount = std::max(0, mPlugin->NPresets() - 1);
    info.defaultNormalizedValue = 0.0;
    info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!string)
      return kInvalidArgument;
    std::string text;
    if (const IParam* param = mPlugin->GetParam(static_cast<int>(id)); param)
      text = param->DisplayForHost(param->FromNormalized(valueNormalized));
    else if (id == kHostBypassParamId)
      text = valueNormalized >= 0.5 ? "on" : "off";
    else if (id == kProgramChangeParamId && HasProgramList())
    {
      const PresetSlot* preset = mPlugin->GetPreset(ProgramIndexFromNormalized(valueNormalized));
      text = preset ? preset->name : "";
    }
    else
      return kInvalidArgument;
    CopyUtf8ToField(text, string, 128);
    return kResultOk;
  });
}

// Accepts what getParamStringByValue shows, and numbers with or without the unit label.
tresult PLUGIN_API Vst3Effect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!string)
      return kInvalidArgument;
    const std::string text = Trimmed(Utf16ToUtf8(string));
    if (const IParam* param = mPlugin->GetParam(static_cast<int>(id)); param)
    {
      double value = 0.0;
      bool ok = param->StringToValue(text, value);
      const std::string& label = param->Label();
      if (!ok && !label.empty() && text.size() > label.size() &&
          text.compare(text.size() - label.size(), label.size(), label) == 0)
        ok = param->StringToValue(Trimmed(text.substr(0, text.size() - label.size())), value);
      if (!ok)
        return kResultFalse;
      valueNormalized = param->ToNormalized(value);
      return kResultOk;
    }
    if (id == kHostBypassParamId)
    {
      if (text == "on" || text == "1")
        valueNormalized = 1.0;
      else if (text == "off" || text == "0")
        valueNormalized = 0.0;
      else
        return kResultFalse;
      return kResultOk;
    }
    if (id == kProgramChangeParamId)
    {
      for (int i = 0; i < mPlugin->NPresets(); ++i)
        if (const PresetSlot* preset = mPlugin->GetPreset(i); preset && preset->filled && preset->name == text)
        {
          valueNormalized = ProgramNormalized(i);
          return kResultOk;
        }
      return kResultFalse;
    }
    return kInvalidArgument;
  });
}

ParamValue PLUGIN_API Vst3Effect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
  return GuardHostEntry<ParamValue>(0.0, [&]() -> ParamValue {
    if (const IParam* param = mPlugin->GetParam(static_cast<int>(id)); param)
      return param->FromNormalized(valueNormalized);
    if (id == kHostBypassParamId)
      return valueNormalized >= 0.5 ? 1.0 : 0.0;
    if (id == kProgramChangeParamId)
      return ProgramIndexFromNormalized(valueNormalized);
    return valueNormalized;
  });
}

ParamValue PLUGIN_API Vst3Effect::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
  return GuardHostEntry<ParamValue>(0.0, [&]() -> ParamValue {
    if (const IParam* param = mPlugin->GetParam(static_cast<int>(id)); param)
      return param->ToNormalized(plainValue);
    if (id == kHostBypassParamId)
      return plainValue >= 0.5 ? 1.0 : 0.0;
    if (id == kProgramChangeParamId)
      return std::isnan(plainValue) ? 0.0 : ProgramNormalized(static_cast<int>(std::lround(plainValue)));
    return plainValue;
  });
}

ParamValue PLUGIN_API Vst3Effect::getParamNormalized(ParamID id)
{
  return GuardHostEntry<ParamValue>(0.0, [&]() -> ParamValue {
    if (const IParam* param = mPlugin->GetParam(static_cast<int>(id)); param)
      return param->GetNormalized();
    if (id == kHostBypassParamId)
      return mHostBypass.load();
    if (id == kProgramChangeParamId)
      return ProgramNormalized(std::max(0, mPlugin->GetCurrentPresetIdx()));
    return 0.0;
  });
}

// The controller side of a single-object effect: values are stored for the host to read
// back; the processing picks changes up when the host sends them through process(), where
// the plug-in's change handler runs. A value that does not move the parameter (the host's
// echo, a value resent every cycle) changes nothing and reaches no page from here: a value
// the processing took reaches it at the editor's next tick (SendHostValuesToPage). While the
// user drags a parameter in the editor, the host's value for it is its echo of the drag and
// is not taken (see ApplyParameterChanges).
//
// A program change restores the preset here, on the host's thread, and shows its values to
// the open page. The host hears of them without being called from inside this call (hosts
// may hold locks here, Ardour its process lock): as output parameter changes of the next
// process(), and by a request to re-read every value at the next moment outside its calls.
tresult PLUGIN_API Vst3Effect::setParamNormalized(ParamID id, ParamValue value)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (IParam* param = mPlugin->GetParam(static_cast<int>(id)); param)
    {
      if (mPlugin->EditorHoldsParameter(static_cast<int>(id)))
        return kResultOk;
      // The host's own value supersedes what a program change left to report of it.
      mReportFromProcess[static_cast<size_t>(id)].store(false);
      if (!mPlugin->SetControllerValueFromHost(static_cast<int>(id), value))
        return kResultOk;
      // The open editor follows the host (a page call without an open editor does nothing).
      mPlugin->SendParameterValueFromDelegate(static_cast<int>(id), param->GetNormalized(), true);
      return kResultOk;
    }
    if (id == kHostBypassParamId)
    {
      mHostBypass.store(value >= 0.5 ? 1.0 : 0.0);
      return kResultOk;
    }
    if (id == kProgramChangeParamId && HasProgramList())
    {
      const std::vector<double> before = mPlugin->NormalizedValues();
      if (!mPlugin->RestorePreset(ProgramIndexFromNormalized(value)))
        return kResultFalse;
      ReportToHostFromProcess(before);
      RestartComponent(kParamValuesChanged);
      mPlugin->SendAllParameterValuesToPage();
      return kResultOk;
    }
    return kInvalidArgument;
  });
}

void Vst3Effect::SupersedeReportsToHost()
{
  for (int i = 0; i < mPlugin->NParams(); ++i)
    mReportFromProcess[static_cast<size_t>(i)].store(false);
}

void Vst3Effect::ReportToHostFromProcess(const std::vector<double>& normalizedBefore)
{
  for (int i = 0; i < mPlugin->NParams(); ++i)
    if (mPlugin->GetParam(i)->GetNormalized() != normalizedBefore[static_cast<size_t>(i)])
      mReportFromProcess[static_cast<size_t>(i)].store(true);
}
