#pragma once

#include <cstdint>

// Result codes and identifiers of the AAX interfaces, as far as the plug-in's description uses them.
using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;

inline constexpr AAX_Result AAX_SUCCESS = 0;
// A requested object (descriptor, component) could not be created.
inline constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;

// The four-character code 'none', used for identifiers that were never set.
inline constexpr AAX_CTypeID AAX_TYPEID_NONE = 0x6E6F6E65;
