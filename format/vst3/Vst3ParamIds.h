#pragma once

#include "pluginterfaces/vst/vsttypes.h"

// Parameter IDs the wrapper adds after the plug-in's own (whose IDs are their indices).
// Both lie far above any plug-in index and below the range VST3 reserves for hosts.
inline constexpr Steinberg::Vst::ParamID kHostBypassParamId = 0x62797073;    // 'byps'
inline constexpr Steinberg::Vst::ParamID kProgramChangeParamId = 0x70726F67; // 'prog'
// The one program list: the plug-in's factory presets.
inline constexpr Steinberg::Vst::ProgramListID kFactoryProgramListId = 1;
