#pragma once

#include <cstdint>

#include "framework/PluginConfig.h"

inline constexpr const char* kPluginName = "BrenixDravelune";
inline constexpr const char* kMakerName = "Brenix";
inline constexpr const char* kChannelIO = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";
inline constexpr int32_t kVendorVersion = 0x00010001;
inline constexpr const char* kVersionText = "1.0.1";
// The unique ID is this number; read as four characters it is 'qDVT'. It is sometimes
// written 'zARO', which would be a different number (0x7A41524F). The number is what the VST3
// class ID, the AAX product ID and the sessions hosts have saved carry, so it is defined as the
// number and never derived from characters.
inline constexpr uint32_t kUniqueId = 0x71445654;
inline constexpr uint32_t kMakerId = 0x426E6978; // 'Bnix'

// The configuration record the plug-in hands to the framework.
PluginConfig MakeDraveluneConfig();
