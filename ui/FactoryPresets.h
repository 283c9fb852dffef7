#pragma once

#include <nlohmann/json.hpp>

class PluginBase;

// The page's Factory tab: the list of the built-in presets and loading one by name.

// {"presets": [{"index": slot position, "name": slot name}, ...]} for every filled slot, in
// slot order.
nlohmann::json BuildFactoryPresetList(const PluginBase& plugin);

// Sends BuildFactoryPresetList with PRESET_LIST_FACTORY_MSG_TAG.
void SendFactoryPresetList(PluginBase& plugin);

// Request {"name"}: restores the first slot of that name (names match byte for byte), sends
// every parameter value, then {"name", "ok": true} with PRESET_LOAD_FACTORY_MSG_TAG, also when
// no slot has the name. A request that is not an object or has no name does nothing; a "name"
// that is not a text throws nlohmann::json::type_error.
void LoadFactoryPreset(PluginBase& plugin, const nlohmann::json& request);

// Every parameter's normalized value to the page as "SPVFD(i, v)".
void SendAllParamValuesToPage(PluginBase& plugin);
