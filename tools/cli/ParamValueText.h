#pragma once

#include <optional>
#include <string>

#include "tools/host/PluginInstance.h"

// The text to hand to the plug-in when `text` is a value and nothing else: one of a stepped
// parameter's display texts in any letter case (handed over as the plug-in writes it), or a
// number in C notation followed by nothing but the parameter's unit. The plug-in reads the
// leading number of any text, so "50=60" or "6,5" would pass as 50 or 6 without this check.
// `hint` always says what the parameter takes.
std::optional<std::string> WholeParamValue(const PluginInstance& instance, const ParamEntry& param,
                                           const std::string& text, std::string& hint);
