#include "dsp/DuckerBank.h"

#include <algorithm>

void DuckerBank::ResizeBuffers(int n)
{
  const auto size = static_cast<std::size_t>(std::max(n, 0));
  for (auto* pair : {lookaheadMain, dry, listen, midSideIn, detectorIn, detector, midSideOut, wet})
    for (int ch = 0; ch < 2; ++ch)
      pair[ch].assign(size, 0.0);
}
