#include "ui/FactoryPresets.h"

#include <algorithm>
#include <string>

#include "framework/PluginBase.h"
#include "ui/MessageTags.h"

nlohmann::json BuildFactoryPresetList(const PluginBase& plugin)
{
  nlohmann::json presets = nlohmann::json::array();
  for (int i = 0; i < plugin.NPresets(); ++i)
  {
    const PresetSlot* slot = plugin.GetPreset(i);
    if (slot && slot->filled)
      presets.push_back({{"index", i}, {"name", slot->name}});
  }
  return {{"presets", std::move(presets)}};
}

void SendFactoryPresetList(PluginBase& plugin)
{
  // Preset names are the plug-in's own ASCII texts; replace only guards the writer.
  const std::string text =
      BuildFactoryPresetList(plugin).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  plugin.SendArbitraryMsgToPage(PRESET_LIST_FACTORY_MSG_TAG, static_cast<int>(text.size()), text.data());
}

void LoadFactoryPreset(PluginBase& plugin, const nlohmann::json& request)
{
  if (!request.is_object())
    return;
  const auto member = request.find("name");
  const std::string name = member == request.end() ? std::string() : member->get<std::string>();
  if (name.empty())
    return;

  // The page is answered the same way whether or not a slot had the name. The host hears
  // the preset's changes as the user's edits.
  plugin.RestorePresetFromEditor(name);
  SendAllParamValuesToPage(plugin);
  const nlohmann::json reply = {{"name", name}, {"ok", true}};
  const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  plugin.SendArbitraryMsgToPage(PRESET_LOAD_FACTORY_MSG_TAG, static_cast<int>(text.size()), text.data());
}

void SendAllParamValuesToPage(PluginBase& plugin)
{
  for (int i = 0; i < plugin.NParams(); ++i)
  {
    const IParam* param = plugin.GetParam(i);
    if (!param)
      continue;
    const double normalized = std::clamp(param->ToNormalized(param->Constrain(param->Value())), 0.0, 1.0);
    plugin.SendParameterValueFromDelegate(i, normalized, true);
  }
}
