#pragma once

#include "dsp/SpectralDucker.h"

// Largest number of frames one engine call advances. With a hop close to the 2048-sample frame
// the overlap-add has almost no overlap, and dividing by the tiny window weights at the frame
// edges turns the spectral gains into spikes far above the input (15 dB at a hop of 2048).
// From half overlap on the resynthesis is well conditioned.
inline constexpr int kMaxEngineHop = 1024;

// How the engines run for a prepared block size N: one frame per hop of H = min(N,
// kMaxEngineHop) samples, behind a FixedHopFifo, whatever lengths the host's calls have. A
// frame's output lags its input by kFrameSize - H (the overlap-add), and the FIFO holds back
// H - 1 samples, the most that any call of 1 to N frames can find missing. So every sample
// leaves the engine path kFrameSize - 1 samples late, for every N and every sequence of call
// lengths, and the latency never depends on how the host cuts its cycles.
struct EngineHopPlan
{
  int hop = 1;
  int fifoDelay = 0;
};

inline EngineHopPlan PlanEngineHop(int blockSize)
{
  EngineHopPlan plan;
  plan.hop = blockSize < 1 ? 1 : (blockSize < kMaxEngineHop ? blockSize : kMaxEngineHop);
  plan.fifoDelay = plan.hop - 1;
  return plan;
}

// Samples by which the engine path (overlap-add and FIFO) lags its input.
inline constexpr int kEnginePathLag = SpectralDucker::kFrameSize - 1;

// Latency of every output path: the engine path's lag plus the lookahead.
inline int ReportedLatency(int lookaheadSamples) { return kEnginePathLag + lookaheadSamples; }
