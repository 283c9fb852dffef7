// What the plug-in tells the host, and when: never from inside the host's own call into the
// component or the controller (hosts hold locks there), but at the next moment on the UI
// thread outside one (the editor's timer, the host's run loop), and, for the values a
// program change restored, as output parameter changes of the next process(). Also what the
// open page is shown of the host's values and restores.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if DRAVELUNE_TEST_WITH_GLIB
#include <glib.h>
#endif

#include "EffectSession.h"
#include "framework/ByteChunk.h"
#include "format/vst3/Vst3ParamIds.h"
#include "plugin/define.h"
#include "tools/host/MemoryStream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
using namespace effect_session;

constexpr ParamID kProgram = kProgramChangeParamId;
// "Classic Kick-Bass" is the second of eleven programs; the values it changes from the
// defaults, normalized (LP Detector's 220 Hz lands on its minimum).
constexpr double kKickBassProgram = 0.1;
const std::vector<std::pair<ParamID, double>> kKickBassChanges = {{0, 0.75}, {1, 0.75}, {2, 0.55},
                                                                  {4, 0.1431}, {5, 0.0}, {9, 1.0}};

void ExpectValues(const std::vector<std::pair<ParamID, double>>& actual,
                  const std::vector<std::pair<ParamID, double>>& expected)
{
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(actual[i].first, expected[i].first);
    EXPECT_NEAR(actual[i].second, expected[i].second, 5e-5) << "parameter " << expected[i].first;
  }
}

// Every "SPVFD(i, v)" among the page calls, by parameter, in order.
std::vector<std::pair<ParamID, double>> ValuesShown(const std::vector<std::string>& scripts)
{
  std::vector<std::pair<ParamID, double>> shown;
  for (const std::string& script : scripts)
  {
    int index = 0;
    double value = 0.0;
    if (std::sscanf(script.c_str(), "SPVFD(%d, %lf)", &index, &value) == 2)
      shown.emplace_back(static_cast<ParamID>(index), value);
  }
  return shown;
}

TEST(HostCallbacks, AProgramChangeTellsTheHostOutsideItsCallAndFromTheNextBlock)
{
  Session session;
  session.PageScripts().clear();
  session.HostCall("setParamNormalized", [&] {
    EXPECT_EQ(session.Controller()->setParamNormalized(kProgram, kKickBassProgram), kResultOk);
  });
  EXPECT_EQ(session.Heard(), "") << "nothing from inside the host's call";
  EXPECT_DOUBLE_EQ(session.Controller()->getParamNormalized(0), 0.75);
  // The open page shows every value at once.
  const auto shown = ValuesShown(session.PageScripts());
  ASSERT_EQ(shown.size(), static_cast<size_t>(kNumParams));
  for (const auto& [id, value] : kKickBassChanges)
    EXPECT_NEAR(shown[id].second, value, 5e-5) << "parameter " << id;

  // The host's next block carries the values the program changed, once.
  session.HostBlock();
  ExpectValues(session.ReportedByLastBlock(), kKickBassChanges);
  session.HostBlock();
  EXPECT_TRUE(session.ReportedByLastBlock().empty());

  // The editor's next tick asks the host to re-read every value.
  session.EditorTick();
  EXPECT_EQ(session.Heard(), "R4");
  session.EditorTick();
  EXPECT_EQ(session.Heard(), "R4");
}

#if SMTG_OS_LINUX
// A Linux host's run loop offered through the context given to initialize; the test runs its
// timers by hand.
class FakeRunLoop final : public Linux::IRunLoop
{
public:
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override
  {
    handler->addRef();
    timers.push_back(handler);
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    const auto found = std::find(timers.begin(), timers.end(), handler);
    if (found == timers.end())
      return kInvalidArgument;
    timers.erase(found);
    handler->release();
    return kResultOk;
  }
  void Fire()
  {
    for (Linux::ITimerHandler* timer : std::vector<Linux::ITimerHandler*>(timers))
      timer->onTimer();
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 2; }
  uint32 PLUGIN_API release() override { return 1; }

  std::vector<Linux::ITimerHandler*> timers;
};

// With the editor closed, the host's run loop is the moment; without one (and without an
// editor) the host still has the values from the next block.
TEST(HostCallbacks, WithTheEditorClosedTheHostsRunLoopTellsIt)
{
  FakeRunLoop loop;
  {
    Session session(&loop);
    ASSERT_EQ(loop.timers.size(), 1u);
    session.CloseEditor();
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
    });
    EXPECT_EQ(session.Heard(), "");
    loop.Fire();
    EXPECT_EQ(session.Heard(), "R4");
    loop.Fire();
    EXPECT_EQ(session.Heard(), "R4") << "told once";
  }
  EXPECT_TRUE(loop.timers.empty()) << "the timer goes with terminate";
}
#endif

#if DRAVELUNE_TEST_WITH_GLIB
// A GTK host whose context offers no run loop (Ardour 7) runs GLib's default main context on
// its UI thread: that is the moment. Another thread that iterates the context is not.
TEST(HostCallbacks, WithoutARunLoopAGlibHostsUiThreadTellsIt)
{
  Session session;
  session.CloseEditor();
  session.HostCall("setParamNormalized", [&] {
    session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
  });
  // Iterates the default context on the calling thread for a while, or until `done`.
  const auto iterate = [](std::chrono::milliseconds duration, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!done() && std::chrono::steady_clock::now() < until)
      if (!g_main_context_iteration(nullptr, FALSE))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::thread([&] {
    iterate(std::chrono::milliseconds(300), [] {
      return false;
    });
  }).join();
  EXPECT_EQ(session.Heard(), "");
  iterate(std::chrono::seconds(5), [&] {
    return !session.Heard().empty();
  });
  EXPECT_EQ(session.Heard(), "R4");
}
#endif

// A latency the set-up changed is for the host to read once the plug-in is active; a host
// that has not read it by the next moment outside its calls is asked to.
TEST(HostCallbacks, ALatencyChangeTheHostDidNotReadIsToldAtTheNextMoment)
{
  for (const bool hostReads : {true, false})
  {
    SCOPED_TRACE(hostReads ? "the host reads the latency" : "the host does not read it");
    Session session;
    session.HostCall("setupProcessing", [&] {
      session.Component()->setActive(false);
      ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
      session.Processor()->setupProcessing(setup);
      session.EditorTick(); // inactive: the host reads it when it activates
      session.Component()->setActive(true);
      if (hostReads)
      {
        EXPECT_EQ(session.Processor()->getLatencySamples(), 2047u + 480u);
      }
    });
    EXPECT_EQ(session.Heard(), "");
    session.EditorTick();
    session.EditorTick();
    EXPECT_EQ(session.Heard(), hostReads ? "" : "R8");
  }
}

// A restore with the editor open: the page shows every restored value, as after a preset
// chosen on the page, and the host hears nothing from inside its call.
TEST(HostCallbacks, AStateRestoreReachesTheOpenPage)
{
  Session session;
  ByteChunk saved;
  ASSERT_TRUE(session.Plugin().WriteStateChunk(saved));
  session.Page(Spv(0, 0.3)); // the user turns Amount after saving
  session.Page(Spv(3, 0.5));
  ASSERT_DOUBLE_EQ(session.Controller()->getParamNormalized(0), 0.3);
  session.Handler().ClearCalls();
  session.PageScripts().clear();

  auto* stream = new MemoryStream(std::vector<uint8_t>(saved.GetData(), saved.GetData() + saved.Size()));
  session.HostCall("setState", [&] {
    EXPECT_EQ(session.Component()->setState(stream), kResultOk);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(session.Controller()->setComponentState(stream), kResultOk);
  });
  stream->release();

  EXPECT_DOUBLE_EQ(session.Controller()->getParamNormalized(0), 1.0);
  const auto shown = ValuesShown(session.PageScripts());
  ASSERT_EQ(shown.size(), static_cast<size_t>(kNumParams));
  EXPECT_EQ(shown[0], std::make_pair(ParamID{0}, 1.0));
  EXPECT_EQ(shown[3], std::make_pair(ParamID{3}, 1.0));
  session.EditorTick();
  EXPECT_EQ(session.Heard(), "");
}

// Hosts resend automation values every cycle, changed or not, and echo values back in single
// precision: only a value that moves the parameter reaches the page, at once.
TEST(HostCallbacks, OnlyHostValuesThatMoveTheParameterReachThePage)
{
  Session session;
  session.PageScripts().clear();
  session.HostCall("setParamNormalized", [&] {
    for (int i = 0; i < 1000; ++i)
    {
      session.Controller()->setParamNormalized(0, 1.0);
      session.Controller()->setParamNormalized(4, static_cast<float>(session.Controller()->getParamNormalized(4)));
    }
  });
  EXPECT_TRUE(session.PageScripts().empty());
  session.HostCall("setParamNormalized", [&] {
    session.Controller()->setParamNormalized(0, 0.5);
  });
  EXPECT_EQ(session.PageScripts(), std::vector<std::string>{"SPVFD(0, 0.500000)"});
  EXPECT_EQ(session.Heard(), "");
}

// A handler that reacts inside beginEdit, the way a host may: it closes the editor, or it
// gives the plug-in another handler. Recorded into a ComponentHandler of its own.
class ReactingHandler final : public IComponentHandler
{
public:
  explicit ReactingHandler(std::function<void()> reaction) : mReaction(std::move(reaction)) {}
  ~ReactingHandler() { mLog->release(); }

  tresult PLUGIN_API beginEdit(ParamID id) override
  {
    mLog->beginEdit(id);
    if (auto reaction = std::exchange(mReaction, nullptr))
      reaction();
    return kResultOk;
  }
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override { return mLog->performEdit(id, value); }
  tresult PLUGIN_API endEdit(ParamID id) override { return mLog->endEdit(id); }
  tresult PLUGIN_API restartComponent(int32 flags) override { return mLog->restartComponent(flags); }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
      addRef();
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefs; }
  uint32 PLUGIN_API release() override
  {
    const uint32 refs = --mRefs;
    if (refs == 0)
      delete this;
    return refs;
  }
  std::string Heard() const { return Render(mLog->Calls()); }

private:
  std::function<void()> mReaction;
  ComponentHandler* mLog = new ComponentHandler();
  uint32 mRefs = 1;
};

TEST(HostCallbacks, AHostThatReactsInsideBeginEditHearsNothingMoreOfThatEdit)
{
  const struct
  {
    const char* reaction;
    const char* reacting;
    const char* other;
  } rows[] = {
      {"closes the editor", "B0 E0", ""},
      {"gives another handler", "B0 E0", ""},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.reaction);
    Session session;
    auto* other = new ComponentHandler();
    const bool closes = std::string(row.reaction) == "closes the editor";
    auto* reacting = new ReactingHandler([&] {
      if (closes)
        session.CloseEditor();
      else
        session.HostCall("setComponentHandler", [&] {
          session.Controller()->setComponentHandler(other);
        });
    });
    session.HostCall("setComponentHandler", [&] {
      session.Controller()->setComponentHandler(reacting);
    });
    session.Page(Spv(0, 0.5)); // a lone edit: begin, perform, end
    if (!closes)
      session.EditorTick();
    EXPECT_EQ(reacting->Heard(), row.reacting);
    EXPECT_EQ(Render(other->Calls()), row.other) << "the new handler never heard it begin";
    EXPECT_FALSE(session.Plugin().EditorHoldsParameter(0));
    session.HostCall("setComponentHandler", [&] {
      session.Controller()->setComponentHandler(&session.Handler());
    });
    reacting->release();
    other->release();
  }
}
} // namespace
