/*
 * Compares RenderStream, which reads sources in chunks, processes in blocks and writes to a sink,
 * against a reference that processes the whole input in one loop of blocks. RenderWhole and
 * RenderStreamed each get a fresh instance with the same layout, and both apply the same parameter
 * changes at the start of the first block. The reference pads the input with silence to whole
 * blocks, skips the reported latency when compensating, and cuts the result back to the input's
 * length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BundleTestSupport.h"
#include "ScopedSettingsFolder.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/StreamRenderer.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.0;

AudioData Noise(int channels, size_t frames, uint32_t seed)
{
  AudioData audio;
  audio.sampleRate = kRate;
  // Every channel gets the same frame count. All channels draw in turn from one seed, so each
  // channel's noise differs.
  audio.channels.assign(static_cast<size_t>(channels), std::vector<double>(frames));
  for (auto& channel : audio.channels)
    for (double& x : channel)
      x = NoiseSample(seed);
  return audio;
}

using Changes = std::vector<std::pair<ParamID, double>>;

// The reference: the whole input (and the latency, when compensating) padded with silence to
// whole blocks, processed in one pass, and cut to the input's length.
AudioData RenderWhole(PluginInstance& instance, const AudioData& main, const AudioData* key, int block, bool compensate,
                      const Changes& changes)
{
  // Processes in 64-bit when the processor supports it.
  const bool use64 = instance.Processor()->canProcessSampleSize(kSample64) == kResultTrue;
  EXPECT_TRUE(instance.Start(kRate, block, use64));
  // When compensating, the first getLatencySamples output samples are dropped, so the output lines
  // up with the input.
  const size_t skip = compensate ? instance.Processor()->getLatencySamples() : 0;
  const size_t frames = main.NumFrames();
  // Rounds frames plus skip up to whole blocks. For example, 1000 frames with no skip and a block
  // of 300 gives 1200.
  const size_t padded =
      (frames + skip + static_cast<size_t>(block) - 1) / static_cast<size_t>(block) * static_cast<size_t>(block);
  const int keyChannels = key ? key->NumChannels() : 0;
  BlockRunner runner(block, main.NumChannels(), keyChannels, main.NumChannels(), use64);
  for (const auto& [id, value] : changes)
    runner.Changes().Add(id, 0, value);
  std::vector<std::vector<double>> whole(main.channels.size(), std::vector<double>(padded));
  // Positions past a channel's end read as 0. This pads the tail and also silences a key shorter
  // than the main input.
  const auto sample = [](const std::vector<double>& channel, size_t at) {
    return at < channel.size() ? channel[at] : 0.0;
  };
  for (size_t pos = 0; pos < padded; pos += static_cast<size_t>(block))
  {
    for (int i = 0; i < block; ++i)
    {
      for (int ch = 0; ch < main.NumChannels(); ++ch)
        runner.SetInput(BlockRunner::kMainBus, ch, i, sample(main.channels[static_cast<size_t>(ch)], pos + i));
      for (int ch = 0; ch < keyChannels; ++ch)
        runner.SetInput(BlockRunner::kSidechainBus, ch, i, sample(key->channels[static_cast<size_t>(ch)], pos + i));
    }
    EXPECT_EQ(runner.Process(instance.Processor(), block), kResultOk);
    for (int ch = 0; ch < main.NumChannels(); ++ch)
      for (int i = 0; i < block; ++i)
        whole[static_cast<size_t>(ch)][pos + static_cast<size_t>(i)] = runner.Output(ch, i);
  }
  instance.Stop();
  AudioData out;
  out.sampleRate = kRate;
  for (const auto& channel : whole)
    out.channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(skip),
                              channel.begin() + static_cast<std::ptrdiff_t>(skip + frames));
  return out;
}

AudioData RenderStreamed(PluginInstance& instance, const AudioData& main, const AudioData* key,
                         const StreamRenderSettings& settings)
{
  MemorySource mainSource(main);
  std::optional<MemorySource> keySource;
  if (key)
    keySource.emplace(*key);
  AudioData out;
  out.sampleRate = kRate;
  out.channels.resize(main.channels.size());
  MemorySink sink(out);
  StreamRenderResult result;
  std::string error;
  // A missing key is passed as a null source.
  EXPECT_EQ(RenderStream(instance, mainSource, keySource ? &*keySource : nullptr, sink, settings, result, error),
            RenderStatus::kOk)
      << error;
  // The streamed output must have exactly the input's length, with no padding or latency samples.
  EXPECT_EQ(result.frames, main.NumFrames());
  return out;
}

std::unique_ptr<PluginInstance> InstanceFor(int mainChannels, int keyChannels)
{
  auto instance = NewInstance();
  EXPECT_TRUE(instance->SetLayout(mainChannels, keyChannels, mainChannels));
  return instance;
}
} // namespace

// Reading, processing and writing a chunk at a time gives exactly the whole-file render, for
// lengths on and around block and chunk boundaries, with and without latency compensation,
// and with a key that ends before the main input.
TEST(StreamRenderer, EqualsTheWholeFileRenderAroundBlockAndChunkBoundaries)
{
  ScopedSettingsFolder settingsFolder;
  struct Setup
  {
    int mainChannels, keyChannels, block;
    size_t chunk;
    bool compensate;
  };
  // The setups are a stereo key with compensation, mono with no key and no compensation, and a
  // mono key with a small block of 64.
  const Setup setups[] = {{2, 2, 300, 900, true}, {1, 0, 512, 1024, false}, {2, 1, 64, 1000, true}};
  const Changes changes = {{TestParams::kMix, 0.8}, {TestParams::kAmount, 0.9}};
  for (const Setup& setup : setups)
    for (const size_t length : {size_t{1}, size_t(setup.block - 1), size_t(setup.block), size_t(setup.block + 1),
                                setup.chunk - 1, setup.chunk, setup.chunk + 1, 3 * setup.chunk + 7, size_t{5000}})
    {
      SCOPED_TRACE("block " + std::to_string(setup.block) + ", chunk " + std::to_string(setup.chunk) + ", length " +
                   std::to_string(length));
      const AudioData main = Noise(setup.mainChannels, length, 7);
      // The key is half the main length, so it ends partway through the input.
      const AudioData key = Noise(setup.keyChannels, length / 2, 11);
      const AudioData* keyOrNone = setup.keyChannels ? &key : nullptr;

      auto wholeInstance = InstanceFor(setup.mainChannels, setup.keyChannels);
      const AudioData expected = RenderWhole(*wholeInstance, main, keyOrNone, setup.block, setup.compensate, changes);
      StreamRenderSettings settings;
      settings.sampleRate = kRate;
      settings.blockSize = setup.block;
      settings.chunkFrames = setup.chunk;
      settings.compensateLatency = setup.compensate;
      settings.firstBlockChanges = changes;
      auto streamInstance = InstanceFor(setup.mainChannels, setup.keyChannels);
      const AudioData streamed = RenderStreamed(*streamInstance, main, keyOrNone, settings);
      // Exact equality: chunked streaming must not change a single sample.
      ASSERT_EQ(streamed.channels, expected.channels);
    }
}

// The last block is padded with silence rather than processed short: with Listen Mode Delta
// and Amount 0 (nothing ducked) the output is silent to its last frame.
TEST(StreamRenderer, LastBlockIsAFullBlockOfPaddedInput)
{
  ScopedSettingsFolder settingsFolder;
  auto probe = NewInstance();
  // The normalized value for Delta is obtained by parsing its text.
  const auto delta = probe->ParseParamText(TestParams::kListenMode, "Delta");
  ASSERT_TRUE(delta.has_value());
  for (const bool compensate : {false, true})
    for (const size_t length : {size_t{20000}, size_t{20480}, size_t{23 * 512 + 20}})
    {
      SCOPED_TRACE(std::to_string(length) + (compensate ? " compensated" : ""));
      StreamRenderSettings settings;
      settings.sampleRate = kRate;
      settings.blockSize = 512;
      settings.compensateLatency = compensate;
      settings.firstBlockChanges = {{TestParams::kListenMode, *delta}, {TestParams::kAmount, 0.0}};
      auto instance = InstanceFor(2, 2);
      const AudioData main = Noise(2, length, 3), key = Noise(2, length, 5);
      const AudioData out = RenderStreamed(*instance, main, &key, settings);
      double peak = 0.0;
      for (const auto& channel : out.channels)
        for (double x : channel)
          peak = std::max(peak, std::fabs(x));
      // Any residue above 1e-6 in any frame, the last included, fails the check.
      EXPECT_LT(peak, 1e-6);
    }
}
