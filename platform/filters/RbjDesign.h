#pragma once

#include "platform/filters/BiquadCascade.h"
#include "platform/filters/FilterParams.h"

namespace filters
{

// Writes the single cookbook section of an RBJ design type for the given parameter set.
void DesignRbj(DesignType type, const FilterParams& params, BiquadCascade& cascade);

} // namespace filters
