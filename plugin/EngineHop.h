#pragma once

#include <numeric>

#include "dsp/SpectralDucker.h"

// Largest number of frames one engine call advances. With a hop close to the 2048-sample frame
// the overlap-add has almost no overlap, and dividing by the tiny window weights at the frame
// edges turns the spectral gains into spikes far above the input (15 dB at a hop of 2048).
// From half overlap on the resynthesis is well conditioned.
inline constexpr int kMaxEngineHop = 1024;
// Smallest hop chosen for blocks above kMaxEngineHop: more frames per block cost more than
// they give.
inline constexpr int kMinEngineHop = 256;

// How the engines run for a block size N. Up to kMaxEngineHop the block is one engine call.
// Above it the engines run behind a FixedHopFifo at a constant hop, so every call has the same
// length whatever N is: the largest divisor of N within [kMinEngineHop, kMaxEngineHop] when
// there is one (the FIFO then adds nothing), else the hop in that range with the largest
// common divisor g with N, which costs a FIFO delay of hop - g. Either way the engine path
// lags by kFrameSize - g: the FIFO holds back only what the block boundaries require.
struct EngineHopPlan
{
  int hop = 1;
  int fifoDelay = 0;
  bool useFifo = false;
  // The block length whose engine lag the whole engine path has: kFrameSize - alignmentStep.
  int AlignmentStep() const { return hop - fifoDelay; }
};

inline EngineHopPlan PlanEngineHop(int blockSize)
{
  EngineHopPlan plan;
  if (blockSize <= kMaxEngineHop)
  {
    plan.hop = blockSize < 1 ? 1 : blockSize;
    return plan;
  }
  plan.useFifo = true;
  int bestDivisor = 0;
  for (int hop = kMaxEngineHop; hop >= kMinEngineHop; --hop)
  {
    const int divisor = std::gcd(blockSize, hop);
    if (divisor == hop)
    {
      plan.hop = hop;
      plan.fifoDelay = 0;
      return plan;
    }
    if (divisor > bestDivisor)
    {
      bestDivisor = divisor;
      plan.hop = hop;
      plan.fifoDelay = hop - divisor;
    }
  }
  return plan;
}

inline int EngineHopLength(int blockSize) { return PlanEngineHop(blockSize).hop; }

// Latency of every output path: the engine path's overlap-add wait plus the lookahead.
inline int ReportedLatency(const EngineHopPlan& plan, int lookaheadSamples)
{
  const int wait = SpectralDucker::kFrameSize - plan.AlignmentStep();
  return (wait > 0 ? wait : 0) + lookaheadSamples;
}
