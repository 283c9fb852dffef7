#pragma once

#include "learner/AutoGainLUFS.h"

// Meter that reports the gated integrated loudness of everything added since the last reset.
class AutoGainLUFSIntegrated : public AutoGainLUFS
{
public:
  AutoGainLUFSIntegrated() { mMode = EBUR128_MODE_I; }

  // At least -70 LUFS (-67 per mono channel in the per-channel mode); -100 with no channel there.
  double getLoudness() override;
};
