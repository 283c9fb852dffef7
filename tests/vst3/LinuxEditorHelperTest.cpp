// The Linux editor's helper under a slow host and as it goes away: the effect wrapper with the
// real plug-in, its Linux web view on the helper stand-in (which drags parameter 0 the way the
// page's knob does), the host's run loop and a component handler that takes its time.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostPlugFrame.h"
#include "ProcessCensus.h"
#include "ScopedSettingsFolder.h"
#include "StackComponentHandler.h"
#include "TestRunLoop.h"
#include "format/vst3/LinuxEditorWebViewPlatform.h"
#include "format/vst3/Vst3Effect.h"
#include "plugin/BrenixDravelune.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/BlockRunner.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;

namespace
{
constexpr int kBlock = 256;

class ScopedEnv
{
public:
  ScopedEnv(const char* name, const char* value) : mName(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(mName); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* mName;
};

// A host whose performEdit takes as long as one that writes automation and redraws its own
// controls on a loaded machine. Counts what it heard.
class SlowHandler final : public StackComponentHandler
{
public:
  explicit SlowHandler(std::chrono::milliseconds performTime) : mPerformTime(performTime) {}
  tresult PLUGIN_API beginEdit(ParamID) override
  {
    ++begins;
    return kResultOk;
  }
  tresult PLUGIN_API performEdit(ParamID, ParamValue) override
  {
    ++performs;
    std::this_thread::sleep_for(mPerformTime);
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(ParamID) override
  {
    ++ends;
    return kResultOk;
  }

  int begins = 0;
  int performs = 0;
  int ends = 0;

private:
  std::chrono::milliseconds mPerformTime;
};

// The plug-in as a Linux host holds it, its editor open in a (pretend) window of the host's.
class LinuxEditorSession
{
public:
  explicit LinuxEditorSession(std::chrono::milliseconds performTime) : handler(performTime)
  {
    auto plugin = std::make_unique<BrenixDravelune>(InstanceInfo{});
    mPlugin = plugin.get();
    mEffect = new Vst3Effect(std::move(plugin), LinuxEditorWebViewPlatformWithHelper(DRAVELUNE_FAKE_HELPER_PATH));
    Component()->initialize(nullptr);
    Controller()->setComponentHandler(&handler);
    SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
    Processor()->setBusArrangements(inputs, 2, outputs, 1);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    Processor()->setupProcessing(setup);
    Component()->setActive(true);
    Processor()->setProcessing(true);
    mView = Controller()->createView(ViewType::kEditor);
    mView->setFrame(&mFrame);
    // The stand-in has no use for the window: any number will do.
    EXPECT_EQ(mView->attached(reinterpret_cast<void*>(uintptr_t{0x1c00007}), kPlatformTypeX11EmbedWindowID), kResultOk);
  }
  ~LinuxEditorSession()
  {
    mView->removed();
    mView->release();
    Processor()->setProcessing(false);
    Component()->setActive(false);
    Controller()->setComponentHandler(nullptr);
    Component()->terminate();
    EXPECT_EQ(Component()->release(), 0u);
  }
  LinuxEditorSession(const LinuxEditorSession&) = delete;
  LinuxEditorSession& operator=(const LinuxEditorSession&) = delete;

  IComponent* Component() { return static_cast<IComponent*>(mEffect); }
  IEditController* Controller() { return static_cast<IEditController*>(mEffect); }
  IAudioProcessor* Processor() { return static_cast<IAudioProcessor*>(mEffect); }
  BrenixDravelune& Plugin() { return *mPlugin; }
  bool HelperRuns() { return !ProcessCensus::ChildrenOf(getpid()).empty(); }

  // A host playing automation: the lane's value through process(), then on the controller.
  void HostSets(double normalized)
  {
    mRunner.Changes().Add(0, 0, normalized);
    mRunner.Process(Processor(), kBlock);
    Controller()->setParamNormalized(0, normalized);
  }

  TestRunLoop loop;
  SlowHandler handler;

private:
  ScopedSettingsFolder mSettings;
  BrenixDravelune* mPlugin = nullptr;
  Vst3Effect* mEffect = nullptr;
  HostPlugFrame mFrame{loop};
  IPlugView* mView = nullptr;
  BlockRunner mRunner{kBlock, 2, 2, 2, false};
};

// Each value the drag posts costs the host 10 ms: a drag longer than the editor's busy window
// neither ends the helper nor leaves the host's edit open.
TEST(LinuxEditorHelper, ALongDragSurvivesAHostWhosePerformEditIsSlow)
{
  constexpr int kSteps = 400; // 6.4 s at the page's pace
  ScopedEnv drag("DRAVELUNE_FAKE_HELPER_DRAG", "400,16");
  LinuxEditorSession session(10ms);
  testing::internal::CaptureStderr();
  const bool ended = session.loop.RunUntil([&] { return session.handler.ends > 0; }, 30s);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_EQ(errors.find("helper"), std::string::npos) << errors;
  EXPECT_EQ(session.handler.begins, 1);
  EXPECT_EQ(session.handler.performs, kSteps) << "the page's drag reached its end";
  EXPECT_EQ(session.handler.ends, 1);
  EXPECT_TRUE(session.HelperRuns());
  session.HostSets(0.25);
  EXPECT_EQ(session.Controller()->getParamNormalized(0), 0.25);
  EXPECT_EQ(session.Plugin().mAmount, 25.0);
}

// The helper stops reading in the middle of a drag and is ended: the host hears the drag end
// (outside its own calls) and the plug-in takes the host's values again.
TEST(LinuxEditorHelper, AHelperThatStopsReadingDuringADragEndsTheGesture)
{
  ScopedEnv drag("DRAVELUNE_FAKE_HELPER_DRAG", "5,16");
  ScopedEnv then("DRAVELUNE_FAKE_HELPER_DRAG_THEN", "hang");
  LinuxEditorSession session(0ms);
  ASSERT_TRUE(session.loop.RunUntil([&] { return session.handler.performs == 5; }, 10s));
  ASSERT_TRUE(session.Plugin().EditorHoldsParameter(0));
  // Far more than a reading helper ever leaves waiting: the helper is ended from inside the
  // host's call that found it so.
  testing::internal::CaptureStderr();
  const std::string big(700000, 'x');
  for (int i = 0; i < 60 && session.HelperRuns(); ++i)
    session.Plugin().SendArbitraryMsgToPage(1, static_cast<int>(big.size()), big.data());
  ASSERT_TRUE(session.loop.RunUntil([&] { return session.handler.ends == 1; }, 10s));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(session.HelperRuns());
  EXPECT_EQ(session.handler.begins, 1);
  EXPECT_FALSE(session.Plugin().EditorHoldsParameter(0));
  session.HostSets(0.25);
  EXPECT_EQ(session.Controller()->getParamNormalized(0), 0.25);
  EXPECT_EQ(session.Plugin().mAmount, 25.0);
  session.loop.RunFor(200ms);
  EXPECT_EQ(session.handler.ends, 1);
}
} // namespace
