#pragma once

#include <cstdint>

#include "format/aax/sdk/AaxEffectDescriptor.h"
#include "format/aax/sdk/AaxResult.h"

// What the host hands a module at registration: the module's effects and package details.
// Effect descriptors it hands out stay owned by it.
class AAX_ICollection
{
public:
  virtual ~AAX_ICollection() = default;

  // Null when the host cannot create one.
  virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
  virtual AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
  virtual AAX_Result SetManufacturerName(const char* name) = 0;
  virtual AAX_Result AddPackageName(const char* name) = 0;
  virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};
