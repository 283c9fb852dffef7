#pragma once

#include <string>

#include "framework/ByteChunk.h"

// A factory preset: name and one little-endian double per parameter, stored as given.
struct PresetSlot
{
  bool filled = false;
  std::string name;
  ByteChunk chunk;
};

// Marks a parameter a preset does not name; replaced by the parameter's current value.
inline constexpr double PRESET_UNSET_VALUE = 9.999e-8;

// One (parameter index, value) pair for MakePresetFromNamedParams.
struct NamedParamValue
{
  int index;
  double value;
};
