#pragma once

#include "platform/filters/BiquadCascade.h"
#include "platform/filters/FilterParams.h"

namespace filters
{

// Writes the sections of a Butterworth design type (orders 1 to 8) for the given parameter
// set: the analog prototype is scaled or band-transformed at pre-warped frequencies and
// mapped by the bilinear transform, one section per conjugate pair.
void DesignButterworth(DesignType type, const FilterParams& params, BiquadCascade& cascade);

} // namespace filters
