#pragma once

#include "format/aax/AaxSetupRecord.h"
#include "format/aax/sdk/AaxCollection.h"
#include "framework/ChannelIO.h"

// The wrapper's functions that make the per-instance objects of the effect.
struct AaxCreateFunctions
{
  AAX_CreateEffectParametersProc effectParameters = nullptr;
  AAX_CreateEffectGUIProc editor = nullptr;
};

// Describes the plug-in's one effect to the host. Returns AAX_SUCCESS, AAX_ERROR_NULL_OBJECT
// when no effect descriptor can be made, or else the results of the failing calls combined by
// bitwise or. Any failure before registration leaves the effect unregistered.
AAX_Result DescribeAaxEffect(AAX_ICollection* collection, const AaxCreateFunctions& create);

// Fills the record for one configuration: stem formats from its buses, the plug-in's and the
// given type IDs, the transport node. The side-chain flag is left to the caller.
void FillAaxSetupForConfig(const ChannelConfig& config, AAX_CTypeID nativeId, AAX_CTypeID audioSuiteId,
                           AaxSetupRecord& setup);
