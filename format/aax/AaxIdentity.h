#pragma once

#include <array>
#include <cstdint>

#include "format/aax/sdk/AaxResult.h"
#include "plugin/PluginIdentity.h"

inline constexpr const char* kAaxEffectId = "com.Brenix.aax.BrenixDravelune";
inline constexpr const char* kAaxMidiNodeName = "BrenixDravelune Midi";
inline constexpr const char* kAaxAuxOutputNameFormat = "Output %i";
inline constexpr uint32_t kAaxCategory = 0; // no category

// Major in the upper 16 bits, minor in bits 8-15, patch in bits 0-7: the vendor version's own packing.
inline constexpr uint32_t kAaxPackageVersion = static_cast<uint32_t>(kVendorVersion);

// Type IDs of the described configurations, in order: 'IEF1', 'IEF2' and 'IEA1', 'IEA2'.
inline constexpr std::array<AAX_CTypeID, 2> kAaxNativeTypeIds = {0x49454631, 0x49454632};
inline constexpr std::array<AAX_CTypeID, 2> kAaxAudioSuiteTypeIds = {0x49454131, 0x49454132};
