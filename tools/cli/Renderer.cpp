/*
 * Runs a whole input through a plug-in block by block. It starts processing at the input's rate,
 * feeds each block's main and key samples to a BlockRunner, processes the block and copies the
 * outputs into result. The instance is stopped on success and on a failed block. Parameter changes
 * go only with the first block.
 */
#include "tools/cli/Renderer.h"

#include <algorithm>

#include "tools/host/BlockRunner.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

bool RenderThrough(PluginInstance& instance, const RenderRequest& request, RenderResult& result, std::string& error)
{
  const AudioData& main = *request.main;
  const int mainChannels = main.NumChannels();
  const int keyChannels = request.sidechain ? request.sidechain->NumChannels() : 0;
  const int block = request.blockSize;
  // 64-bit samples are used whenever the processor accepts them. result records the choice.
  result.used64 = instance.Processor()->canProcessSampleSize(kSample64) == kResultTrue;
  if (!instance.Start(main.sampleRate, block, result.used64))
  {
    error = "the plug-in refused to set up processing at " + std::to_string(main.sampleRate) + " Hz, blocks of " +
            std::to_string(block);
    return false;
  }
  // Latency is read after Start, once the plug-in knows the rate and block size.
  result.latency = instance.Processor()->getLatencySamples();

  const size_t frames = main.NumFrames();
  // For example, with 1000 frames, latency 64 and blocks of 512, total is 1064 and the blocks hold
  // 512, 512 and 40 samples. Input past frame 999 is silence. Output samples 64 to 1063 land at 0
  // to 999.
  const size_t skip = request.compensateLatency ? result.latency : 0;
  const size_t total = frames + skip;
  result.output.sampleRate = main.sampleRate;
  result.output.channels.assign(static_cast<size_t>(mainChannels), std::vector<double>(frames, 0.0));

  BlockRunner runner(block, mainChannels, keyChannels, mainChannels, result.used64);
  for (const auto& [id, value] : request.firstBlockChanges)
    runner.Changes().Add(id, 0, value);
  for (size_t pos = 0; pos < total; pos += static_cast<size_t>(block))
  {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), total - pos));
    for (int ch = 0; ch < mainChannels; ++ch)
      for (int i = 0; i < n; ++i)
      {
        const size_t at = pos + static_cast<size_t>(i);
        runner.SetInput(BlockRunner::kMainBus, ch, i, at < frames ? main.channels[static_cast<size_t>(ch)][at] : 0.0);
      }
    for (int ch = 0; ch < keyChannels; ++ch)
    {
      const auto& key = request.sidechain->channels[static_cast<size_t>(ch)];
      for (int i = 0; i < n; ++i)
      {
        const size_t at = pos + static_cast<size_t>(i);
        // A shorter key is padded with silence, and a longer one is cut at the length of the main
        // input plus any skip.
        runner.SetInput(BlockRunner::kSidechainBus, ch, i, at < key.size() ? key[at] : 0.0);
      }
    }
    if (runner.Process(instance.Processor(), n) != kResultOk)
    {
      error = "the plug-in failed to process the block at sample " + std::to_string(pos);
      instance.Stop();
      return false;
    }
    for (int ch = 0; ch < mainChannels; ++ch)
      for (int i = 0; i < n; ++i)
      {
        const size_t at = pos + static_cast<size_t>(i);
        // Drops the first skip samples and anything past the input's length, so the output always
        // has exactly frames samples.
        if (at >= skip && at - skip < frames)
          result.output.channels[static_cast<size_t>(ch)][at - skip] = runner.Output(ch, i);
      }
  }
  instance.Stop();
  return true;
}
