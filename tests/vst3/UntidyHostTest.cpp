#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "AllocationCounter.h"
#include "BundleTestSupport.h"
#include "format/vst3/Utf16Text.h"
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
