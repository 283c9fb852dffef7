#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "TestSignals.h"
#include "plugin/BrenixDravelune.h"

using Signal = std::vector<double>;

inline Signal SineWave(int frames, double hz, double amplitude, double sampleRate = 48000.0)
{
  return Sine(static_cast<size_t>(frames), hz / sampleRate, amplitude);
}

inline Signal Impulse(int frames, int at)
{
  Signal out(static_cast<size_t>(frames), 0.0);
  out[static_cast<size_t>(at)] = 1.0;
  return out;
}

// Deterministic noise in [-amplitude, amplitude).
inline Signal NoiseSignal(int frames, double amplitude, uint64_t seed)
{
  return Noise(seed).Block(static_cast<size_t>(frames), amplitude);
}

// A plug-in set up as a host would: processing set-up, bus connections, reset; then whole
// signals rendered block by block through the framework's entry point.
class RenderHarness
{
public:
  RenderHarness(double sampleRate, int blockSize, int mainChannels = 2, int sidechainChannels = 0,
                int outputChannels = 2)
      : plugin(std::make_unique<BrenixDravelune>(InstanceInfo{})), mBlockSize(blockSize)
  {
    plugin->SetProcessingSetup(sampleRate, blockSize);
    plugin->SetBusConnections(mainChannels, sidechainChannels, outputChannels);
    plugin->NotifyAllParametersChanged(kSourceInit);
    plugin->PrepareEngines();
  }

  void Set(int paramIdx, double value)
  {
    plugin->GetParam(paramIdx)->Set(value);
    plugin->HandleParameterChange(paramIdx, kSourceHost, -1);
  }

  // Renders the given input slots (main L, main R, sidechain L, sidechain R; missing or empty
  // slots are silent) and returns both output channels.
  std::vector<Signal> Render(const std::vector<Signal>& inputs, int blockSize = 0)
  {
    const int block = blockSize > 0 ? blockSize : mBlockSize;
    size_t frames = 0;
    for (const Signal& s : inputs)
      frames = std::max(frames, s.size());
    std::vector<Signal> in(4, Signal(frames, 0.0));
    for (size_t slot = 0; slot < inputs.size() && slot < 4; ++slot)
      std::copy(inputs[slot].begin(), inputs[slot].end(), in[slot].begin());
    std::vector<Signal> out(2, Signal(frames, 0.0));
    for (size_t offset = 0; offset < frames; offset += static_cast<size_t>(block))
    {
      const int n = static_cast<int>(std::min(frames - offset, static_cast<size_t>(block)));
      double* inPtr[] = {in[0].data() + offset, in[1].data() + offset, in[2].data() + offset, in[3].data() + offset};
      double* outPtr[] = {out[0].data() + offset, out[1].data() + offset};
      plugin->ProcessBlock(inPtr, 4, outPtr, 2, n);
    }
    return out;
  }

  std::unique_ptr<BrenixDravelune> plugin;

private:
  int mBlockSize;
};

// Largest absolute difference between a[i + shift] and b[i] over the overlap, from `from`.
inline double MaxDiffShifted(const Signal& out, const Signal& in, int shift, size_t from = 0)
{
  double worst = 0.0;
  for (size_t i = from; i + static_cast<size_t>(shift) < out.size() && i < in.size(); ++i)
    worst = std::max(worst, std::fabs(out[i + static_cast<size_t>(shift)] - in[i]));
  return worst;
}

inline double PeakOf(const Signal& x, size_t from = 0)
{
  double peak = 0.0;
  for (size_t i = from; i < x.size(); ++i)
    peak = std::max(peak, std::fabs(x[i]));
  return peak;
}
