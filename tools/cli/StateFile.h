#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

// Reads a saved plug-in state; false with a message naming the file when it is missing, a
// folder, unreadable or far larger than any state.
bool ReadStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// How many of the plug-in's own parameters (not the host bypass or program change) `bytes`
// sets, tried on a separate instance of the class: every parameter is put at its minimum
// and the state restored, then at its maximum and the state restored again; a parameter
// that ends equal both times came from the state. A plug-in accepts any bytes as a state and
// keeps what it cannot read, so this is how a host learns whether the state was taken.
// Nothing when no instance can be made.
struct StateProbe
{
  int set = 0;
  int total = 0;
};
std::optional<StateProbe> ProbeState(const Vst3Module& module, const Steinberg::TUID cid,
                                     const std::vector<uint8_t>& bytes);
