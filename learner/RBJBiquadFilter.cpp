/*
 * Builds a new section of the class that matches a FilterBand response code; each one starts as
 * the identity filter.
 */
#include "learner/RBJBiquadFilter.h"

namespace RBJ
{

std::unique_ptr<BiquadFilter> makeSection(int type)
{
  switch (type)
  {
    case 0: return std::make_unique<LowPass>();
    case 2: return std::make_unique<HighPass>();
    case 4: return std::make_unique<PeakingEQ>();
    case 6: return std::make_unique<LowShelf>();
    case 8: return std::make_unique<HighShelf>();
    case 10: return std::make_unique<BandPass>();
    // Any other code gives nullptr.
    default: return nullptr;
  }
}

} // namespace RBJ
