/*
 * Streams audio through a plug-in in fixed-size chunks. Each loop reads a chunk of main and key
 * input and splits it into full blocks, which BlockRunner copies in, processes and copies out; it
 * then writes the part of the output that lies past the skipped latency and before the end of the
 * input. ChunkBuffers hold planar double samples, and CopyIn converts them to float when the
 * runner does not use 64-bit samples. ProcessingSession stops the instance on every return after
 * Start has succeeded.
 */
#include "tools/host/StreamRenderer.h"

#include <algorithm>

#include "tools/host/BlockRunner.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Planar buffers of one chunk, with the channel pointers that sources and sinks take.
struct ChunkBuffers
{
  ChunkBuffers(int channels, size_t frames)
      : data(static_cast<size_t>(channels), std::vector<double>(frames, 0.0)), pointers(data.size())
  {
    for (size_t ch = 0; ch < data.size(); ++ch)
      pointers[ch] = data[ch].data();
  }
  void ClearFrom(size_t frame)
  {
    for (auto& channel : data)
      std::fill(channel.begin() + static_cast<std::ptrdiff_t>(frame), channel.end(), 0.0);
  }
  std::vector<std::vector<double>> data;
  std::vector<double*> pointers;
};

// Reads until the chunk is full or the source ends; silence after the end.
bool FillChunk(AudioSource& source, ChunkBuffers& buffers, size_t frames, bool& ended, size_t& got, std::string& error)
{
  got = 0;
  if (!ended)
  {
    if (!source.Read(buffers.pointers.data(), frames, got, error))
      return false;
    // A short read marks the end; a source that ends exactly on a chunk boundary is seen as ended
    // by the next read, which returns zero.
    ended = got < frames;
  }
  // Zeroes the unread tail, and the whole chunk once the source has ended (got stays 0), so blocks
  // after the input carry silence.
  buffers.ClearFrom(got);
  return true;
}

void CopyIn(BlockRunner& runner, int bus, int ch, const double* from, size_t frames)
{
  if (runner.Uses64())
    std::copy_n(from, frames, runner.Input64(bus, ch));
  else
    std::transform(from, from + frames, runner.Input32(bus, ch), [](double x) { return static_cast<float>(x); });
}

void CopyOut(const BlockRunner& runner, int ch, double* to, size_t frames)
{
  for (size_t i = 0; i < frames; ++i)
    to[i] = runner.Output(ch, static_cast<int>(i));
}

// Processing stays set up only for the render.
class ProcessingSession
{
public:
  explicit ProcessingSession(PluginInstance& instance) : mInstance(instance) {}
  ~ProcessingSession() { mInstance.Stop(); }
  ProcessingSession(const ProcessingSession&) = delete;
  ProcessingSession& operator=(const ProcessingSession&) = delete;

private:
  PluginInstance& mInstance;
};
} // namespace

RenderStatus RenderStream(PluginInstance& instance, AudioSource& main, AudioSource* key, AudioSink& out,
                          const StreamRenderSettings& settings, StreamRenderResult& result, std::string& error)
{
  const int mainChannels = main.NumChannels();
  const int keyChannels = key ? key->NumChannels() : 0;
  // A block size of zero or less is treated as one frame.
  const auto block = static_cast<size_t>(std::max(1, settings.blockSize));
  result = StreamRenderResult{};
  result.used64 = instance.Processor()->canProcessSampleSize(kSample64) == kResultTrue;
  if (!instance.Start(settings.sampleRate, static_cast<int>(block), result.used64))
  {
    error = "the plug-in refused to set up processing at " + std::to_string(settings.sampleRate) + " Hz, blocks of " +
            std::to_string(block);
    return RenderStatus::kRefused;
  }
  // Created only after Start succeeds, so Stop runs on every later return, failure paths included.
  const ProcessingSession session(instance);
  result.latency = instance.Processor()->getLatencySamples();
  // Frames of output to discard at the start; also the length of the silent tail fed after the
  // input.
  const uint64_t skip = settings.compensateLatency ? result.latency : 0;

  // Rounds down to whole blocks, never below one block: with 512-frame blocks, 16384 stays 16384
  // and 100 becomes 512.
  const size_t chunk = std::max<size_t>(1, settings.chunkFrames / block) * block;
  ChunkBuffers mainIn(mainChannels, chunk), keyIn(keyChannels, chunk), output(mainChannels, chunk);
  std::vector<const double*> outputFrom(static_cast<size_t>(mainChannels));
  BlockRunner runner(static_cast<int>(block), mainChannels, keyChannels, mainChannels, result.used64);
  // Queued at sample offset 0, before the first Process call.
  for (const auto& [id, value] : settings.firstBlockChanges)
    runner.Changes().Add(id, 0, value);

  // Frame positions count from the start of what the plug-in is given.
  uint64_t position = 0;
  uint64_t mainFrames = 0;
  bool mainEnded = false, keyEnded = key == nullptr;
  // Keeps going after the input ends until the plug-in has been given the input plus the skipped
  // latency.
  while (!mainEnded || position < mainFrames + skip)
  {
    size_t got = 0, keyGot = 0;
    if (!FillChunk(main, mainIn, chunk, mainEnded, got, error))
      return RenderStatus::kInputFailed;
    mainFrames += got;
    if (key && !FillChunk(*key, keyIn, chunk, keyEnded, keyGot, error))
      return RenderStatus::kInputFailed;

    // Whole blocks only: at the end, as many as cover the input and the latency tail.
    size_t frames = chunk;
    if (mainEnded)
    {
      // Frames still owed: input plus skip minus what was already processed, zero once passed.
      // With 512-frame blocks, 1000 input frames and a skip of 300 from position 0, 1300 are
      // needed, rounded up to 1536 (three blocks).
      const uint64_t needed = mainFrames + skip - std::min(mainFrames + skip, position);
      frames = static_cast<size_t>(std::min<uint64_t>(chunk, (needed + block - 1) / block * block));
    }
    for (size_t start = 0; start < frames; start += block)
    {
      for (int ch = 0; ch < mainChannels; ++ch)
        CopyIn(runner, BlockRunner::kMainBus, ch, mainIn.data[static_cast<size_t>(ch)].data() + start, block);
      for (int ch = 0; ch < keyChannels; ++ch)
        CopyIn(runner, BlockRunner::kSidechainBus, ch, keyIn.data[static_cast<size_t>(ch)].data() + start, block);
      if (runner.Process(instance.Processor(), static_cast<int>(block)) != kResultOk)
      {
        // The frame index counts from the start of what the plug-in was given, silent tail
        // included.
        error = "the plug-in failed to process the block at frame " + std::to_string(position + start);
        return RenderStatus::kRefused;
      }
      for (int ch = 0; ch < mainChannels; ++ch)
        CopyOut(runner, ch, output.data[static_cast<size_t>(ch)].data() + start, block);
    }

    // The part of this chunk that belongs to the output: from the latency on, up to the end of
    // the input (unknown until the main input has ended, but never passed before).
    const uint64_t end = position + frames;
    // Continuing that example: first is 300 and last is min(1536, 1300) = 1300, so 1000 frames are
    // written from offset 300 and the loop then ends.
    const uint64_t first = std::max(position, skip);
    const uint64_t last = mainEnded ? std::min(end, mainFrames + skip) : end;
    if (last > first)
    {
      const auto offset = static_cast<size_t>(first - position);
      for (int ch = 0; ch < mainChannels; ++ch)
        outputFrom[static_cast<size_t>(ch)] = output.data[static_cast<size_t>(ch)].data() + offset;
      if (!out.Write(outputFrom.data(), static_cast<size_t>(last - first), error))
        return RenderStatus::kOutputFailed;
    }
    position = end;
  }
  result.frames = mainFrames;
  return RenderStatus::kOk;
}
