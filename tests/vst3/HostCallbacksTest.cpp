// What the plug-in tells the host, and when: never from inside the host's own call into the
// component or the controller (hosts hold locks there), but at the next moment on the UI
// thread outside one (the editor's timer, the host's run loop), and, for the values a
// program change restored, as output parameter changes of the next process(). Also what the
// open page is shown of the host's values and restores.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if DRAVELUNE_TEST_WITH_GLIB
#include <glib.h>
#endif

#include "EffectSession.h"
#include "StackComponentHandler.h"
#include "framework/ByteChunk.h"
#include "format/vst3/HostCallScope.h"
#include "format/vst3/HostCallbacks.h"
#include "format/vst3/HostUiTimer.h"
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

#if DRAVELUNE_TEST_WITH_GLIB
// Iterates GLib's default context on the calling thread for a while, or until `done`.
void IterateGlib(std::chrono::milliseconds duration, const std::function<bool()>& done = [] { return false; })
{
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!done() && std::chrono::steady_clock::now() < until)
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Runs `body` from inside GLib's default context loop on this thread, where a GTK host's UI
// thread calls the plug-in from.
void InsideGlibLoop(const std::function<void()>& body)
{
  struct Pending
  {
    const std::function<void()>* body;
    bool done = false;
  } pending{&body};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Pending*>(data);
        (*call->body)();
        call->done = true;
        return G_SOURCE_REMOVE;
      },
      &pending);
  while (!pending.done)
    g_main_context_iteration(nullptr, TRUE);
}

// A session made the way a GTK host makes it: from inside GLib's loop on its UI thread.
std::unique_ptr<Session> GlibHostSession(bool strict = true)
{
  std::unique_ptr<Session> session;
  InsideGlibLoop([&] {
    session = std::make_unique<Session>(nullptr, strict);
  });
  return session;
}
#endif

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
// With the editor closed, the host's run loop is the moment. Its timer runs only while
// something waits: an idle instance costs the host no wake-ups.
TEST(HostCallbacks, WithTheEditorClosedTheHostsRunLoopTellsIt)
{
  const auto loop = owned(new HostRunLoop());
  {
    Session session(loop);
    session.CloseEditor();
    loop->RunTimers(); // the set-up's latency change, which the host has read
    EXPECT_EQ(loop->TimerCount(), 0u) << "nothing waits";
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
    });
    EXPECT_EQ(session.Heard(), "");
    ASSERT_EQ(loop->TimerCount(), 1u);
    loop->RunTimers();
    EXPECT_EQ(session.Heard(), "R4");
    EXPECT_EQ(loop->TimerCount(), 0u) << "stops once nothing waits";
    loop->RunTimers();
    EXPECT_EQ(session.Heard(), "R4") << "told once";
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(kProgram, 0.0);
    });
    ASSERT_EQ(loop->TimerCount(), 1u) << "runs again for what waits now";
  }
  EXPECT_EQ(loop->TimerCount(), 0u) << "the timer goes with terminate";
}

// A host thread chooses programs while the UI thread turns the host's run loop: a timer that
// ends as another thread starts the next one leaves none behind. Once idle, nothing is
// registered and the loop fires nothing; terminate leaves the loop empty.
TEST(HostCallbacks, AHostThreadWakingTheTimerAsATickEndsLeavesNoTimerBehind)
{
  constexpr int kRounds = 30000;
  const auto loop = owned(new HostRunLoop());
  {
    Session session(loop);
    session.CloseEditor();
    loop->RunTimers();
    std::atomic<bool> done{false};
    std::thread host([&] {
      for (int round = 0; round < kRounds; ++round)
        session.HostCall("setParamNormalized", [&] {
          session.Controller()->setParamNormalized(kProgram, round % 2 ? kKickBassProgram : 0.0);
        });
      done = true;
    });
    while (!done.load())
      loop->RunTimers();
    host.join();
    loop->RunTimers(); // what the last program change left waiting
    loop->RunTimers();
    EXPECT_EQ(loop->TimerCount(), 0u) << "idle: no timer left registered";
    const size_t runBefore = loop->TimersRun();
    for (int pass = 0; pass < 10; ++pass)
      loop->RunTimers();
    EXPECT_EQ(loop->TimersRun(), runBefore) << "idle: no wake-ups";
  }
  EXPECT_EQ(loop->TimerCount(), 0u) << "no timer left after terminate";
}

// The host's run loop is called on its UI thread only (the thread that initialised the
// plug-in): a program chosen and a set-up changed on another of the host's threads reach it
// through the loop, on the UI thread.
TEST(HostCallbacks, TheHostsRunLoopIsCalledOnItsUiThreadOnly)
{
  const auto loop = owned(new HostRunLoop());
  {
    Session session(loop);
    session.CloseEditor();
    loop->RunTimers();
    std::thread([&] {
      session.HostCall("setParamNormalized", [&] {
        session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
      });
      session.HostCall("setupProcessing", [&] {
        session.Component()->setActive(false);
        ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
        session.Processor()->setupProcessing(setup);
        session.Component()->setActive(true);
      });
    }).join();
    EXPECT_EQ(session.Heard(), "");
    loop->RunTimers();
    loop->RunTimers();
    EXPECT_EQ(session.Heard(), "R4 R8");
    loop->RunTimers();
    EXPECT_EQ(loop->TimerCount(), 0u);
    const auto threads = loop->TimerRegistrationThreads();
    EXPECT_FALSE(threads.empty());
    for (const auto& thread : threads)
      EXPECT_EQ(thread, std::this_thread::get_id()) << "a timer registered off the UI thread";
  }
  EXPECT_EQ(loop->TimerCount(), 0u);
}

// Ardour flushes each plug-in at the end of an export on one of its processing threads,
// which need not be the one that ran the last block: setProcessing(0), setActive(0),
// setActive(1), setProcessing(1), while the editor is open and its timer ticks on the UI
// thread. The tick runs on a live plug-in throughout, the host's run loop is called on the UI
// thread only, and what waits reaches the host there (run under the sanitizers too).
TEST(HostCallbacks, AnExportFlushOnAProcessingThreadWhileTheEditorTicks)
{
  constexpr int kRounds = 150;
  const auto loop = owned(new HostRunLoop());
  {
    Session session(loop);
    std::atomic<bool> done{false};
    std::thread processing([&] {
      for (int round = 0; round < kRounds; ++round)
      {
        session.HostBlock({}, true);
        std::thread([&] {
          session.HostCall("setProcessing, setActive", [&] {
            session.Processor()->setProcessing(false);
            session.Component()->setActive(false);
            session.Component()->setActive(true);
            session.Processor()->setProcessing(true);
          });
        }).join();
      }
      done = true;
    });
    while (!done.load())
    {
      session.EditorTick();
      loop->RunTimers();
    }
    processing.join();
    for (int pass = 0; pass < 3; ++pass)
    {
      session.EditorTick();
      loop->RunTimers();
    }
    EXPECT_EQ(loop->TimerCount(), 0u);
    for (const auto& thread : loop->TimerRegistrationThreads())
      EXPECT_EQ(thread, std::this_thread::get_id()) << "a timer registered off the UI thread";
  }
  EXPECT_EQ(loop->TimerCount(), 0u);
}

// Idle instances without an editor: the host's run loop fires nothing, GLib's main context
// dispatches nothing once the plug-in has seen whether it turns.
TEST(HostCallbacks, IdleInstancesCostNoWakeUps)
{
  constexpr int kInstances = 8;
  std::vector<IPtr<HostRunLoop>> loops;
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kInstances; ++i)
  {
    loops.push_back(owned(new HostRunLoop()));
    sessions.push_back(std::make_unique<Session>(loops.back()));
    sessions.back()->CloseEditor();
    loops.back()->RunTimers(); // the set-up's latency change, which the host has read
  }
  std::vector<size_t> runBefore;
  for (auto& loop : loops)
  {
    EXPECT_EQ(loop->TimerCount(), 0u);
    runBefore.push_back(loop->TimersRun());
  }
  for (int round = 0; round < 10; ++round)
    for (auto& loop : loops)
      loop->RunTimers();
  for (size_t i = 0; i < loops.size(); ++i)
    EXPECT_EQ(loops[i]->TimersRun(), runBefore[i]);
  sessions.clear();

#if DRAVELUNE_TEST_WITH_GLIB
  for (int i = 0; i < kInstances; ++i)
  {
    sessions.push_back(GlibHostSession());
    sessions.back()->CloseEditor();
  }
  const auto dispatches = [](std::chrono::milliseconds duration) {
    int count = 0;
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until)
      if (g_main_context_iteration(nullptr, FALSE))
        ++count;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return count;
  };
  EXPECT_LE(dispatches(std::chrono::milliseconds(300)), kInstances); // the set-up's latency change
  EXPECT_EQ(dispatches(std::chrono::milliseconds(500)), 0);
  for (auto& session : sessions)
    EXPECT_EQ(session->Heard(), "");
  sessions.clear();
#endif
}
#endif

#if DRAVELUNE_TEST_WITH_GLIB
// A GTK host whose context offers no run loop (Ardour 7) runs GLib's default main context on
// its UI thread: that is the moment.
TEST(HostCallbacks, WithoutARunLoopAGlibHostsUiThreadTellsIt)
{
  const auto session = GlibHostSession();
  session->CloseEditor();
  InsideGlibLoop([&] {
    session->HostCall("setParamNormalized", [&] {
      session->Controller()->setParamNormalized(kProgram, kKickBassProgram);
    });
  });
  EXPECT_EQ(session->Heard(), "");
  IterateGlib(std::chrono::seconds(5), [&] {
    return !session->Heard().empty();
  });
  EXPECT_EQ(session->Heard(), "R4");
}

// GLib's default context turned by another thread is no moment on the UI thread: as in a
// host without any loop, what the plug-in has to tell goes out at once, inside the host's
// call (such hosts defer it themselves).
TEST(HostCallbacks, GlibTurnedByAnotherThreadIsNoMomentTheHostIsToldAtOnce)
{
  Session session(nullptr, false);
  session.CloseEditor();
  std::thread([] {
    IterateGlib(std::chrono::milliseconds(300));
  }).join();
  session.HostCall("setParamNormalized", [&] {
    session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
  });
  EXPECT_EQ(session.Heard(), "R4");
  // A latency the host does not read is told when the plug-in is active again.
  session.Handler().ClearCalls();
  session.HostCall("setupProcessing", [&] {
    session.Component()->setActive(false);
    ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
    session.Processor()->setupProcessing(setup);
    session.Component()->setActive(true);
  });
  EXPECT_EQ(session.Heard(), "R8");
}

// A process with GLib whose default context nothing turns, and whose UI thread was not inside
// its loop (Ardour's headless session, which holds its locks there as its GUI does): calls
// keep waiting, and the host has the values a program restored from the next block.
TEST(HostCallbacks, GlibTurnedNowhereKeepsTheCallsWaiting)
{
  Session session(nullptr);
  session.CloseEditor();
  session.HostCall("setParamNormalized", [&] {
    session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
  });
  session.HostBlock();
  ExpectValues(session.ReportedByLastBlock(), kKickBassChanges);
  EXPECT_EQ(session.Heard(), "");
}
#endif

namespace
{
void ProgramsThenAStateRoundTrip(FUnknown* hostContext)
{
  Session session(hostContext, false);
  session.CloseEditor();
  std::vector<double> view(kNumParams);
  size_t callsSeen = 0;
  const auto reread = [&] {
    for (int i = 0; i < kNumParams; ++i)
      view[i] = session.Controller()->getParamNormalized(static_cast<ParamID>(i));
  };
  // The host re-reads every value inside its restartComponent.
  const auto follow = [&] {
    const auto calls = session.Handler().Calls();
    for (; callsSeen < calls.size(); ++callsSeen)
      if (calls[callsSeen].kind == Call::Kind::kRestart && (calls[callsSeen].flags & kParamValuesChanged))
        reread();
  };
  const auto hostSets = [&](ParamID id, double value) {
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(id, value);
    });
    if (id < static_cast<ParamID>(kNumParams))
      view[id] = value;
    follow();
  };
  reread();
  hostSets(0, 0.538756); // Amount, from a test before

  for (const double program : {0.3, kKickBassProgram, 0.7, 0.0}) // ends on Init: Amount 100 %
    hostSets(kProgram, program);

  std::vector<uint8_t> saved;
  auto* out = new MemoryStream();
  session.HostCall("getState", [&] {
    ASSERT_EQ(session.Component()->getState(out), kResultOk);
  });
  saved = out->Bytes();
  out->release();
  follow();
  const double before = view[0];
  hostSets(0, 0.25);
  auto* in = new MemoryStream(saved);
  session.HostCall("setState", [&] {
    ASSERT_EQ(session.Component()->setState(in), kResultOk);
    in->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(session.Controller()->setComponentState(in), kResultOk);
  });
  in->release();
  reread(); // as the host does after a restore
  EXPECT_NEAR(view[0], before, 1e-6) << "Amount not restored as the host saw it before";
  EXPECT_DOUBLE_EQ(before, 1.0) << "the host took the state with Init's Amount in view";
}
} // namespace

// A host that keeps its own view of the values, read at the start and again whenever told to
// re-read them, as JUCE-based hosts do: programs chosen from its list, then at once a state
// round trip, in which its view of a value before the round trip is checked against the value
// after it. The host takes the state knowing the values it holds, whether it offers a run loop
// that does not turn in between (JUCE 8) or none (in a process with GLib, turned nowhere).
// Such a host re-reads the values inside its own calls.
TEST(HostCallbacks, ProgramsThenAStateRoundTripWithNoMomentInBetween)
{
#if SMTG_OS_LINUX
  const IPtr<HostRunLoop> loop = owned(new HostRunLoop());
  for (FUnknown* context : {static_cast<FUnknown*>(loop.get()), static_cast<FUnknown*>(nullptr)})
#else
  for (FUnknown* context : {static_cast<FUnknown*>(nullptr)})
#endif
  {
    SCOPED_TRACE(context ? "a run loop" : "no run loop");
    ProgramsThenAStateRoundTrip(context);
  }
}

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

// What a program change left for the next block to report is superseded by what the host
// sets afterwards: a restore's values are the host's own, and so is a value it sets.
TEST(HostCallbacks, ARestoreOrALaterHostValueSupersedesWhatAProgramLeftToReport)
{
  for (const bool restore : {true, false})
  {
    SCOPED_TRACE(restore ? "a state restore" : "the host sets Amount");
    Session session;
    auto* out = new MemoryStream();
    session.HostCall("getState", [&] {
      ASSERT_EQ(session.Component()->getState(out), kResultOk);
    });
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
    });
    if (restore)
    {
      auto* in = new MemoryStream(out->Bytes());
      session.HostCall("setState", [&] {
        ASSERT_EQ(session.Component()->setState(in), kResultOk);
        in->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(session.Controller()->setComponentState(in), kResultOk);
      });
      in->release();
    }
    else
      session.HostCall("setParamNormalized", [&] {
        session.Controller()->setParamNormalized(0, 0.3);
      });
    out->release();
    session.HostBlock();
    auto expected = kKickBassChanges;
    expected.erase(expected.begin()); // Amount
    ExpectValues(session.ReportedByLastBlock(), restore ? std::vector<std::pair<ParamID, double>>{} : expected);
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
#if SMTG_OS_LINUX
      {"closes the editor", "B0 E0", ""}, // the end at the next moment outside removed()
#endif
      // The end made at the replaced handler reaches no one.
      {"gives another handler", "B0", ""},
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
    if (closes)
      session.LoopTick();
    else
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

// A waiting call reaches the handler of the moment it is delivered, or no one: a replaced or
// dropped handler hears nothing more.
TEST(HostCallbacks, AWaitingCallReachesOnlyTheHandlerOfItsMoment)
{
  for (const bool replaced : {true, false})
  {
    SCOPED_TRACE(replaced ? "the host gives another handler" : "the host drops its handler");
    Session session;
    auto* other = new ComponentHandler();
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
    });
    session.HostCall("setComponentHandler", [&] {
      session.Controller()->setComponentHandler(replaced ? other : nullptr);
    });
    session.EditorTick();
    session.LoopTick();
    EXPECT_EQ(session.Heard(), "");
    EXPECT_EQ(Render(other->Calls()), replaced ? "R4" : "");
    session.HostCall("setComponentHandler", [&] {
      session.Controller()->setComponentHandler(&session.Handler());
    });
    session.EditorTick();
    EXPECT_EQ(session.Heard(), "") << "nothing stale reaches a handler given again";
    other->release();
  }
}

// A direct call on one thread while another thread makes the calls that waited before it:
// the host hears them in the order they were made, the edit's end after its beginning, and
// the thread of the direct call does not wait for the other one.
TEST(HostCallbacks, ADirectCallGoesOutAfterTheOlderCallsAnotherThreadMakes)
{
  struct OrderHandler final : StackComponentHandler
  {
    tresult PLUGIN_API beginEdit(ParamID id) override
    {
      Record('B', id);
      // The host takes its time here, as one that writes automation does; the direct call
      // comes meanwhile.
      began = true;
      for (int i = 0; i < 2000 && !endSubmitted.load(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue) override
    {
      Record('P', id);
      return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) override
    {
      Record('E', id);
      return kResultOk;
    }
    void Record(char kind, ParamID id)
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!heard.empty())
        heard += ' ';
      heard += kind;
      heard += std::to_string(id);
    }
    std::mutex mutex;
    std::string heard;
    std::atomic<bool> began{false};
    std::atomic<bool> endSubmitted{false};
  };

  for (int round = 0; round < 20; ++round)
  {
    OrderHandler handler;
    HostCallbacks calls;
    calls.SetMoments([] { return true; }, [] {});
    calls.SetHandler(&handler);
    {
      const HostCallScope inside; // the host's call: these wait
      calls.BeginEdit(3);
      calls.PerformEdit(3, 0.5);
    }
    std::thread uiThread([&] {
      calls.DeliverWaiting();
    });
    while (!handler.began.load())
      std::this_thread::yield();
    calls.EndEdit(3); // outside any host call on this thread: made at once
    handler.endSubmitted = true;
    uiThread.join();
    calls.DeliverWaiting();
    EXPECT_EQ(handler.heard, "B3 P3 E3");
    calls.SetHandler(nullptr);
  }
}

// A component handler whose restartComponent takes a lock of the host's, as hosts do that
// hold their own lock while they let the plug-in go. It waits at most a few seconds for it:
// a longer wait is the deadlock.
class LockingHandler final : public StackComponentHandler
{
public:
  tresult PLUGIN_API restartComponent(int32 flags) override
  {
    {
      const std::lock_guard<std::mutex> lock(enteredMutex);
      entered = true;
    }
    enteredAt.notify_all();
    if (!hostLock.WaitUntilFree(std::chrono::seconds(3)))
      deadlock = true;
    heard.push_back(flags);
    return kResultOk;
  }

  void WaitUntilEntered()
  {
    std::unique_lock<std::mutex> lock(enteredMutex);
    enteredAt.wait_for(lock, std::chrono::seconds(5), [&] {
      return entered.load();
    });
  }

  // The host's lock, held by one thread, waited for by the handler.
  struct HostLock
  {
    void lock()
    {
      const std::lock_guard<std::mutex> guard(mutex);
      held = true;
    }
    void unlock()
    {
      {
        const std::lock_guard<std::mutex> guard(mutex);
        held = false;
      }
      freed.notify_all();
    }
    bool WaitUntilFree(std::chrono::seconds timeout)
    {
      std::unique_lock<std::mutex> guard(mutex);
      return freed.wait_for(guard, timeout, [&] {
        return !held;
      });
    }
    std::mutex mutex;
    std::condition_variable freed;
    bool held = false;
  } hostLock;
  std::atomic<bool> entered{false};
  std::atomic<bool> deadlock{false};
  std::mutex enteredMutex;
  std::condition_variable_any enteredAt;
  std::vector<int32> heard;
};

// The host lets the plug-in go on another thread while a UI-thread tick is inside its
// restartComponent, which waits for the lock that thread holds: terminate and the last
// release return without waiting for the tick, the tick finishes on a live object, and
// module exit would wait for it.
void LetGoWhileATickRuns(Session& session, LockingHandler& handler, const std::function<void()>& runUiThread)
{
  session.HostCall("setComponentHandler", [&] {
    session.Controller()->setComponentHandler(&handler);
  });
  // Two calls wait: a latency change the host has not read, and a program's values.
  session.HostCall("setupProcessing", [&] {
    session.Component()->setActive(false);
    ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
    session.Processor()->setupProcessing(setup);
    session.Component()->setActive(true);
    session.Controller()->setParamNormalized(kProgram, kKickBassProgram);
  });
  ASSERT_TRUE(handler.heard.empty());
  std::atomic<bool> letGo{false};
  std::promise<void> holding;
  std::thread host([&] {
    const std::lock_guard<LockingHandler::HostLock> lock(handler.hostLock);
    holding.set_value();
    handler.WaitUntilEntered();
    session.LetGo();
    letGo = true;
    // Module exit now would wait for the tick, which still runs code of the module.
    EXPECT_FALSE(HostUiTimer::WaitUntilIdle(std::chrono::milliseconds(50)));
  });
  holding.get_future().wait(); // the host holds its lock before the UI thread ticks
  runUiThread();
  host.join();
  EXPECT_TRUE(HostUiTimer::WaitUntilIdle(std::chrono::seconds(1)));
  EXPECT_TRUE(handler.entered.load());
  EXPECT_TRUE(letGo.load());
  EXPECT_FALSE(handler.deadlock.load()) << "terminate waited for the tick inside the host's call";
  EXPECT_EQ(handler.heard.size(), 2u);
}

#if SMTG_OS_LINUX
TEST(HostCallbacks, TheHostLetsThePluginGoOnAnotherThreadWhileARunLoopTickRuns)
{
  const auto loop = owned(new HostRunLoop());
  LockingHandler handler;
  {
    Session session(loop);
    session.CloseEditor();
    LetGoWhileATickRuns(session, handler, [&] {
      // The host's run loop until the tick has run.
      for (int i = 0; i < 500 && !handler.entered.load(); ++i)
      {
        loop->RunTimers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  EXPECT_EQ(loop->TimerCount(), 0u);
}
#endif

#if DRAVELUNE_TEST_WITH_GLIB
TEST(HostCallbacks, TheHostLetsThePluginGoOnAnotherThreadWhileAGlibTickRuns)
{
  LockingHandler handler;
  const auto session = GlibHostSession();
  session->CloseEditor();
  LetGoWhileATickRuns(*session, handler, [&] {
    IterateGlib(std::chrono::seconds(5), [&] {
      return handler.heard.size() >= 2;
    });
  });
  // Nothing of the plug-in's is left in the main context.
  IterateGlib(std::chrono::milliseconds(300));
}
#endif
} // namespace
