#pragma once

#include <cstdint>

#include "format/aax/sdk/AaxComponentDescriptor.h"
#include "format/aax/sdk/AaxResult.h"

// Objects the host creates per instance through the functions an effect attaches.
class AAX_IEffectParameters
{
public:
  virtual ~AAX_IEffectParameters() = default;
};

class AAX_IEffectGUI
{
public:
  virtual ~AAX_IEffectGUI() = default;
};

using AAX_CreateEffectParametersProc = AAX_IEffectParameters* (*)();
using AAX_CreateEffectGUIProc = AAX_IEffectGUI* (*)();

// One effect: its names, category, processing components and creation functions. Component
// descriptors it hands out stay owned by it.
class AAX_IEffectDescriptor
{
public:
  virtual ~AAX_IEffectDescriptor() = default;

  // Null when the host cannot create one.
  virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
  virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
  virtual AAX_Result AddName(const char* name) = 0;
  virtual AAX_Result AddCategory(uint32_t category) = 0;
  virtual AAX_Result AddCreateEffectParameters(AAX_CreateEffectParametersProc create) = 0;
  virtual AAX_Result AddCreateEffectGUI(AAX_CreateEffectGUIProc create) = 0;
};
