#pragma once

#include <cstdint>

#include "format/aax/sdk/AaxResult.h"
#include "format/aax/sdk/AaxStemFormat.h"

// Properties of a processing component. Stem formats are passed as their enumerator value,
// booleans as 0 or 1.
enum class AAX_EProperty
{
  ManufacturerID,
  ProductID,
  PlugInID_Native,
  PlugInID_AudioSuite,
  InputStemFormat,
  OutputStemFormat,
  HybridInputStemFormat,
  HybridOutputStemFormat,
  CanBypass,
  LatencyContribution,
};

enum class AAX_EMIDINodeType
{
  LocalInput,
  LocalOutput,
  Global,
  Transport,
};

// One processing component of an effect: its I/O, nodes and identifying properties.
class AAX_IComponentDescriptor
{
public:
  virtual ~AAX_IComponentDescriptor() = default;

  virtual AAX_Result AddProperty(AAX_EProperty property, int32_t value) = 0;
  virtual AAX_Result AddSideChainIn() = 0;
  virtual AAX_Result AddMIDINode(AAX_EMIDINodeType type, const char* name, uint32_t channelMask) = 0;
  virtual AAX_Result AddAuxOutputStem(AAX_EStemFormat format, const char* name) = 0;
  virtual AAX_Result AddMeters(const AAX_CTypeID* meterIds, uint32_t count) = 0;
};
