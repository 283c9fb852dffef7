#pragma once

#include "dsp/SpectralDucker.h"

// Largest number of frames one engine call advances. With a hop close to the 2048-sample frame
// the overlap-add has almost no overlap, and dividing by the tiny window weights at the frame
// edges turns the spectral gains into spikes far above the input (15 dB at a hop of 2048).
// From half overlap on the resynthesis is well conditioned.
inline constexpr int kMaxEngineHop = 1024;

// How the engines run for a block size N. Up to kMaxEngineHop the block is one engine call,
// whose output lags by kFrameSize - N. Above it the engines run behind a FixedHopFifo at
// kMaxEngineHop: the engine's lag follows the length of each call, so every call must have
// the same length whatever the host's blocks are. The FIFO holds back hop - 1 samples, the
// most that any block of at most N frames can find missing, so blocks shorter than N (hosts
// often announce a larger maximum than they send) keep the same alignment. The engine path
// then lags by kFrameSize - 1 for every N above kMaxEngineHop.
struct EngineHopPlan
{
  int hop = 1;
  int fifoDelay = 0;
  bool useFifo = false;
  // The call length that gives the whole engine path's lag: kFrameSize - AlignmentStep().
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
  plan.hop = kMaxEngineHop;
  plan.fifoDelay = kMaxEngineHop - 1;
  plan.useFifo = true;
  return plan;
}

inline int EngineHopLength(int blockSize) { return PlanEngineHop(blockSize).hop; }

// Latency of every output path: the engine path's overlap-add wait plus the lookahead.
inline int ReportedLatency(const EngineHopPlan& plan, int lookaheadSamples)
{
  const int wait = SpectralDucker::kFrameSize - plan.AlignmentStep();
  return (wait > 0 ? wait : 0) + lookaheadSamples;
}
