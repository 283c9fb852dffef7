#pragma once

#include <ostream>

#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

// What a host learns about a module and an instance: factory, classes, buses, parameters,
// programs.
void PrintModuleReport(std::ostream& out, const Vst3Module& module);
void PrintInstanceReport(std::ostream& out, const PluginInstance& instance);
