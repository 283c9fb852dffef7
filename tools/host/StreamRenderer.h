#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/host/AudioStream.h"
#include "tools/host/PluginInstance.h"

struct StreamRenderSettings
{
  double sampleRate = 48000.0;
  int blockSize = 512;
  // Without compensation the output starts with the plug-in's latency; with it, the input is
  // followed by `latency` frames of silence and the output starts that much later, so that it
  // lines up with the input.
  bool compensateLatency = false;
  // Frames read, processed and written at a time (rounded to whole blocks): what bounds the
  // memory, whatever the length of the input.
  size_t chunkFrames = 16384;
  // Sent with the first block, as a host sends automation (normalized values).
  std::vector<std::pair<Steinberg::Vst::ParamID, double>> firstBlockChanges;
};

enum class RenderStatus
{
  kOk,
  kRefused,      // the plug-in refused the set-up or a block
  kInputFailed,  // a source could not be read
  kOutputFailed, // the sink could not be written
};

struct StreamRenderResult
{
  Steinberg::uint32 latency = 0;
  bool used64 = false;
  uint64_t frames = 0; // main input frames, and so output frames
};

// Sets processing up for blocks of `blockSize`, streams the main input (and the key, when
// given) through the plug-in chunk by chunk into `out`, and stops processing. Every block the
// plug-in sees is full: after the end of the input it gets silence, and the output is cut to
// the main input's length. A key shorter than the main input is followed by silence; a longer
// one is read only as far as needed.
RenderStatus RenderStream(PluginInstance& instance, AudioSource& main, AudioSource* key, AudioSink& out,
                          const StreamRenderSettings& settings, StreamRenderResult& result, std::string& error);
