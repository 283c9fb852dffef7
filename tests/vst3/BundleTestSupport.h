#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

// The built bundle, loaded once for the whole test run through the host library.
Vst3Module& Bundle();
const Vst3ClassEntry& EffectClass();

// A new instance, initialised as a host does (both roles, component handler set).
std::unique_ptr<PluginInstance> NewInstance();

// Parameter IDs of the bundle under test (the plug-in's IDs are its indices).
namespace TestParams
{
inline constexpr Steinberg::Vst::ParamID kAmount = 0;
inline constexpr Steinberg::Vst::ParamID kRange = 1;
inline constexpr Steinberg::Vst::ParamID kMix = 3;
inline constexpr Steinberg::Vst::ParamID kHpDetector = 4;
inline constexpr Steinberg::Vst::ParamID kLpDetector = 5;
inline constexpr Steinberg::Vst::ParamID kLookahead = 9;
inline constexpr Steinberg::Vst::ParamID kMsMode = 10;
inline constexpr Steinberg::Vst::ParamID kListenMode = 11;
inline constexpr Steinberg::Vst::ParamID kOutputGain = 12;
inline constexpr Steinberg::Vst::ParamID kBypass = 13;
} // namespace TestParams

// The host bypass and program-change parameters, found by their flags.
Steinberg::Vst::ParamID HostBypassId(const PluginInstance& instance);
Steinberg::Vst::ParamID ProgramChangeId(const PluginInstance& instance);

// The state chunk split into its parts: JSON text (after the 4-byte length) and the
// trailing integer. False when the bytes do not have that shape.
struct StateParts
{
  std::string json;
  int32_t trailing = 0;
};
bool SplitState(const std::vector<uint8_t>& bytes, StateParts& parts);
// Length-prefixed JSON text followed by the trailing integer.
std::vector<uint8_t> MakeState(const std::string& json, int32_t trailing);
// Value of the parameter with this name in a state's JSON text; NaN when absent.
double JsonParamValue(const std::string& json, const std::string& name);

// Deterministic noise in [-0.5, 0.5), exactly representable as float.
float NoiseSample(uint32_t& seed);
