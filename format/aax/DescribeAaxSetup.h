#pragma once

#include "format/aax/AaxSetupRecord.h"
#include "format/aax/sdk/AaxEffectDescriptor.h"

// Turns the record into one processing component of the effect. Returns the results of
// every call made, combined by bitwise or; AAX_ERROR_NULL_OBJECT when no component can be made.
AAX_Result DescribeAaxSetup(const AaxSetupRecord& setup, AAX_IEffectDescriptor& effect);
