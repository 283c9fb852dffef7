// Edits made on the editor page, as the host hears them: the effect wrapper with the real
// plug-in, the project's recording component handler, page messages as the page posts them,
// and host blocks that echo values back the way hosts do.

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EffectSession.h"
#include "plugin/IdleTick.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Call = ComponentHandler::Call;

namespace
{
using namespace effect_session;

TEST(HostEdits, EveryPageGestureReachesTheHostAsEdits)
{
  struct Row
  {
    const char* gesture;
    std::vector<std::pair<ParamID, double>> start; // values the host set before
    std::vector<std::string> messages;
    const char* heard;
  };
  const Row rows[] = {
      {"drag: begin, one value per frame (the last one repeated), end",
       {},
       {Bpc(0), Spv(0, 0.9), Spv(0, 0.8), Spv(0, 0.8), Epc(0)},
       "B0 P0=0.9000 P0=0.8000 P0=0.8000 E0"},
      {"wheel step (stepped to a whole percent)", {}, {Spv(0, 0.975)}, "B0 P0=0.9800 E0"},
      {"double click back to the default", {{0, 0.5}}, {Spv(0, 1.0)}, "B0 P0=1.0000 E0"},
      {"double click on a control already at its default", {}, {Spv(0, 1.0)}, ""},
      {"typed value", {}, {Spv(4, 0.5)}, "B4 P4=0.5000 E4"},
      {"switch", {}, {Spv(9, 1.0)}, "B9 P9=1.0000 E9"},
      {"list choice", {}, {Spv(11, 0.5)}, "B11 P11=0.5000 E11"},
      {"another control changed during a drag",
       {},
       {Bpc(0), Spv(0, 0.6), Spv(3, 0.5), Epc(0)},
       "B0 P0=0.6000 B3 P3=0.5000 E3 E0"},
      {"a begin and an end repeated", {}, {Bpc(0), Bpc(0), Spv(0, 0.5), Epc(0), Epc(0)}, "B0 P0=0.5000 E0"},
      {"an end without a begin, indices outside the parameters",
       {},
       {Epc(3), Bpc(14), Bpc(-1), Spv(99, 0.5), Epc(14)},
       ""},
      // Only the values the preset changes are edits; the re-read also covers its program.
      {"factory preset",
       {},
       {Tagged(305, R"({"name":"Classic Kick-Bass"})")},
       "B0 P0=0.7500 E0 B1 P1=0.7500 E1 B2 P2=0.5500 E2 B4 P4=0.1431 E4 B5 P5=0.0000 E5 B9 P9=1.0000 E9 R4"},
      {"factory preset of an unknown name", {}, {Tagged(305, R"({"name":"classic kick-bass"})")}, ""},
      // The page applies a user preset itself, one value after another in key order.
      {"user preset",
       {},
       {Spv(0, 0.5), Spv(1, 1.0), Spv(10, 0.5), Spv(11, 0.0), Spv(13, 0.0), Spv(2, 0.3), Spv(3, 1.0), Spv(4, 0.0),
        Spv(5, 1.0), Spv(6, 0.04), Spv(7, 0.042607), Spv(8, 1.0), Spv(9, 0.0)},
       "B0 P0=0.5000 E0 B10 P10=0.5000 E10"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.gesture);
    Session session;
    for (const auto& [id, value] : row.start)
      session.Controller()->setParamNormalized(id, value);
    for (const std::string& message : row.messages)
      session.Page(message);
    EXPECT_EQ(session.Heard(), row.heard);
    // The last value the host heard of each parameter is the one the plug-in holds.
    std::map<ParamID, double> last;
    for (const Call& call : session.Handler().Calls())
      if (call.kind == Call::Kind::kPerform)
        last[call.id] = call.value;
    for (const auto& [id, value] : last)
      EXPECT_EQ(value, session.Controller()->getParamNormalized(id)) << "parameter " << id;
  }
}

TEST(HostEdits, ADragThePageCannotEndIsEndedForIt)
{
  struct Row
  {
    const char* when;
    std::function<void(Session&)> action;
    const char* heard = "B0 P0=0.6000 E0";
  };
  const Row rows[] = {
#if SMTG_OS_LINUX
      // The end waits for the next moment outside the host's removed().
      {"the editor closes",
       [](Session& s) {
         s.CloseEditor();
         EXPECT_EQ(s.Heard(), "B0 P0=0.6000");
         s.LoopTick();
       }},
#endif
      {"the page reloads",
       [](Session& s) {
         s.Page(kReady);
       }},
      {"the page goes away (its process ended)",
       [](Session& s) {
         s.Plugin().OnPageGone();
       }},
      {"the host terminates the plug-in",
       [](Session& s) {
         s.Component()->terminate();
       }},
      // A dropped handler hears nothing more: the end waits for a moment that has no handler.
      {"the host drops its handler",
       [](Session& s) {
         s.HostCall("setComponentHandler", [&] {
           s.Controller()->setComponentHandler(nullptr);
         });
         s.EditorTick();
       },
       "B0 P0=0.6000"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.when);
    Session session;
    session.Page(Bpc(0));
    session.Page(Spv(0, 0.6));
    EXPECT_TRUE(session.Plugin().EditorHoldsParameter(0));
    row.action(session);
    EXPECT_EQ(session.Heard(), row.heard);
    EXPECT_FALSE(session.Plugin().EditorHoldsParameter(0));
    // The page's own end, if it still comes, has nothing left to end.
    if (std::string(row.when) == "the page reloads")
    {
      session.Page(Epc(0));
      EXPECT_EQ(session.Heard(), "B0 P0=0.6000 E0");
    }
  }
}

TEST(HostEdits, ANewHandlerHearsTheRestOfADragAsEditsOfItsOwn)
{
  Session session;
  session.Page(Bpc(0));
  session.Page(Spv(0, 0.6));
  auto* other = new ComponentHandler();
  session.HostCall("setComponentHandler", [&] {
    session.Controller()->setComponentHandler(other);
  });
  session.EditorTick();
  EXPECT_EQ(session.Heard(), "B0 P0=0.6000") << "a replaced handler hears nothing more";
  session.Page(Spv(0, 0.7));
  session.Page(Epc(0));
  EXPECT_EQ(Render(other->Calls()), "B0 P0=0.7000 E0");
  other->release(); // the plug-in holds it until the session ends
}

// Hosts hand an edit back: through process() (also late, with a value the drag has left
// behind) and through setParamNormalized, often in single precision.
TEST(HostEdits, TheHostsEchoNeitherMovesADraggedParameterNorRunsTheChangeHooksAgain)
{
  Session session;
  BrenixDravelune& plugin = session.Plugin();
  IEditController* controller = session.Controller();
  session.Page(Bpc(0));
  session.Page(Spv(0, 0.6));
  session.Page(Spv(0, 0.7));
  plugin.mInfoDirty.store(false);

  session.HostBlock({{0, 0.6}});
  controller->setParamNormalized(0, 0.6);
  EXPECT_EQ(controller->getParamNormalized(0), 0.7) << "the drag holds its value";
  EXPECT_EQ(plugin.mAmount, 70.0);

  session.Page(Epc(0));
  session.HostBlock({{0, static_cast<float>(0.7)}});
  controller->setParamNormalized(0, static_cast<float>(0.7));
  session.HostBlock({{0, static_cast<float>(0.7)}});
  EXPECT_EQ(controller->getParamNormalized(0), 0.7) << "the echo leaves the exact value";
  EXPECT_FALSE(plugin.mInfoDirty.load()) << "no change hook ran for the echo";

  // Changes of the host's own still work as before.
  session.HostBlock({{0, 0.2}});
  EXPECT_EQ(plugin.mAmount, 20.0);
  EXPECT_TRUE(plugin.mInfoDirty.load());
  controller->setParamNormalized(0, 0.3);
  EXPECT_EQ(controller->getParamNormalized(0), 0.3);
  EXPECT_EQ(session.Heard(), "B0 P0=0.6000 P0=0.7000 E0") << "process() and the host's own changes call no host";
}

// Hosts that play automation hand each lane value to process() and set the same value on the
// controller, in either order: the open page ends on the lane's value, told at the editor's
// next tick.
TEST(HostEdits, PlayedAutomationReachesTheOpenPageWhicheverCallComesFirst)
{
  for (const bool processFirst : {true, false})
  {
    SCOPED_TRACE(processFirst ? "process() first" : "setParamNormalized first");
    Session session;
    for (const double lane : {0.9, 0.25, 0.6})
    {
      if (processFirst)
        session.HostBlock({{0, lane}});
      session.Controller()->setParamNormalized(0, lane);
      if (!processFirst)
        session.HostBlock({{0, lane}});
      session.EditorTick();
      std::string last;
      for (const std::string& script : session.PageScripts())
        if (script.rfind("SPVFD(0, ", 0) == 0)
          last = script;
      std::ostringstream expected;
      expected << "SPVFD(0, " << std::fixed << std::setprecision(6) << lane << ")";
      EXPECT_EQ(last, expected.str());
    }
    // Ticks with nothing new from the host send nothing again.
    session.PageScripts().clear();
    session.EditorTick();
    for (const std::string& script : session.PageScripts())
      EXPECT_NE(script.rfind("SPVFD(", 0), 0u) << script;
    EXPECT_EQ(session.Heard(), "") << "the host's own values are no edits";
  }
}

// The host's audio thread keeps sending values while the user drags on the UI thread: every
// call reaches the host from the UI thread, in balanced pairs, and the drag's value stands.
TEST(HostEdits, DragsWhileTheAudioThreadRunsCallTheHostFromTheUiThreadOnly)
{
  Session session;
  std::atomic<bool> running{true};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    for (int block = 0; running.load(); ++block)
    {
      session.HostBlock({{0, (block % 10) / 10.0}, {kAttack, 0.1}}, true);
      blocks.fetch_add(1);
    }
  });
  // A block that looked at the parameter before the drag began has ended after two more.
  const auto twoBlocks = [&] {
    const int until = blocks.load() + 2;
    while (blocks.load() < until)
      std::this_thread::yield();
  };
  const std::thread::id audioThread = audio.get_id();
  for (int drag = 0; drag < 50; ++drag)
  {
    session.Page(Bpc(0));
    for (int step = 1; step <= 5; ++step)
      session.Page(Spv(0, 0.5 + 0.05 * step));
    session.Page(Epc(0));
    session.Page(Spv(3, (drag % 2) * 0.5));
  }
  session.Page(Bpc(0));
  twoBlocks();
  session.Page(Spv(0, 0.75));
  twoBlocks();
  EXPECT_EQ(session.Controller()->getParamNormalized(0), 0.75) << "the host's values wait for the drag's end";
  running.store(false);
  audio.join();
  session.Page(Epc(0));

  int open = 0;
  for (const Call& call : session.Handler().Calls())
  {
    EXPECT_NE(call.thread, audioThread);
    open += call.kind == Call::Kind::kBegin ? 1 : call.kind == Call::Kind::kEnd ? -1 : 0;
    EXPECT_GE(open, 0);
    EXPECT_LE(open, 2);
  }
  EXPECT_EQ(open, 0);
}

TEST(HostEdits, TheAutoTimeWriteBackIsAReReadAtAPaceNotAnEdit)
{
  Session session;
  BrenixDravelune& plugin = session.Plugin();
  IEditController* controller = session.Controller();
  ASSERT_TRUE(plugin.mAutoTime);
  // Automatic times come from the sidechain on the audio path, which tells no host.
  for (int block = 0; block < 40 && !plugin.mAutoTimeChanged.load(); ++block)
    session.HostBlock({}, true);
  ASSERT_TRUE(plugin.mAutoTimeChanged.load());
  EXPECT_EQ(session.Heard(), "");

  double now = 100.0;
  const IdleClock clock = [&now] {
    return now;
  };
  RunIdleTick(plugin, clock);
  EXPECT_EQ(session.Heard(), "R4") << "a re-read, no edit the user never made";
  EXPECT_NEAR(controller->normalizedParamToPlain(kRelease, controller->getParamNormalized(kRelease)), plugin.mReleaseMs,
              1e-9);

  // More write-backs inside the interval wait; the last one is told once it has passed.
  const auto writeBack = [&](double attackMs) {
    plugin.mAttackMs = attackMs;
    plugin.mAutoTimeChanged.store(true);
    RunIdleTick(plugin, clock);
  };
  now += 0.1;
  writeBack(20);
  now += 0.1;
  writeBack(30);
  now += 0.1;
  RunIdleTick(plugin, clock);
  EXPECT_EQ(session.Heard(), "R4");
  now += 0.25;
  RunIdleTick(plugin, clock);
  EXPECT_EQ(session.Heard(), "R4 R4");
  EXPECT_EQ(controller->getParamNormalized(kAttack), 30.0 / 200.0);
  now += 5;
  RunIdleTick(plugin, clock);
  writeBack(30.04); // within the write-back's tolerance: nothing changes, nothing to tell
  EXPECT_EQ(session.Heard(), "R4 R4");

  // The host's echo of a written value (what process() passes on) is no change.
  plugin.mInfoDirty.store(false);
  plugin.SetParameterFromHost(kAttack, static_cast<float>(30.0 / 200.0), 0);
  EXPECT_FALSE(plugin.mInfoDirty.load());

  // While the editor is hidden the host is still told, at the same pace.
  session.Plugin().SetEditorHidden(true);
  now += 5;
  writeBack(35);
  EXPECT_EQ(session.Heard(), "R4 R4 R4");
  session.Plugin().SetEditorHidden(false);

  // A write-back left untold goes out when the editor closes and its timer stops, at the
  // next moment outside the host's removed().
  writeBack(40);
  writeBack(50);
  EXPECT_EQ(session.Heard(), "R4 R4 R4");
  session.CloseEditor();
  EXPECT_EQ(session.Heard(), "R4 R4 R4");
#if SMTG_OS_LINUX
  session.LoopTick();
  EXPECT_EQ(session.Heard(), "R4 R4 R4 R4");
#endif
  EXPECT_EQ(controller->getParamNormalized(kAttack), 50.0 / 200.0);
}
} // namespace
