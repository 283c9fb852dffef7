#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli/WavFile.h"
#include "tools/host/PluginInstance.h"

struct RenderRequest
{
  const AudioData* main = nullptr;
  const AudioData* sidechain = nullptr; // null: no key
  int blockSize = 512;
  bool compensateLatency = false;
  // Sent with the first block, as a host sends automation (normalized values).
  std::vector<std::pair<Steinberg::Vst::ParamID, double>> firstBlockChanges;
};

struct RenderResult
{
  AudioData output;
  Steinberg::uint32 latency = 0;
  bool used64 = false;
};

// Sets processing up at the main input's rate, processes it (and the key) block by block,
// and stops. With latency compensation the input is followed by `latency` samples of
// silence and as many samples are dropped from the start of the output, so the output
// lines up with the input; either way it has the input's length. False with a message when
// the plug-in refuses the set-up or a block.
bool RenderThrough(PluginInstance& instance, const RenderRequest& request, RenderResult& result, std::string& error);
