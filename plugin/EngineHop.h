#pragma once

#include "dsp/SpectralDucker.h"

// Largest number of frames one engine call advances. With a hop close to the 2048-sample frame
// the overlap-add has almost no overlap, and dividing by the tiny window weights at the frame
// edges turns the spectral gains into spikes far above the input (15 dB at a hop of 2048).
// From half overlap on the resynthesis is well conditioned.
inline constexpr int kMaxEngineHop = 1024;

// Frames per engine call for a block size N: the block itself up to kMaxEngineHop, above it
// the largest equal split of the block within that limit, so the hop stays constant. A block
// size with no such split (a large prime, say) takes the nearest split, whose last call is one
// frame shorter.
inline int EngineHopLength(int blockSize)
{
  if (blockSize <= kMaxEngineHop)
    return blockSize < 1 ? 1 : blockSize;
  const int minCalls = (blockSize + kMaxEngineHop - 1) / kMaxEngineHop;
  for (int calls = minCalls; blockSize / calls >= 256; ++calls)
    if (blockSize % calls == 0)
      return blockSize / calls;
  return (blockSize + minCalls - 1) / minCalls;
}

// Latency of every output path: the engines' overlap-add wait plus the lookahead.
inline int ReportedLatency(int engineHop, int lookaheadSamples)
{
  const int wait = SpectralDucker::kFrameSize - engineHop;
  return (wait > 0 ? wait : 0) + lookaheadSamples;
}
