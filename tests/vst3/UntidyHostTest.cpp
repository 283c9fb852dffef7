#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "BundleTestSupport.h"
#include "format/vst3/Utf16Text.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tools/host/AttributeList.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/HostApplication.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// Real hosts call the interfaces less tidily than documented. Each case here must neither
// crash nor leak (the sanitizer build checks both) nor lose state.

namespace
{
constexpr int kBlock = 256;

uint32 RefCountOf(FUnknown* object)
{
  const uint32 count = object->addRef();
  object->release();
  return count - 1;
}

void FillMain(BlockRunner& runner, uint32_t& seed, int frames)
{
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < frames; ++i)
      runner.SetInput(BlockRunner::kMainBus, ch, i, NoiseSample(seed));
}

bool AllFinite(const BlockRunner& runner, int frames)
{
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < frames; ++i)
      if (!std::isfinite(runner.Output(ch, i)))
        return false;
  return true;
}
} // namespace

TEST(Vst3UntidyHost, InitializeAndTerminateOncePerRoleAndOnceTooOften)
{
  IComponent* component = Bundle().CreateInstance<IComponent>(EffectClass().cid);
  ASSERT_NE(component, nullptr);
  HostPtr<FUnknown> context(static_cast<IHostApplication*>(new HostApplication("test")));
  const uint32 contextRefs = RefCountOf(context.Get());

  void* obj = nullptr;
  ASSERT_EQ(component->queryInterface(IEditController::iid, &obj), kResultOk);
  auto* controller = static_cast<IEditController*>(obj);
  EXPECT_EQ(component->initialize(context.Get()), kResultOk);
  EXPECT_EQ(controller->initialize(context.Get()), kResultOk);
  EXPECT_EQ(controller->getParameterCount(), 16);
  EXPECT_EQ(controller->terminate(), kResultOk);
  EXPECT_GT(RefCountOf(context.Get()), contextRefs) << "still initialised in its other role";
  EXPECT_EQ(component->terminate(), kResultOk);
  EXPECT_EQ(RefCountOf(context.Get()), contextRefs) << "the host context is given back";
  EXPECT_EQ(component->terminate(), kResultOk);

  // And again, as hosts do when they re-use an instance.
  EXPECT_EQ(component->initialize(context.Get()), kResultOk);
  EXPECT_EQ(component->terminate(), kResultOk);
  controller->release();
  EXPECT_EQ(component->release(), 0u);
  EXPECT_EQ(RefCountOf(context.Get()), contextRefs);
}

TEST(Vst3UntidyHost, ReleasedWithoutTerminateGivesBackTheHostObjects)
{
  IComponent* component = Bundle().CreateInstance<IComponent>(EffectClass().cid);
  ASSERT_NE(component, nullptr);
  HostPtr<FUnknown> context(static_cast<IHostApplication*>(new HostApplication("test")));
  const uint32 contextRefs = RefCountOf(context.Get());
  component->initialize(context.Get());
  EXPECT_EQ(component->release(), 0u);
  EXPECT_EQ(RefCountOf(context.Get()), contextRefs);
}

TEST(Vst3UntidyHost, TrackNameAndConnectionCallsAreAccepted)
{
  auto instance = NewInstance();
  HostPtr<AttributeList> list(new AttributeList());
  const Utf16String name = Utf8ToUtf16("Lead Vocal \xC3\xA9");
  list->setString(ChannelContext::kChannelNameKey, name.c_str());
  auto listener = QueryInterfaceOf<ChannelContext::IInfoListener>(instance->Component());
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->setChannelContextInfos(list.Get()), kResultTrue);
  EXPECT_EQ(listener->setChannelContextInfos(nullptr), kInvalidArgument);

  // Hosts connect the component to the controller, here the same object.
  auto connection = QueryInterfaceOf<IConnectionPoint>(instance->Component());
  EXPECT_EQ(connection->connect(connection.Get()), kResultOk);
  EXPECT_EQ(connection->disconnect(connection.Get()), kResultOk);
  EXPECT_EQ(connection->disconnect(connection.Get()), kResultFalse);
}

// A sidechain bus switched off with an empty arrangement, while process() keeps passing
// buffers for it (silent or even null): the key must simply count as absent.
TEST(Vst3UntidyHost, SidechainDeactivatedWhileBuffersStillArrive)
{
  for (const bool nullBuffers : {false, true})
  {
    auto instance = NewInstance();
    ASSERT_TRUE(instance->SetLayout(2, 2, 2));
    ASSERT_TRUE(instance->Start(44100.0, kBlock, false));
    BlockRunner runner(kBlock, 2, 2, 2, false);
    uint32_t seed = 3;
    FillMain(runner, seed, kBlock);
    ASSERT_EQ(runner.Process(instance->Processor(), kBlock), kResultOk);

    SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kEmpty};
    SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
    ASSERT_EQ(instance->Processor()->setBusArrangements(inputs, 2, outputs, 1), kResultTrue);
    instance->Component()->activateBus(kAudio, kInput, 1, false);
    runner.SetSidechainBuffersNull(nullBuffers);
    for (int block = 0; block < 4; ++block)
    {
      FillMain(runner, seed, kBlock);
      ASSERT_EQ(runner.Process(instance->Processor(), kBlock), kResultOk);
      ASSERT_TRUE(AllFinite(runner, kBlock));
    }
  }
}

// Hosts change connections from the audio thread between blocks: bus arrangements, bus
// activation and even setActive. None of it may allocate there, and the host must never be
// asked to restart from that thread.
TEST(Vst3UntidyHost, BusChangesAndSetActiveFromTheAudioThread)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance->SetLayout(2, 2, 2));
  ASSERT_TRUE(instance->Start(48000.0, kBlock, false));
  std::thread::id audioThread;
  std::size_t allocations = 0;
  std::thread audio([&] {
    audioThread = std::this_thread::get_id();
    BlockRunner runner(kBlock, 2, 2, 2, false);
    SpeakerArrangement monoKey[2] = {SpeakerArr::kStereo, SpeakerArr::kMono};
    SpeakerArrangement noKey[2] = {SpeakerArr::kStereo, SpeakerArr::kEmpty};
    SpeakerArrangement stereoOut[1] = {SpeakerArr::kStereo};
    uint32_t seed = 11;
    for (int block = 0; block < 24; ++block)
    {
      FillMain(runner, seed, kBlock);
      AllocationScope scope;
      runner.Process(instance->Processor(), kBlock);
      switch (block % 6)
      {
        case 1: instance->Processor()->setBusArrangements(monoKey, 2, stereoOut, 1); break;
        case 2: instance->Component()->activateBus(kAudio, kInput, 1, false); break;
        case 3: instance->Component()->setActive(false); break;
        case 4: instance->Component()->setActive(true); break;
        case 5: instance->Processor()->setBusArrangements(noKey, 2, stereoOut, 1); break;
        default: instance->Processor()->setProcessing(false), instance->Processor()->setProcessing(true);
      }
      allocations += scope.Count();
      if (!AllFinite(runner, kBlock))
        ADD_FAILURE() << "non-finite output in block " << block;
    }
  });
  audio.join();
  if (kCountsLoadedModules) // on Windows the Linux build's run covers it
  {
    EXPECT_EQ(allocations, 0u);
  }
  for (const auto& restart : instance->Handler().Restarts())
    EXPECT_NE(restart.thread, audioThread) << "restartComponent called from the audio thread";
  // The deferred reset runs at the next set-up call from another thread.
  instance->Component()->setActive(false);
  instance->Component()->setActive(true);
}

// At the end of an export Ardour flushes each plug-in on one of its processing threads, which
// need not be the one that ran the last block: setProcessing(0), setActive(0), setActive(1),
// setProcessing(1). The reset that runs there allocates nothing, and the host is not called
// back from that thread.
TEST(Vst3UntidyHost, AnExportFlushOnAnotherProcessingThreadAllocatesNothing)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance->SetLayout(2, 2, 2));
  ASSERT_TRUE(instance->Start(48000.0, kBlock, false));
  BlockRunner runner(kBlock, 2, 2, 2, false);
  std::size_t allocations = 0;
  std::thread::id flushThread;
  for (int round = 0; round < 4; ++round)
  {
    std::thread([&] {
      uint32_t seed = 5;
      FillMain(runner, seed, kBlock);
      runner.Process(instance->Processor(), kBlock);
    }).join();
    std::thread([&] {
      flushThread = std::this_thread::get_id();
      AllocationScope scope;
      instance->Processor()->setProcessing(false);
      instance->Component()->setActive(false);
      instance->Component()->setActive(true);
      instance->Processor()->setProcessing(true);
      allocations += scope.Count();
    }).join();
    for (const auto& restart : instance->Handler().Restarts())
      EXPECT_NE(restart.thread, flushThread) << "restartComponent called from a processing thread";
  }
  if (kCountsLoadedModules)
  {
    EXPECT_EQ(allocations, 0u);
  }
}

// Export: offline mode in the process data without a new setupProcessing; it renders the
// same as real time.
TEST(Vst3UntidyHost, OfflineProcessingWithoutANewSetup)
{
  auto realtime = NewInstance();
  auto offline = NewInstance();
  for (auto* instance : {realtime.get(), offline.get()})
  {
    ASSERT_TRUE(instance->SetLayout(2, 2, 2));
    ASSERT_TRUE(instance->Start(48000.0, kBlock, false));
  }
  BlockRunner a(kBlock, 2, 2, 2, false), b(kBlock, 2, 2, 2, false);
  uint32_t seedA = 5, seedB = 5;
  for (int block = 0; block < 8; ++block)
  {
    FillMain(a, seedA, kBlock);
    FillMain(b, seedB, kBlock);
    ASSERT_EQ(a.Process(realtime->Processor(), kBlock, kRealtime), kResultOk);
    ASSERT_EQ(b.Process(offline->Processor(), kBlock, kOffline), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(a.Output(ch, i), b.Output(ch, i));
  }
}

// setupProcessing again while active, with another block size and rate: processing goes on
// with the new set-up, and the host reads the changed latency (no call back from inside its
// set-up call).
TEST(Vst3UntidyHost, SetupProcessingAgainWhileActive)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance->SetLayout(2, 2, 2));
  ASSERT_TRUE(instance->Start(48000.0, 256, false));
  BlockRunner runner(2048, 2, 2, 2, false);
  uint32_t seed = 9;
  FillMain(runner, seed, 256);
  ASSERT_EQ(runner.Process(instance->Processor(), 256), kResultOk);

  const uint32 before = instance->Processor()->getLatencySamples();
  instance->Handler().ClearRestarts();
  ProcessSetup setup{kRealtime, kSample32, 2048, 96000.0};
  ASSERT_EQ(instance->Processor()->setupProcessing(setup), kResultOk);
  const uint32 after = instance->Processor()->getLatencySamples();
  for (int block = 0; block < 3; ++block)
  {
    FillMain(runner, seed, 2048);
    ASSERT_EQ(runner.Process(instance->Processor(), 2048), kResultOk);
    ASSERT_TRUE(AllFinite(runner, 2048));
  }
  EXPECT_EQ(before, 2047u + 240u); // the engine path lags 2047 whatever the block size
  EXPECT_EQ(after, 2047u + 480u);  // plus ceil(0.005 * rate)
  EXPECT_TRUE(instance->Handler().Restarts().empty());
}

// A set-up call on another thread while the audio thread is processing: the wrapper makes
// process() step aside instead of racing with the resize.
TEST(Vst3UntidyHost, SetupProcessingConcurrentWithProcess)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance->SetLayout(2, 2, 2));
  ASSERT_TRUE(instance->Start(48000.0, 64, false));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    BlockRunner runner(64, 2, 2, 2, false);
    uint32_t seed = 1;
    while (!stop.load())
    {
      FillMain(runner, seed, 64);
      runner.Process(instance->Processor(), 64);
      ++blocks;
    }
  });
  for (int i = 0; i < 200; ++i)
  {
    // Let the audio thread run between set-ups, so that they meet it mid-block.
    const int seen = blocks.load();
    while (blocks.load() == seen)
      std::this_thread::yield();
    ProcessSetup setup{kRealtime, kSample32, 64 + 64 * (i % 4), i % 2 ? 44100.0 : 48000.0};
    EXPECT_EQ(instance->Processor()->setupProcessing(setup), kResultOk);
  }
  stop.store(true);
  audio.join();
}

TEST(Vst3UntidyHost, ProcessBeforeAnySetupGivesSilence)
{
  auto instance = NewInstance();
  BlockRunner runner(kBlock, 2, 2, 2, false);
  uint32_t seed = 2;
  FillMain(runner, seed, kBlock);
  for (int i = 0; i < kBlock; ++i)
    runner.Output32(0)[i] = 1.0f;
  EXPECT_EQ(runner.Process(instance->Processor(), kBlock), kResultOk);
  EXPECT_EQ(runner.Output(0, 0), 0.0);
}

namespace
{
// Renders `blocks` blocks of the same noise through an instance; `before` runs before block 2.
template <typename Before>
std::vector<double> RenderNoise(PluginInstance& instance, int blocks, Before before)
{
  BlockRunner runner(kBlock, 2, 2, 2, false);
  uint32_t seed = 21;
  std::vector<double> out;
  for (int block = 0; block < blocks; ++block)
  {
    if (block == 2)
      before();
    FillMain(runner, seed, kBlock);
    EXPECT_EQ(runner.Process(instance.Processor(), kBlock), kResultOk);
    for (int i = 0; i < kBlock; ++i)
      out.push_back(runner.Output(0, i));
  }
  return out;
}
} // namespace

// A set-up the plug-in cannot run is refused, and processing goes on with the previous one as
// if it had never come: a maximum block below 1 (which would cut every block into single
// samples, each with a full reset), and sample rates that are no number or whose latency the
// bypass pass-through cannot hold.
TEST(Vst3UntidyHost, SetupsThatCannotRunAreRefusedAndThePreviousOneStays)
{
  auto reference = NewInstance();
  ASSERT_TRUE(reference->SetLayout(2, 2, 2));
  ASSERT_TRUE(reference->Start(48000.0, kBlock, false));
  const std::vector<double> expected = RenderNoise(*reference, 12, [] {});
  const uint32 latency = reference->Processor()->getLatencySamples();

  struct BadSetup
  {
    int32 maxBlock;
    double rate;
  };
  for (const BadSetup bad : {BadSetup{0, 48000.0}, BadSetup{-1, 48000.0}, BadSetup{-512, 48000.0},
                             BadSetup{kBlock, std::nan("")}, BadSetup{kBlock, HUGE_VAL}, BadSetup{kBlock, -HUGE_VAL},
                             BadSetup{kBlock, 1e300}, BadSetup{kBlock, 1e7}})
  {
    SCOPED_TRACE(testing::Message() << "max block " << bad.maxBlock << ", rate " << bad.rate);
    auto instance = NewInstance();
    ASSERT_TRUE(instance->SetLayout(2, 2, 2));
    ASSERT_TRUE(instance->Start(48000.0, kBlock, false));
    const std::vector<double> rendered = RenderNoise(*instance, 12, [&] {
      ProcessSetup setup{kRealtime, kSample32, bad.maxBlock, bad.rate};
      EXPECT_EQ(instance->Processor()->setupProcessing(setup), kInvalidArgument);
    });
    EXPECT_EQ(instance->Processor()->getLatencySamples(), latency);
    EXPECT_EQ(rendered, expected);
  }
}

// A sample rate of 0 or below stands for none: the set-up is taken, and processing gives
// silence (at one reset per host block) until a real rate comes.
TEST(Vst3UntidyHost, SampleRatesOfZeroOrBelowGiveSilence)
{
  for (const double rate : {0.0, -48000.0})
  {
    SCOPED_TRACE(rate);
    auto instance = NewInstance();
    ASSERT_TRUE(instance->SetLayout(2, 2, 2));
    ASSERT_TRUE(instance->Start(rate, kBlock, false));
    const std::vector<double> rendered = RenderNoise(*instance, 40, [] {});
    EXPECT_EQ(*std::max_element(rendered.begin(), rendered.end()), 0.0);
    EXPECT_EQ(*std::min_element(rendered.begin(), rendered.end()), 0.0);
  }
}

namespace
{
// A host stream that hands over `piece` bytes a read at most and, when `overReport`, says it
// read more than it was asked for.
class AwkwardStream final : public IBStream
{
public:
  AwkwardStream(std::vector<uint8_t> bytes, int32 piece, bool overReport)
      : mBytes(std::move(bytes)), mPiece(piece), mOverReport(overReport)
  {
  }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
  {
    const int32 left = static_cast<int32>(mBytes.size()) - mPosition;
    const int32 count = std::max(0, std::min({numBytes, mPiece, left}));
    std::memcpy(buffer, mBytes.data() + mPosition, static_cast<size_t>(count));
    mPosition += count;
    if (numBytesRead)
      *numBytesRead = count > 0 && mOverReport ? numBytes + 4096 : count;
    return kResultOk;
  }
  tresult PLUGIN_API write(void*, int32, int32*) override { return kResultFalse; }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
  {
    const int64 base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? mPosition : static_cast<int64>(mBytes.size()));
    if (base + pos < 0 || base + pos > static_cast<int64>(mBytes.size()))
      return kResultFalse;
    mPosition = static_cast<int32>(base + pos);
    if (result)
      *result = mPosition;
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* pos) override
  {
    *pos = mPosition;
    return kResultOk;
  }

private:
  std::vector<uint8_t> mBytes;
  int32 mPiece;
  bool mOverReport;
  int32 mPosition = 0;
};
} // namespace

// setState through streams as hosts really deliver them: a byte per read still brings back
// the host bypass that ends the stream, and a stream that says it read more than it was asked
// for is not believed (nothing is read past what it was given room for).
TEST(Vst3UntidyHost, StateFromStreamsThatReadShortOrOverReport)
{
  const std::string json = R"({"params":[{"name":"Mix","value":40},{"name":"Bypass","value":0}]})";
  struct StreamCase
  {
    const char* name;
    int32 piece;
    bool overReport;
  };
  for (const StreamCase c : {StreamCase{"a byte per read", 1, false}, StreamCase{"three bytes per read", 3, false},
                             StreamCase{"over-reported reads", 128, true}, StreamCase{"over-reported bytes", 1, true}})
  {
    SCOPED_TRACE(c.name);
    auto instance = NewInstance();
    AwkwardStream stream(MakeState(json, 1), c.piece, c.overReport);
    EXPECT_EQ(instance->Component()->setState(&stream), kResultOk);
    if (!c.overReport)
    {
      EXPECT_DOUBLE_EQ(instance->Controller()->getParamNormalized(TestParams::kMix), 0.4);
      EXPECT_EQ(instance->Controller()->getParamNormalized(HostBypassId(*instance)), 1.0);
    }
    EXPECT_EQ(instance->Controller()->getParamNormalized(TestParams::kBypass), 0.0);
  }
}

// A bus of -1 channels is a bus of none, before and after set-up (the sanitizer build checks
// that nothing undefined happens on the way).
TEST(Vst3UntidyHost, NegativeChannelCountsCountAsNone)
{
  auto instance = NewInstance();
  std::vector<float> left(kBlock, 0.25f), right(kBlock, 0.25f);
  float* channels[] = {left.data(), right.data()};
  for (const bool setUp : {false, true})
  {
    SCOPED_TRACE(setUp ? "after set-up" : "before set-up");
    if (setUp)
    {
      ASSERT_TRUE(instance->SetLayout(2, 2, 2));
      ASSERT_TRUE(instance->Start(48000.0, kBlock, false));
    }
    AudioBusBuffers inputs[2] = {};
    AudioBusBuffers output = {};
    for (AudioBusBuffers* bus : {&inputs[0], &inputs[1], &output})
    {
      bus->numChannels = -1;
      bus->channelBuffers32 = channels;
    }
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = &output;
    EXPECT_EQ(instance->Processor()->process(data), kResultOk);
    EXPECT_EQ(output.silenceFlags, 0u);
    EXPECT_EQ(left[0], 0.25f) << "no channel of a bus of none is written";
  }
}
