#pragma once

// The effect wrapper with the real plug-in, held as a host holds it: initialised (on Linux
// with a run loop in the host context whose timers the test fires, unless the test gives a
// context of its own), the project's recording component handler (strict: a call back from
// inside one of the session's own calls into the plug-in fails the test), the editor open on
// a silent web view whose UI timer the test runs, processing set up at 48 kHz with a stereo
// sidechain.

#include <algorithm>
#include <atomic>
#include <functional>
#include <iomanip>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedSettingsFolder.h"
#include "TestSignals.h"
#include "format/vst3/EditorWebViewPlatform.h"
#include "format/vst3/Vst3Effect.h"
#include "framework/Base64.h"
#include "plugin/BrenixDravelune.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/ComponentHandler.h"
#include "tools/host/HostRunLoop.h"
#include "tools/host/PluginCallScope.h"

namespace effect_session
{
using namespace Steinberg;
using namespace Steinberg::Vst;
using Call = ComponentHandler::Call;

inline constexpr const char* kTestPlatformType = "TestWindow";
inline constexpr int kBlock = 512;

class SilentWebView final : public IPlatformWebView
{
public:
  void LoadPageHtml(const std::string&) override {}
  void EvaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
  void SetBounds(int, int, int, int) override {}
  std::vector<std::string> scripts;
};

// Makes its view at once and keeps the view's UI timer for the test to run.
class InstantPlatform final : public IEditorWebViewPlatform
{
public:
  bool IsAvailable() const override { return true; }
  bool SupportsPlatformType(FIDString type) const override { return std::string(type) == kTestPlatformType; }
  std::unique_ptr<IPlatformWebView> Create(const EditorWebViewArgs& args) override
  {
    args.onCreated();
    timer = args.onTimer;
    auto view = std::make_unique<SilentWebView>();
    lastView = view.get();
    return view;
  }
  std::function<void()> timer;
  SilentWebView* lastView = nullptr;
};


// The calls in a compact text: "B0 P0=0.5000 E0 R4" (begin, perform with its value, end,
// restart with its flags).
inline std::string Render(const std::vector<Call>& calls)
{
  std::ostringstream out;
  out << std::fixed << std::setprecision(4);
  for (const Call& call : calls)
  {
    if (out.tellp() > 0)
      out << ' ';
    switch (call.kind)
    {
      case Call::Kind::kBegin: out << 'B' << call.id; break;
      case Call::Kind::kPerform: out << 'P' << call.id << '=' << call.value; break;
      case Call::Kind::kEnd: out << 'E' << call.id; break;
      case Call::Kind::kRestart: out << 'R' << call.flags; break;
    }
  }
  return out.str();
}

inline std::string Spv(int paramIdx, double value)
{
  std::ostringstream out;
  out << std::setprecision(17) << R"({"msg":"SPVFUI","paramIdx":)" << paramIdx << R"(,"value":)" << value << '}';
  return out.str();
}
inline std::string Bpc(int paramIdx) { return R"({"msg":"BPCFUI","paramIdx":)" + std::to_string(paramIdx) + "}"; }
inline std::string Epc(int paramIdx) { return R"({"msg":"EPCFUI","paramIdx":)" + std::to_string(paramIdx) + "}"; }
inline std::string Tagged(int msgTag, const std::string& json)
{
  return R"({"msg":"SAMFUI","msgTag":)" + std::to_string(msgTag) + R"(,"ctrlTag":-1,"data":")" +
         Base64Encode(json.data(), json.size()) + "\"}";
}
inline const std::string kReady = R"({"msg":"JSREADY"})";

class Session
{
public:
#if SMTG_OS_LINUX
  Session() { Start(ownLoop_.get(), true); }
#else
  Session() { Start(nullptr, true); }
#endif
  // `hostContext` is passed to initialize (a host's run loop, say, or none). A host that is
  // not `strict` takes calls back from inside its own (it offers no loop to defer them to).
  explicit Session(FUnknown* hostContext, bool strict = true) { Start(hostContext, strict); }
  ~Session()
  {
    CloseEditor();
    if (effect_)
    {
      HostCall("terminate", [&] {
        Processor()->setProcessing(false);
        Component()->setActive(false);
        Controller()->setComponentHandler(nullptr);
        Component()->terminate();
      });
      EXPECT_EQ(Component()->release(), 0u);
    }
    handler_->release();
  }
  // The host lets the plug-in go at once, on the calling thread: terminate and its last
  // reference, whatever else runs (the plug-in may outlive it for a tick under way).
  void LetGo()
  {
    HostCall("terminate", [&] {
      Component()->terminate();
    });
    Component()->release();
    effect_ = nullptr;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  IComponent* Component() { return static_cast<IComponent*>(effect_); }
  IEditController* Controller() { return static_cast<IEditController*>(effect_); }
  IAudioProcessor* Processor() { return static_cast<IAudioProcessor*>(effect_); }
  BrenixDravelune& Plugin() { return *plugin_; }
  ComponentHandler& Handler() { return *handler_; }
  std::string Heard() const { return Render(handler_->Calls()); }
  // The page calls the open editor's web view received.
  std::vector<std::string>& PageScripts() { return platform_->lastView->scripts; }

  // One call of the host into the plug-in, marked as such for the strict handler.
  template <typename Body> void HostCall(const char* name, Body&& body)
  {
    const PluginCallScope scope(name);
    body();
  }

  void OpenEditor()
  {
    view_ = Controller()->createView(ViewType::kEditor);
    ASSERT_NE(view_, nullptr);
    int parent = 0;
    ASSERT_EQ(view_->attached(&parent, kTestPlatformType), kResultOk);
    Page(kReady);
  }
  // The host's removed() is a call into the plug-in like any other: nothing may call it back.
  void CloseEditor()
  {
    if (!view_)
      return;
    HostCall("removed", [&] {
      view_->removed();
    });
    view_->release();
    view_ = nullptr;
  }
  // One tick of the open editor's UI timer (a moment on the UI thread outside host calls).
  void EditorTick()
  {
    ASSERT_NE(view_, nullptr);
    platform_->timer();
  }
  // A moment on the UI thread outside host calls with the editor closed: a round of the
  // host's run loop.
  void LoopTick()
  {
#if SMTG_OS_LINUX
    ownLoop_->RunTimers();
#endif
  }

  void Page(const std::string& json) { plugin_->OnPageMessage(json); }

  // One host block with these parameter changes (normalized); music and key are noise
  // when `signal` is set, else silence (no automatic times are derived from it).
  void HostBlock(const std::vector<std::pair<ParamID, double>>& changes = {}, bool signal = false)
  {
    for (const auto& [id, value] : changes)
      runner_.Changes().Add(id, 0, value);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kBlock; ++i)
      {
        runner_.SetInput(BlockRunner::kMainBus, ch, i, signal ? 0.25 * noise_.Next() : 0.0);
        runner_.SetInput(BlockRunner::kSidechainBus, ch, i, signal ? 0.5 * noise_.Next() : 0.0);
      }
    runner_.Process(Processor(), kBlock);
  }
  // The parameter changes the plug-in reported from the last host block.
  std::vector<std::pair<ParamID, double>> ReportedByLastBlock() { return runner_.OutputChanges().LastValues(); }

private:
  void Start(FUnknown* hostContext, bool strict)
  {
    auto plugin = std::make_unique<BrenixDravelune>(InstanceInfo{});
    plugin_ = plugin.get();
    platform_ = std::make_shared<InstantPlatform>();
    effect_ = new Vst3Effect(std::move(plugin), platform_);
    handler_ = new ComponentHandler();
    if (strict)
      handler_->onReentry = [](const std::string& call) {
        ADD_FAILURE() << "the plug-in called the host back from inside the host's call: " << call;
      };
    HostCall("initialize", [&] {
      Component()->initialize(hostContext);
      Controller()->setComponentHandler(handler_);
      SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
      SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
      Processor()->setBusArrangements(inputs, 2, outputs, 1);
      Component()->activateBus(kAudio, kInput, 1, true);
      ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
      Processor()->setupProcessing(setup);
      Component()->setActive(true);
      Processor()->getLatencySamples(); // as hosts read it once the plug-in is active
      Processor()->setProcessing(true);
    });

    HostBlock(); // the sidechain's arrival is behind us
    OpenEditor();
    handler_->ClearCalls();
  }

#if SMTG_OS_LINUX
  // The default session's host loop; the plug-in holds a reference while its timers are in it.
  IPtr<HostRunLoop> ownLoop_ = owned(new HostRunLoop());
#endif
  ScopedSettingsFolder settings_;
  BrenixDravelune* plugin_ = nullptr;
  std::shared_ptr<InstantPlatform> platform_;
  Vst3Effect* effect_ = nullptr;
  ComponentHandler* handler_ = nullptr;
  IPlugView* view_ = nullptr;
  BlockRunner runner_{kBlock, 2, 2, 2, false};
  Noise noise_{17};
};
} // namespace effect_session
