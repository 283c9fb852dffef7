/*
 * Checks the component state as these tests split and build it with SplitState and MakeState: a
 * JSON text of parameters followed by a trailing integer that is the bypass flag. The tests cover
 * a save and restore that must match byte for byte, and how the trailing integer and the JSON's
 * Bypass entry map onto the host bypass and the plug-in's own Bypass. They also cover hand-written
 * JSON, streams with short reads or extra data around the state, malformed input, and separate
 * saves and restores for the component and controller roles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BundleTestSupport.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/MemoryStream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// An instance running stereo with a stereo key at 48 kHz, blocks of 256.
std::unique_ptr<PluginInstance> StartedInstance()
{
  auto instance = NewInstance();
  EXPECT_TRUE(instance->SetLayout(2, 2, 2));
  EXPECT_TRUE(instance->Start(48000.0, 256, false));
  return instance;
}

std::vector<uint8_t> SaveState(const PluginInstance& instance)
{
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(instance.GetState(bytes));
  return bytes;
}
} // namespace

TEST(Vst3State, ChunkThenBypassIntegerRestoredByteForByte)
{
  auto source = StartedInstance();
  BlockRunner runner(256, 2, 2, 2, false);
  // The changes go through the processor's queue, so the saved state must reflect values set while
  // processing.
  runner.Changes().Add(TestParams::kBypass, 0, 1.0);
  runner.Changes().Add(TestParams::kMix, 0, 0.37);
  runner.Changes().Add(TestParams::kOutputGain, 17, 0.25);
  ASSERT_EQ(runner.Process(source->Processor(), 256), kResultOk);

  const std::vector<uint8_t> saved = SaveState(*source);
  StateParts parts;
  ASSERT_TRUE(SplitState(saved, parts));
  EXPECT_EQ(parts.trailing, 1); // the bypass flag, set by Bypass through the queue
  EXPECT_EQ(JsonParamValue(parts.json, "Bypass"), 1.0);
  EXPECT_EQ(JsonParamValue(parts.json, "Mix"), 37.0);
  // A normalized 0.25 is saved in plain units as -6 dB.
  EXPECT_EQ(JsonParamValue(parts.json, "Output Gain"), -6.0);
  EXPECT_EQ(saved, SaveState(*source)) << "a second getState gives the same bytes";

  auto restored = NewInstance();
  ASSERT_TRUE(restored->SetState(saved));
  // Saving the restored instance gives the original bytes, so restore and save are exact inverses.
  EXPECT_EQ(SaveState(*restored), saved);
  EXPECT_EQ(restored->Controller()->getParamNormalized(TestParams::kBypass), 1.0);
  // On restore, the trailing 1 also turns on the host bypass parameter.
  EXPECT_EQ(restored->Controller()->getParamNormalized(HostBypassId(*restored)), 1.0);
  EXPECT_DOUBLE_EQ(restored->Controller()->getParamNormalized(TestParams::kMix), 0.37);
}

// The trailing integer only reaches the host bypass parameter; the plug-in's Bypass and its
// bypass flag come from the JSON text (the flag is what the next save writes at the end).
TEST(Vst3State, TrailingIntegerSetsOnlyTheHostBypass)
{
  auto instance = NewInstance();
  // The JSON sets Bypass off while the trailing integer says on, so the test can see which value
  // drives which parameter.
  const std::string json = R"({"params":[{"id":13,"name":"Bypass","value":0.0}]})";
  ASSERT_TRUE(instance->SetState(MakeState(json, 1)));
  EXPECT_EQ(instance->Controller()->getParamNormalized(HostBypassId(*instance)), 1.0);
  EXPECT_EQ(instance->Controller()->getParamNormalized(TestParams::kBypass), 0.0);
  StateParts parts;
  ASSERT_TRUE(SplitState(SaveState(*instance), parts));
  // The next save writes the plug-in's bypass flag, taken from the JSON (off), not the trailing 1
  // that was loaded.
  EXPECT_EQ(parts.trailing, 0);

  // This entry has no id and is matched by name alone. Its plain value 1 turns Bypass on, while
  // the trailing 0 turns the host bypass off.
  ASSERT_TRUE(instance->SetState(MakeState(R"({"params":[{"name":"Bypass","value":1}]})", 0)));
  EXPECT_EQ(instance->Controller()->getParamNormalized(HostBypassId(*instance)), 0.0);
  ASSERT_TRUE(SplitState(SaveState(*instance), parts));
  EXPECT_EQ(parts.trailing, 1);
}

TEST(Vst3State, HandWrittenJsonIsRestoredThroughSetState)
{
  auto instance = NewInstance();
  // Entries are matched by name, or by id alone (10 is MSMode at plain 2). Range's value is a
  // string, "6.5", and an extra top-level key is present.
  const std::string json =
      R"({"params":[{"name":"Mix","value":50},{"id":10,"value":2},{"name":"Range","value":"6.5"}],"schemaVersion":2})";
  ASSERT_TRUE(instance->SetState(MakeState(json, 0)));
  IEditController* controller = instance->Controller();
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(TestParams::kMix), 0.5);
  // MSMode's plain 2 with 2 steps is normalized 1.0.
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(TestParams::kMsMode), 1.0);
  // getParamNormalized(1) reads Range.
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(TestParams::kRange, controller->getParamNormalized(1)), 6.5);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(TestParams::kAmount), 1.0) << "unnamed parameters keep their value";

  StateParts parts;
  ASSERT_TRUE(SplitState(SaveState(*instance), parts));
  EXPECT_EQ(JsonParamValue(parts.json, "Mix"), 50.0);
  EXPECT_EQ(JsonParamValue(parts.json, "MSMode"), 2.0);
}

TEST(Vst3State, StreamsThatDeliverFewBytesPerReadOrHoldOtherDataAround)
{
  const std::vector<uint8_t> saved = MakeState(R"({"params":[{"name":"Mix","value":20}]})", 1);

  // Short reads: the whole state is still gathered.
  auto slow = NewInstance();
  HostPtr<MemoryStream> trickle(new MemoryStream(saved));
  // Each read returns at most 7 bytes, so setState must keep reading until it has the whole state.
  trickle->LimitReadSize(7);
  ASSERT_EQ(slow->Component()->setState(trickle.Get()), kResultOk);
  EXPECT_DOUBLE_EQ(slow->Controller()->getParamNormalized(TestParams::kMix), 0.2);
  EXPECT_EQ(slow->Controller()->getParamNormalized(HostBypassId(*slow)), 1.0);

  // A state inside a larger host stream: positions count from where the state starts.
  std::vector<uint8_t> framed(10, 0xEE);
  framed.insert(framed.end(), saved.begin(), saved.end());
  framed.insert(framed.end(), 5, 0xEE);
  auto embedded = NewInstance();
  HostPtr<MemoryStream> stream(new MemoryStream(framed));
  // The host stream starts positioned at offset 10, where the state begins.
  stream->seek(10, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(embedded->Component()->setState(stream.Get()), kResultOk);
  EXPECT_DOUBLE_EQ(embedded->Controller()->getParamNormalized(TestParams::kMix), 0.2);
  EXPECT_EQ(embedded->Controller()->getParamNormalized(HostBypassId(*embedded)), 1.0);
  // Reading stops exactly at the end of the state and leaves the five trailing filler bytes
  // unread.
  EXPECT_EQ(stream->Position(), static_cast<int64_t>(10 + saved.size()));
}

TEST(Vst3State, MalformedOrEmptyStatesLeaveTheParameters)
{
  auto instance = NewInstance();
  // Mix at 0.3 is the marker that every bad state below must leave untouched.
  instance->Controller()->setParamNormalized(TestParams::kMix, 0.3);
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}, MakeState("{not json", 1),
        MakeState(R"({"params":[]})", 0), std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 'x'}})
  {
    // Only the effect on Mix is checked, not the return value.
    instance->SetState(bytes);
    EXPECT_DOUBLE_EQ(instance->Controller()->getParamNormalized(TestParams::kMix), 0.3);
  }
  // A null stream is rejected with kInvalidArgument in both directions.
  EXPECT_EQ(instance->Component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(instance->Component()->getState(nullptr), kInvalidArgument);
}

// Hosts save the component and the controller state of a single-object effect separately
// (two getState calls) and restore both, plus setComponentState.
TEST(Vst3State, SavedAndRestoredOncePerRole)
{
  auto source = NewInstance();
  source->SetState(MakeState(R"({"params":[{"name":"Amount","value":42},{"name":"Bypass","value":1}]})", 1));
  const std::vector<uint8_t> componentState = SaveState(*source);
  HostPtr<MemoryStream> controllerStream(new MemoryStream());
  // The controller's own state goes to a separate stream, as a host saves each role.
  ASSERT_EQ(source->Controller()->getState(controllerStream.Get()), kResultOk);

  auto target = NewInstance();
  HostPtr<MemoryStream> first(new MemoryStream(componentState));
  ASSERT_EQ(target->Component()->setState(first.Get()), kResultOk);
  // The same stream is rewound and passed again as the component state for the controller.
  first->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(target->Controller()->setComponentState(first.Get()), kResultOk);
  HostPtr<MemoryStream> second(new MemoryStream(controllerStream->Bytes()));
  ASSERT_EQ(target->Controller()->setState(second.Get()), kResultOk);
  // After all three restores, the component state saves byte for byte as the source's, so the
  // controller-side restores leave it unchanged.
  EXPECT_EQ(SaveState(*target), componentState);
}
