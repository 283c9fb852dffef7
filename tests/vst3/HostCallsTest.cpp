// The host's calls into the built bundle, each made the way a host that holds a lock there
// makes it (Ardour holds the plug-in's process lock while it loads a preset): the strict
// component handler of NewInstance fails the test on any call back from inside one.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "BundleTestSupport.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/MemoryStream.h"
#include "tools/host/PluginCallScope.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr int kBlock = 256;

std::unique_ptr<PluginInstance> StartedInstance()
{
  auto instance = NewInstance();
  EXPECT_TRUE(instance->SetLayout(2, 2, 2));
  EXPECT_TRUE(instance->Start(48000.0, kBlock, false));
  return instance;
}

} // namespace

TEST(Vst3HostCalls, NoCallBackFromInsideAnyHostCall)
{
  struct Row
  {
    const char* call;
    std::function<void(PluginInstance&, BlockRunner&)> act;
  };
  const Row rows[] = {
      {"setParamNormalized (program change)",
       [](PluginInstance& p, BlockRunner&) {
         p.Controller()->setParamNormalized(ProgramChangeId(p), 0.5);
       }},
      {"setState, setComponentState",
       [](PluginInstance& p, BlockRunner&) {
         std::vector<uint8_t> saved;
         ASSERT_TRUE(p.GetState(saved));
         p.Controller()->setParamNormalized(TestParams::kMix, 0.25);
         ASSERT_TRUE(p.SetState(saved));
       }},
      {"setupProcessing (another rate and block size)",
       [](PluginInstance& p, BlockRunner&) {
         p.Component()->setActive(false);
         ProcessSetup setup{kRealtime, kSample32, 2048, 96000.0};
         p.Processor()->setupProcessing(setup);
         p.Component()->setActive(true);
       }},
      {"setActive, setProcessing",
       [](PluginInstance& p, BlockRunner&) {
         p.Processor()->setProcessing(false);
         p.Component()->setActive(false);
         p.Component()->setActive(true);
         p.Processor()->setProcessing(true);
       }},
      {"setBusArrangements, activateBus",
       [](PluginInstance& p, BlockRunner&) {
         p.Component()->setActive(false);
         SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kMono};
         SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
         p.Processor()->setBusArrangements(inputs, 2, outputs, 1);
         p.Component()->activateBus(kAudio, kInput, 1, false);
         p.Component()->setActive(true);
       }},
      {"setParamNormalized, process (parameter changes)",
       [](PluginInstance& p, BlockRunner& runner) {
         p.Controller()->setParamNormalized(TestParams::kAmount, 0.3);
         runner.Changes().Add(TestParams::kAmount, 0, 0.3);
         runner.Changes().Add(HostBypassId(p), 0, 1.0);
         runner.Changes().Add(ProgramChangeId(p), 0, 0.2);
         runner.Process(p.Processor(), kBlock);
       }},
      {"setComponentHandler", [](PluginInstance& p, BlockRunner&) {
         p.Controller()->setComponentHandler(&p.Handler());
       }}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.call);
    auto instance = StartedInstance();
    BlockRunner runner(kBlock, 2, 2, 2, false);
    instance->Handler().ClearCalls();
    {
      const PluginCallScope scope(row.call);
      row.act(*instance, runner);
    }
    EXPECT_TRUE(instance->Handler().Reentries().empty());
  }
}

// Without an editor or a run loop of the host, the values a program change restored reach
// the host as output parameter changes of the next block: what the host then holds is the
// preset, and the plug-in plays it.
TEST(Vst3HostCalls, AProgramChangeReachesTheHostFromTheNextBlock)
{
  auto instance = StartedInstance();
  IEditController* controller = instance->Controller();
  std::map<ParamID, double> hostValues;
  for (ParamID id = 0; id < 14; ++id)
    hostValues[id] = controller->getParamNormalized(id);
  {
    const PluginCallScope scope("setParamNormalized");
    ASSERT_EQ(controller->setParamNormalized(ProgramChangeId(*instance), 0.1), kResultOk); // "Classic Kick-Bass"
  }
  BlockRunner runner(kBlock, 2, 2, 2, false);
  runner.Process(instance->Processor(), kBlock);
  for (const auto& [id, value] : runner.OutputChanges().LastValues())
    hostValues[id] = value;
  for (ParamID id = 0; id < 14; ++id)
    EXPECT_DOUBLE_EQ(hostValues[id], controller->getParamNormalized(id)) << "parameter " << id;
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(TestParams::kAmount, hostValues[TestParams::kAmount]), 75.0);
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(TestParams::kLpDetector, hostValues[TestParams::kLpDetector]),
                   2000.0);
  // Reported once: the next block carries nothing.
  runner.Process(instance->Processor(), kBlock);
  EXPECT_EQ(runner.OutputChanges().getParameterCount(), 0);
}
