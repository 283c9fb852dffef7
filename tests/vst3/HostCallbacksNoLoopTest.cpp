// A host that offers the plug-in no loop to defer to: no run loop in its context, and no GLib
// in its process (this test program links none). There is no later moment: what the plug-in
// tells the host goes out at once, inside the host's call, as such hosts (JUCE-based ones)
// defer it themselves and update their view of the values only through it.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "EffectSession.h"
#include "format/vst3/Vst3ParamIds.h"

namespace
{
using namespace effect_session;

TEST(HostCallbacksWithoutALoop, TheHostIsToldAtOnceOfAProgramAndALatencyChange)
{
  ASSERT_EQ(dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr) << "GLib is in the process";
  Session session(nullptr, false);
  session.CloseEditor();
  // A program chosen from the host's own list.
  session.HostCall("setParamNormalized", [&] {
    session.Controller()->setParamNormalized(kProgramChangeParamId, 0.1);
  });
  EXPECT_EQ(session.Heard(), "R4");
  EXPECT_DOUBLE_EQ(session.Controller()->getParamNormalized(0), 0.75);

  // A latency change: a host that reads it after activation has it; one that does not is told.
  for (const bool hostReads : {true, false})
  {
    SCOPED_TRACE(hostReads ? "the host reads the latency" : "the host does not read it");
    session.Handler().ClearCalls();
    const double rate = hostReads ? 96000.0 : 44100.0;
    session.HostCall("setupProcessing", [&] {
      session.Component()->setActive(false);
      ProcessSetup setup{kRealtime, kSample32, 256, rate};
      session.Processor()->setupProcessing(setup);
      if (hostReads)
        session.Processor()->getLatencySamples();
      session.Component()->setActive(true);
    });
    EXPECT_EQ(session.Heard(), hostReads ? "" : "R8");
  }
}

// A view the host made but never attached, or whose attachment failed, has no timer: it is no
// later moment, and the host is still told at once.
TEST(HostCallbacksWithoutALoop, AViewWithoutATimerIsNoMoment)
{
  for (const bool attachFails : {false, true})
  {
    SCOPED_TRACE(attachFails ? "its attachment failed" : "never attached");
    Session session(nullptr, false);
    session.CloseEditor();
    IPlugView* view = session.Controller()->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    if (attachFails)
    {
      int parent = 0;
      EXPECT_NE(view->attached(&parent, "NoSuchWindowType"), kResultOk);
    }
    session.HostCall("setParamNormalized", [&] {
      session.Controller()->setParamNormalized(kProgramChangeParamId, 0.1);
    });
    EXPECT_EQ(session.Heard(), "R4");
    session.Handler().ClearCalls();
    session.HostCall("setupProcessing", [&] {
      session.Component()->setActive(false);
      ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
      session.Processor()->setupProcessing(setup);
      session.Component()->setActive(true);
    });
    EXPECT_EQ(session.Heard(), "R8");
    view->release();
  }
}
} // namespace
