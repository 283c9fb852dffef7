/*
 * Drives the processor through BlockRunner, a host-side harness that fills bus buffers, queues
 * parameter changes and calls process. The tests cover the reported latency, bypass as a pure
 * delay, which queued point takes effect, agreement between 32-bit and 64-bit samples, in-place
 * buffers and processing without allocation. Render is the shared loop: for each block it fills
 * noise, records the main input, lets the test's callback queue changes, processes, and records
 * the output. Started sets a stereo main bus, a stereo sidechain and stereo output before
 * starting, so each test gets an instance that is already active.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "AllocationCounter.h"
#include "BundleTestSupport.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tools/host/BlockRunner.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Fills every input channel of the runner with its own noise for one block.
void FillNoise(BlockRunner& runner, uint32_t& seed, int frames, int sidechainChannels = 2)
{
  // The main bus always has two channels. The sidechain draws from the same seed after the main
  // bus, so the two buses get different noise, yet each run repeats it exactly.
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < frames; ++i)
      runner.SetInput(BlockRunner::kMainBus, ch, i, NoiseSample(seed));
  for (int ch = 0; ch < sidechainChannels; ++ch)
    for (int i = 0; i < frames; ++i)
      runner.SetInput(BlockRunner::kSidechainBus, ch, i, NoiseSample(seed) * 0.5f);
}

struct Rendered
{
  // Per channel, every block of the run joined end to end.
  std::vector<double> input[2];
  std::vector<double> output[2];
};

// Renders `blocks` blocks of noise; `before` may queue parameter changes per block.
template <typename BeforeBlock>
Rendered Render(PluginInstance& instance, BlockRunner& runner, int blocks, int frames, BeforeBlock before,
                Steinberg::int32 mode = kRealtime)
{
  Rendered rendered;
  // A fixed seed gives identical input to every Render call with the same frame count. The tests
  // that compare two renders rely on this.
  uint32_t seed = 12345;
  for (int b = 0; b < blocks; ++b)
  {
    FillNoise(runner, seed, frames);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < frames; ++i)
        rendered.input[ch].push_back(runner.Uses64() ? runner.Input64(0, ch)[i] : runner.Input32(0, ch)[i]);
    // The callback runs after the inputs are filled and before Process, so any change it adds
    // lands in this block's queue.
    before(b, runner);
    EXPECT_EQ(runner.Process(instance.Processor(), frames, mode), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < frames; ++i)
        rendered.output[ch].push_back(runner.Output(ch, i));
  }
  return rendered;
}

// Output equals the main input delayed by `latency` samples (zeros before), exactly.
void ExpectDelayedInput(const Rendered& rendered, uint32 latency, size_t from = 0)
{
  for (int ch = 0; ch < 2; ++ch)
    for (size_t i = from; i < rendered.output[ch].size(); ++i)
    {
      // Example with a latency of 2287: output samples 0..2286 must be 0, and sample 2287 must
      // equal input sample 0.
      const double expected = i >= latency ? rendered.input[ch][i - latency] : 0.0;
      // Exact equality: bypass must pass the samples through with no gain, mixing or rounding.
      ASSERT_EQ(rendered.output[ch][i], expected) << "channel " << ch << " sample " << i;
    }
}

std::unique_ptr<PluginInstance> Started(bool use64, int block = kBlock, double rate = kRate)
{
  auto instance = NewInstance();
  // Arguments are main input, sidechain and output channel counts.
  EXPECT_TRUE(instance->SetLayout(2, 2, 2));
  EXPECT_TRUE(instance->Start(rate, block, use64));
  return instance;
}
} // namespace

TEST(Vst3Process, LatencyAfterSetupProcessing)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance->SetLayout(2, 2, 2));
  ASSERT_TRUE(instance->Start(kRate, kBlock, false));
  const uint32 latency = instance->Processor()->getLatencySamples();
  EXPECT_EQ(latency, 2287u); // 2047 + ceil(0.005 * 48000)
  EXPECT_EQ(instance->Latency(), latency) << "what the host read once the plug-in was active";
  // The host read it after activation, as VST3 hosts do: no restart request to add.
  EXPECT_TRUE(instance->Handler().Restarts().empty());
}

// Bypass through the plug-in's parameter or the host's bypass parameter, sent through a
// queue (several points: the last one counts): the main input comes out delayed by the
// reported latency. Also with 64-bit samples and with a block longer than announced.
TEST(Vst3Process, BypassGivesTheMainInputDelayedByTheLatency)
{
  struct Case
  {
    const char* name;
    bool hostBypass;
    bool use64;
    int announcedBlock;
  };
  // The last case announces a maximum block of 100 to Start but then processes 512-frame blocks.
  for (const Case& c : {Case{"plug-in Bypass", false, false, kBlock}, Case{"host bypass", true, false, kBlock},
                        Case{"64-bit", false, true, kBlock}, Case{"block longer than announced", true, false, 100}})
  {
    SCOPED_TRACE(c.name);
    auto instance = Started(c.use64, c.announcedBlock);
    const ParamID bypass = c.hostBypass ? HostBypassId(*instance) : TestParams::kBypass;
    BlockRunner runner(kBlock, 2, 2, 2, c.use64);
    // Six blocks (3072 samples) go past the latency, so real input must appear in the output as
    // well as the leading zeros.
    const Rendered rendered = Render(*instance, runner, 6, kBlock, [&](int block, BlockRunner& r) {
      if (block == 0)
      {
        // Both points sit in one queue. Only the last one, 1.0 at offset 3, takes effect, so
        // bypass is on from the first block.
        r.Changes().Add(bypass, 0, 0.0);
        r.Changes().Add(bypass, 3, 1.0);
      }
    });
    ExpectDelayedInput(rendered, instance->Processor()->getLatencySamples());
  }
}

TEST(Vst3Process, LastPointOfEachQueueReachesThePlugin)
{
  auto instance = Started(false);
  BlockRunner runner(kBlock, 2, 2, 2, false);
  // Each parameter gets two points. Mix must end at 0.5 and Bypass at 0.0, so neither first point
  // may stick.
  runner.Changes().Add(TestParams::kMix, 0, 0.9);
  runner.Changes().Add(TestParams::kMix, 100, 0.5);
  runner.Changes().Add(TestParams::kBypass, 0, 1.0);
  runner.Changes().Add(TestParams::kBypass, 200, 0.0);
  ASSERT_EQ(runner.Process(instance->Processor(), kBlock), kResultOk);
  EXPECT_DOUBLE_EQ(instance->Controller()->getParamNormalized(TestParams::kMix), 0.5);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(instance->GetState(bytes));
  StateParts parts;
  ASSERT_TRUE(SplitState(bytes, parts));
  // The JSON holds plain values, so Mix 0.5 is saved as 50.
  EXPECT_EQ(JsonParamValue(parts.json, "Mix"), 50.0);
  EXPECT_EQ(parts.trailing, 0) << "Bypass ended off, so the plug-in's bypass flag is off";
}

TEST(Vst3Process, ThirtyTwoAndSixtyFourBitGiveTheSameOutput)
{
  auto single = Started(false);
  auto dbl = Started(true);
  BlockRunner runner32(kBlock, 2, 2, 2, false);
  BlockRunner runner64(kBlock, 2, 2, 2, true);
  // The gain change in block 1 makes both renders cross a parameter change.
  const auto changes = [](int block, BlockRunner& r) {
    if (block == 1)
      r.Changes().Add(TestParams::kOutputGain, 0, 0.75);
  };
  const Rendered a = Render(*single, runner32, 8, kBlock, changes);
  const Rendered b = Render(*dbl, runner64, 8, kBlock, changes);
  for (int ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i < a.output[ch].size(); ++i)
      ASSERT_NEAR(a.output[ch][i], b.output[ch][i], 1e-6 * std::max(1.0, std::fabs(b.output[ch][i])))
          << "channel " << ch << " sample " << i;
}

// A host may pass the same buffers as input and output.
TEST(Vst3Process, InPlaceProcessingMatchesSeparateBuffers)
{
  auto separate = Started(true);
  auto inPlace = Started(true);
  BlockRunner runnerA(kBlock, 2, 2, 2, true);
  BlockRunner runnerB(kBlock, 2, 2, 2, true);
  // This runner hands the plug-in the same buffers as both input and output.
  runnerB.SetProcessInPlace(true);
  // Dry/wet mixing and the delta listen mode read the input again late in the block.
  const auto changes = [](int block, BlockRunner& r) {
    if (block == 0)
    {
      r.Changes().Add(TestParams::kMix, 0, 0.5);
      r.Changes().Add(TestParams::kListenMode, 0, 1.0);
    }
  };
  const Rendered a = Render(*separate, runnerA, 6, kBlock, changes);
  const Rendered b = Render(*inPlace, runnerB, 6, kBlock, changes);
  for (int ch = 0; ch < 2; ++ch)
    EXPECT_EQ(a.output[ch], b.output[ch]);
}

// Allocations are counted on this thread only, inside the module too (see AllocationCounter).
TEST(Vst3Process, ProcessDoesNotAllocate)
{
  // When the counter cannot see allocations inside the loaded module, a zero count would prove
  // nothing, so the test is skipped.
  if (!kCountsLoadedModules)
    GTEST_SKIP() << "the module's allocations cannot be counted from outside a Windows DLL; checked on Linux";
  for (const bool use64 : {false, true})
  {
    SCOPED_TRACE(use64 ? "64-bit" : "32-bit");
    auto instance = NewInstance();
    ASSERT_TRUE(instance->SetLayout(2, 2, 2));
    std::size_t setupAllocations = 0;
    {
      AllocationScope scope;
      ASSERT_TRUE(instance->Start(kRate, kBlock, use64));
      // Start is counted too, only to show the counter works.
      setupAllocations = scope.Count();
    }
    EXPECT_GT(setupAllocations, 0u) << "the counter must see the module's own allocations";

    BlockRunner runner(kBlock, 2, 2, 2, use64);
    const ParamID hostBypass = HostBypassId(*instance);
    uint32_t seed = 7;
    std::size_t processAllocations = 0;
    for (int block = 0; block < 12; ++block)
    {
      FillNoise(runner, seed, kBlock);
      // Changes are queued on blocks 0, 3, 6 and 9. Bypass is on only in block 6 and host bypass
      // only in block 9, so both bypass paths switch on and off while counting. Mix steps through
      // 0, 0.25, 0.5 and 0.75.
      if (block % 3 == 0)
      {
        runner.Changes().Add(TestParams::kMix, 0, block / 12.0);
        runner.Changes().Add(TestParams::kOutputGain, 5, 0.4);
        runner.Changes().Add(TestParams::kBypass, 9, block == 6 ? 1.0 : 0.0);
        runner.Changes().Add(hostBypass, 0, block == 9 ? 1.0 : 0.0);
      }
      // The scope opens after the harness has filled inputs and built the queue, so only the
      // Process call is counted.
      AllocationScope scope;
      // The final block has 170 frames, which checks that a short block also processes without
      // allocating.
      runner.Process(instance->Processor(), block == 11 ? kBlock / 3 : kBlock);
      processAllocations += scope.Count();
    }
    EXPECT_EQ(processAllocations, 0u);
  }
}
