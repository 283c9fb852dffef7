// The plug-in's side of the Linux editor against a helper stand-in: frames both ways, the
// run loop, the helper's start (arguments, environment, descriptors) and every way it can
// end. No X display is needed.

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ProcessCensus.h"
#include "TestRunLoop.h"
#include "platform/linux/LinuxWebView.h"

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kParent = 0x1c00007;
// The stand-in's flooding windows are numbered from here.
constexpr uint32_t kFloodWindowBase = 0x20000000;

class ScopedEnv
{
public:
  ScopedEnv(const char* name, const char* value) : mName(name)
  {
    if (const char* old = getenv(name))
      mOld = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv()
  {
    if (mOld)
      setenv(mName, mOld->c_str(), 1);
    else
      unsetenv(mName);
  }

private:
  const char* mName;
  std::optional<std::string> mOld;
};

struct Recorder
{
  std::vector<nlohmann::json> messages;
  int ticks = 0;
  int gone = 0;
  int loads = 0;
  std::vector<bool> visibility;

  LinuxWebView::Callbacks Callbacks()
  {
    LinuxWebView::Callbacks callbacks;
    callbacks.onPageMessage = [this](const std::string& json) {
      messages.push_back(nlohmann::json::parse(json));
    };
    callbacks.onTimer = [this] {
      ++ticks;
    };
    callbacks.onHelperGone = [this] {
      ++gone;
    };
    callbacks.onLoadFinished = [this] {
      ++loads;
    };
    callbacks.onVisibilityChanged = [this](bool visible) {
      visibility.push_back(visible);
    };
    return callbacks;
  }
  bool Has(const std::string& msg) const
  {
    return std::any_of(messages.begin(), messages.end(), [&](auto& m) { return m.value("msg", "") == msg; });
  }
};

// A copy of the stand-in under another name, so that its one-time check runs afresh; its
// folder goes with it.
class FakeHelperCopy
{
public:
  explicit FakeHelperCopy(const std::string& name)
      : mDir(fs::temp_directory_path() / ("dravelune-webview-test-" + std::to_string(getpid())))
  {
    fs::create_directories(mDir);
    fs::copy_file(DRAVELUNE_FAKE_HELPER_PATH, mDir / name, fs::copy_options::overwrite_existing);
    path = (mDir / name).string();
  }
  ~FakeHelperCopy()
  {
    std::error_code ignored;
    fs::remove_all(mDir, ignored);
  }
  FakeHelperCopy(const FakeHelperCopy&) = delete;
  FakeHelperCopy& operator=(const FakeHelperCopy&) = delete;

  std::string path;

private:
  fs::path mDir;
};

void ExpectNothingLeft(TestRunLoop& loop, int descriptorsBefore)
{
  EXPECT_EQ(loop.EventHandlers(), 0u);
  EXPECT_EQ(loop.Timers(), 0u);
  EXPECT_EQ(loop.ExtraRefs(), 0u);
  EXPECT_TRUE(ProcessCensus::ChildrenOf(getpid()).empty());
  EXPECT_EQ(ProcessCensus::OpenDescriptors(), descriptorsBefore);
}
} // namespace

TEST(LinuxWebView, FramesTravelBothWaysAndCloseLeavesNothing)
{
  const int descriptors = ProcessCensus::OpenDescriptors();
  TestRunLoop loop;
  Recorder recorder;
  {
    LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 1024, 768, &loop, error)) << error;
    EXPECT_EQ(loop.EventHandlers(), 1u);
    EXPECT_EQ(loop.Timers(), 1u);

    const std::string page = "<html>" + std::string(3 << 20, 'x') + "</html>\n";
    view.LoadPageHtml(page);
    view.EvaluateJavaScript("SCVFD(1, 0.500000)");
    view.EvaluateJavaScript("SPVFD(0, 1.000000)");
    view.SetBounds(0, 0, 800, 600);
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.messages.size() >= 5 && view.ChildWindow() != 0; }, 5s));
    EXPECT_EQ(recorder.messages[0]["msg"], "LOADED");
    EXPECT_EQ(recorder.messages[0]["bytes"], page.size());
    EXPECT_EQ(recorder.messages[0]["file"], true);
    EXPECT_EQ(recorder.messages[1]["msg"], "JSREADY");
    EXPECT_EQ(recorder.messages[2]["script"], "SCVFD(1, 0.500000)");
    EXPECT_EQ(recorder.messages[3]["script"], "SPVFD(0, 1.000000)");
    EXPECT_EQ(recorder.messages[4], (nlohmann::json{{"msg", "SIZE"}, {"w", 800}, {"h", 600}}));
    EXPECT_EQ(recorder.loads, 1);
    EXPECT_EQ(view.ChildWindow(), 0x123456u);
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.ticks >= 2; }, 2s));

    view.Close();
    EXPECT_FALSE(view.IsOpen());
    EXPECT_EQ(recorder.gone, 0);
    view.Close(); // twice is harmless
  }
  ExpectNothingLeft(loop, descriptors);
}

TEST(LinuxWebView, HelperStartsWithItsArgumentsOnlyItsSocketAndACleanEnvironment)
{
  ScopedEnv mode("DRAVELUNE_FAKE_HELPER", "report");
  ScopedEnv preload("LD_PRELOAD", "");
  ScopedEnv libraryPath("LD_LIBRARY_PATH", "/nonexistent");
  ScopedEnv backend("GDK_BACKEND", "wayland");
  ScopedEnv windowScale("GDK_SCALE", "2");
  // A descriptor the host left without close-on-exec.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);

  TestRunLoop loop;
  Recorder recorder;
  LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
  view.SetPageAppearance({PageAppearance::Scheme::kLight, 0xFAF7F2, 0x050505});
  std::string error;
  ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << error;
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.Has("REPORT"); }, 5s));
  const auto& report = recorder.messages.front();
  EXPECT_EQ(report["fds"], (nlohmann::json{0, 1, 2, 3}));
  EXPECT_EQ(report["args"], (nlohmann::json{"--socket-fd=3", "--parent=1c00007", "--width=640", "--height=480",
                                            "--theme=light", "--light-ground=faf7f2", "--dark-ground=050505"}));
  EXPECT_TRUE(report["LD_PRELOAD"].is_null());
  EXPECT_TRUE(report["LD_LIBRARY_PATH"].is_null());
  EXPECT_EQ(report["GDK_BACKEND"], "x11");
  EXPECT_EQ(report["GDK_SCALE"], "1") << "the plug-in's display scale is the only one";
  view.Close();
  close(stray);
}

TEST(LinuxWebView, AHelperThatCannotStartOrDiesIsReportedAndReaped)
{
  const int descriptors = ProcessCensus::OpenDescriptors();
  TestRunLoop loop;
  // Missing, or present but not executable: Open fails and nothing runs.
  const FakeHelperCopy copy("not-executable");
  const std::string& notExecutable = copy.path;
  chmod(notExecutable.c_str(), 0644);
  for (const std::string& path : {std::string("/nonexistent/dravelune-webview"), notExecutable})
  {
    Recorder recorder;
    LinuxWebView view(recorder.Callbacks(), path);
    std::string error;
    EXPECT_FALSE(view.Open(kParent, 640, 480, &loop, error)) << path;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(LinuxWebView::Available(path));
  }
  // Starts, then crashes or speaks out of protocol (an oversized frame; a 16 MiB page of the
  // kind only the plug-in sends): the view reports the helper gone.
  for (const char* mode : {"crash", "oversize", "page-load"})
  {
    ScopedEnv env("DRAVELUNE_FAKE_HELPER", mode);
    Recorder recorder;
    LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << mode;
    EXPECT_TRUE(loop.RunUntil([&] { return recorder.gone == 1; }, 5s)) << mode;
    EXPECT_FALSE(view.IsOpen());
    // Page calls after that go nowhere; the editor's timer goes on while the view waits in
    // the host's window, and no helper starts on its own.
    view.EvaluateJavaScript("SCVFD(1, 0.5)");
    view.SetBounds(0, 0, 100, 100);
    const int ticks = recorder.ticks;
    loop.RunFor(200ms);
    EXPECT_GT(recorder.ticks, ticks) << mode;
    EXPECT_FALSE(view.IsOpen()) << mode;
    EXPECT_EQ(recorder.gone, 1) << mode;
  }
  // Never answers: Close kills it after the grace period.
  {
    ScopedEnv env("DRAVELUNE_FAKE_HELPER", "hang");
    Recorder recorder;
    LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error));
    const auto start = std::chrono::steady_clock::now();
    view.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  ExpectNothingLeft(loop, descriptors);
}

TEST(LinuxWebView, AvailabilityFollowsTheOneTimeCheck)
{
  EXPECT_TRUE(LinuxWebView::Available(DRAVELUNE_FAKE_HELPER_PATH));
  const FakeHelperCopy copy("probe-fails");
  const std::string& failing = copy.path;
  {
    ScopedEnv env("DRAVELUNE_FAKE_HELPER_PROBE_FAILS", "1");
    EXPECT_FALSE(LinuxWebView::Available(failing));
  }
  // Checked once: the answer stays.
  EXPECT_FALSE(LinuxWebView::Available(failing));
  EXPECT_TRUE(ProcessCensus::ChildrenOf(getpid()).empty());
}

TEST(LinuxWebView, ACallbackMayCloseOrDeleteTheView)
{
  const int descriptors = ProcessCensus::OpenDescriptors();
  TestRunLoop loop;
  for (bool deleteIt : {false, true})
  {
    auto view = std::make_unique<LinuxWebView>(LinuxWebView::Callbacks{}, DRAVELUNE_FAKE_HELPER_PATH);
    LinuxWebView::Callbacks callbacks;
    int calls = 0;
    callbacks.onPageMessage = [&](const std::string&) {
      ++calls;
      if (deleteIt)
        view.reset();
      else
        view->Close();
    };
    view = std::make_unique<LinuxWebView>(callbacks, DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view->Open(kParent, 640, 480, &loop, error));
    // Two messages in one read: the second is never delivered.
    view->LoadPageHtml("<html></html>");
    loop.RunUntil([&] { return calls > 0; }, 5s);
    loop.RunFor(100ms);
    EXPECT_EQ(calls, 1);
    view.reset();
  }
  ExpectNothingLeft(loop, descriptors);
}

TEST(LinuxWebView, TwentyOpenCloseCyclesLeaveNothingBehind)
{
  const int descriptors = ProcessCensus::OpenDescriptors();
  TestRunLoop loop;
  for (int i = 0; i < 20; ++i)
  {
    Recorder recorder;
    LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error));
    view.LoadPageHtml("<html></html>");
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.Has("JSREADY"); }, 5s));
  }
  ExpectNothingLeft(loop, descriptors);
}

TEST(LinuxWebView, OpenNeedsARunLoopAParentAndASize)
{
  TestRunLoop loop;
  LinuxWebView view({}, DRAVELUNE_FAKE_HELPER_PATH);
  std::string error;
  EXPECT_FALSE(view.Open(kParent, 640, 480, nullptr, error));
  EXPECT_FALSE(view.Open(0, 640, 480, &loop, error));
  EXPECT_FALSE(view.Open(kParent, 0, 480, &loop, error));
  EXPECT_TRUE(ProcessCensus::ChildrenOf(getpid()).empty());
}

TEST(LinuxWebView, PageCallsFromOtherThreadsWaitForTheTimerAndKeepTheirOrder)
{
  TestRunLoop loop;
  Recorder recorder;
  LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
  std::string error;
  ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error));
  std::thread other([&] {
    for (int i = 0; i < 50; ++i)
      view.EvaluateJavaScript("SCVFD(" + std::to_string(i) + ", 0.0)");
  });
  other.join();
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.messages.size() >= 50; }, 5s));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(recorder.messages[i]["script"], "SCVFD(" + std::to_string(i) + ", 0.0)");
}

// Hosts make page calls from other threads at any time, also while the UI thread opens and
// closes the view: the calls of each opening reach its helper through the timer.
TEST(LinuxWebView, PageCallsFromOtherThreadsDuringOpenCloseCycles)
{
  TestRunLoop loop;
  Recorder recorder;
  LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop.load())
    {
      view.EvaluateJavaScript("SPVFD(0, 0.500000)");
      std::this_thread::sleep_for(200us); // a host's pace, not a flood
    }
  });
  for (int cycle = 0; cycle < 10; ++cycle)
  {
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << error;
    EXPECT_TRUE(loop.RunUntil([&] { return recorder.Has("ECHO"); }, 5s)) << "cycle " << cycle;
    view.Close();
    recorder.messages.clear();
  }
  stop = true;
  host.join();
}

// The display scale reaches the helper before the page (so that the page loads at it) and
// again whenever it changes.
TEST(LinuxWebView, TheDisplayScaleReachesTheHelperBeforeThePage)
{
  TestRunLoop loop;
  Recorder recorder;
  LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
  view.SetContentScale(1.5);
  std::string error;
  ASSERT_TRUE(view.Open(kParent, 1536, 1152, &loop, error)) << error;
  view.LoadPageHtml("<html></html>");
  view.SetContentScale(1.5); // unchanged: nothing is sent
  view.SetContentScale(std::nan(""));
  view.SetContentScale(2.0);
  // Frames arrive in order: anything sent in between comes before the last scale.
  ASSERT_TRUE(loop.RunUntil(
      [&] { return !recorder.messages.empty() && recorder.messages.back().value("scale", 0.0) == 2.0; }, 5s));
  ASSERT_EQ(recorder.messages.size(), 4u);
  EXPECT_EQ(recorder.messages[0], (nlohmann::json{{"msg", "SCALE"}, {"scale", 1.5}}));
  EXPECT_EQ(recorder.messages[1]["msg"], "LOADED");
  EXPECT_EQ(recorder.messages[2]["msg"], "JSREADY");
  EXPECT_EQ(recorder.messages[3], (nlohmann::json{{"msg", "SCALE"}, {"scale", 2.0}}));
}

// A helper still starting reads nothing for a while: the page, page calls far beyond what the
// socket holds and a resize all return without waiting for it, and reach it whole and in
// order once it reads.
TEST(LinuxWebView, NothingWaitsForAHelperThatDoesNotReadYet)
{
  const fs::path dir = fs::temp_directory_path() / ("dravelune-slow-helper-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path go = dir / "go";
  const fs::path pageOut = dir / "page.html";
  ScopedEnv mode("DRAVELUNE_FAKE_HELPER", "slow-start");
  ScopedEnv goEnv("DRAVELUNE_FAKE_HELPER_GO", go.c_str());
  ScopedEnv pageEnv("DRAVELUNE_FAKE_HELPER_PAGE_OUT", pageOut.c_str());
  TestRunLoop loop;
  Recorder recorder;
  LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
  std::string error;
  ASSERT_TRUE(view.Open(kParent, 1024, 768, &loop, error)) << error;
  const std::string page = "<html>" + std::string(3 << 20, 'x') + "</html>\n";
  view.LoadPageHtml(page);
  constexpr int kScripts = 200;
  const auto script = [](int i) {
    return "SCVFD(" + std::to_string(i) + ", " + std::string(8192, '0') + ")";
  };
  for (int i = 0; i < kScripts; ++i)
    view.EvaluateJavaScript(script(i));
  view.SetBounds(0, 0, 800, 600);
  // Every call has returned and the helper has still read nothing: it waits for this file.
  EXPECT_TRUE(view.IsOpen());
  EXPECT_FALSE(fs::exists(pageOut));
  std::ofstream(go.string()) << "go";

  ASSERT_TRUE(loop.RunUntil([&] { return recorder.messages.size() >= kScripts + 3; }, 30s));
  EXPECT_EQ(recorder.messages[0]["msg"], "LOADED");
  EXPECT_EQ(recorder.messages[0]["file"], true);
  EXPECT_EQ(recorder.messages[1]["msg"], "JSREADY");
  for (int i = 0; i < kScripts; ++i)
    ASSERT_EQ(recorder.messages[static_cast<size_t>(i) + 2]["script"], script(i)) << i;
  EXPECT_EQ(recorder.messages[kScripts + 2], (nlohmann::json{{"msg", "SIZE"}, {"w", 800}, {"h", 600}}));
  std::ifstream received(pageOut, std::ios::binary);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), std::istreambuf_iterator<char>(received)));
  EXPECT_EQ(recorder.gone, 0);
  view.Close();
  fs::remove_all(dir);
}

// A helper that never reads is ended, without any call waiting for it: once nothing has been
// taken for the send timeout, or at once when far more waits than any reading helper leaves.
TEST(LinuxWebView, AHelperThatStopsReadingIsEndedWithoutWaitingForIt)
{
  ScopedEnv mode("DRAVELUNE_FAKE_HELPER", "hang");
  const struct
  {
    const char* name;
    size_t scriptBytes;
    int scripts;
  } cases[] = {{"stalled", 8192, 100},
               {"far behind", WebViewFrames::kMaxScriptBytes - 16,
                static_cast<int>(LinuxWebView::kMaxQueuedBytes / WebViewFrames::kMaxScriptBytes) + 1}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestRunLoop loop;
    Recorder recorder;
    LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << error;
    const std::string script(c.scriptBytes, ';');
    testing::internal::CaptureStderr();
    for (int i = 0; i < c.scripts && view.IsOpen(); ++i)
      view.EvaluateJavaScript(script);
    EXPECT_TRUE(loop.RunUntil([&] { return recorder.gone == 1; }, LinuxWebView::kSendTimeout + 20s));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("helper"), std::string::npos);
    EXPECT_FALSE(view.IsOpen());
    EXPECT_TRUE(ProcessCensus::ChildrenOf(getpid()).empty());
  }
}

TEST(LinuxWebView, TheHelpersVisibilityReportsReachTheCallback)
{
  TestRunLoop loop;
  Recorder recorder;
  LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
  std::string error;
  ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << error;
  view.EvaluateJavaScript("visibility:0");
  view.EvaluateJavaScript("visibility:1");
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.visibility.size() == 2; }, 5s));
  EXPECT_EQ(recorder.visibility, (std::vector<bool>{false, true}));
}

// A helper that floods the plug-in's end keeps no call from the run loop for longer than a
// bounded share of its frames: the host's UI thread gets back to its loop between shares,
// what waits stays in the socket rather than in the plug-in, and a helper that keeps it up
// is ended. Window frames name windows kFloodWindowBase + 1, + 2, ..., so the window shows how
// far the view got.
TEST(LinuxWebView, AFloodingHelperIsServedInBoundedSharesAndEnded)
{
  for (const bool windows : {true, false})
  {
    SCOPED_TRACE(windows ? "window frames" : "page messages");
    ScopedEnv mode("DRAVELUNE_FAKE_HELPER", windows ? "flood-windows" : "flood-messages");
    TestRunLoop loop;
    // Time moves on by one step each round of the loop, whatever the machine's pace.
    constexpr auto kStep = 50ms;
    auto now = std::chrono::steady_clock::time_point{};
    size_t messages = 0;
    int gone = 0;
    LinuxWebView::Callbacks callbacks;
    callbacks.onPageMessage = [&](const std::string&) {
      ++messages;
    };
    callbacks.onHelperGone = [&] {
      ++gone;
    };
    LinuxWebView view(callbacks, DRAVELUNE_FAKE_HELPER_PATH, [&] { return now; });
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << error;
    size_t rounds = 0, handled = 0, mostInARound = 0, mostBuffered = 0;
    loop.onRound = [&] {
      if (!view.IsOpen())
        return;
      const size_t total = !windows ? messages : view.ChildWindow() ? view.ChildWindow() - kFloodWindowBase : 0;
      mostInARound = std::max(mostInARound, total - handled);
      handled = total;
      mostBuffered = std::max(mostBuffered, view.BufferedBytes());
      // The clock starts with the flood (the helper may take a while to start).
      if (handled == 0)
        return;
      ++rounds;
      now += kStep;
    };
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loop.RunUntil([&] { return gone == 1; }, 30s));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more than the editor can take"), std::string::npos);
    EXPECT_FALSE(view.IsOpen());
    // One share from the socket's handler and one from the timer at most.
    EXPECT_LE(mostInARound, 2 * LinuxWebView::kMaxFramesPerPass);
    EXPECT_GT(handled, 0u);
    EXPECT_LE(mostBuffered, LinuxWebView::kMaxBufferedBytes);
    // Ended once it had kept the view busy for most of the busy window, not before.
    EXPECT_GE(rounds, static_cast<size_t>(LinuxWebView::kBusyWindow / kStep / 2));
    EXPECT_LE(rounds, static_cast<size_t>(2 * LinuxWebView::kBusyWindow / kStep + 2));
    EXPECT_TRUE(ProcessCensus::ChildrenOf(getpid()).empty());
  }
}

namespace
{
// True once the process has ended (a zombie not yet reaped by its new parent counts).
bool Ended(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text))
    return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Ended(pid))
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}
} // namespace

// What the helper started ends with it, whether it quits when asked or has to be ended; what
// it started in a session of its own (a browser opened for a link) keeps running.
TEST(LinuxWebView, WhatTheHelperStartedEndsWithItButAProgramInItsOwnSession)
{
  for (const char* mode : {"fork", "fork-hang"})
  {
    SCOPED_TRACE(mode);
    ScopedEnv env("DRAVELUNE_FAKE_HELPER", mode);
    TestRunLoop loop;
    Recorder recorder;
    LinuxWebView view(recorder.Callbacks(), DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    ASSERT_TRUE(view.Open(kParent, 640, 480, &loop, error)) << error;
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.Has("FORKED"); }, 5s));
    const pid_t child = recorder.messages.front()["child"];
    const pid_t session = recorder.messages.front()["session"];
    ASSERT_GT(child, 0);
    ASSERT_GT(session, 0);
    view.Close();
    EXPECT_TRUE(EndsWithin(child, 5s));
    EXPECT_FALSE(Ended(session));
    kill(session, SIGKILL);
    if (!Ended(child))
      kill(child, SIGKILL);
    EXPECT_TRUE(ProcessCensus::ChildrenOf(getpid()).empty());
  }
}
