// The real helper (WebKitGTK, sandbox on) inside a plain Xlib host window under Xvfb: the
// window tree, what the page shows, scripts in and messages out, input, resizing, the page
// rules, and every way the helper ends.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProcessCensus.h"
#include "TestPage.h"
#include "TestRunLoop.h"
#include "XHostWindow.h"
#include "XTestEnvironment.h"
#include "platform/linux/LinuxWebView.h"
#include "ui/AboutLink.h"

#include <X11/keysym.h>

namespace
{
using namespace std::chrono_literals;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr XHostWindow::Rgb kBackground{32, 36, 40};
constexpr XHostWindow::Rgb kKnob{255, 0, 170};

class HelperWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!XTestEnvironment::Problem().empty())
      GTEST_SKIP() << XTestEnvironment::Problem();
    ASSERT_TRUE(host.Open(kWidth, kHeight));
    loop.extraFd = host.ConnectionFd();
    loop.onRound = [this] {
      host.Pump();
    };
  }

  LinuxWebView::Callbacks Callbacks()
  {
    LinuxWebView::Callbacks callbacks;
    callbacks.onPageMessage = [this](const std::string& json) {
      messages.push_back(nlohmann::json::parse(json));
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

  // Opens the view in the host window and waits until the page has reported ready.
  void OpenWithPage(LinuxWebView& view)
  {
    std::string error;
    ASSERT_TRUE(view.Open(host.Window(), kWidth, kHeight, &loop, error)) << error;
    view.LoadPageHtml(TestPage::kHtml);
    ASSERT_TRUE(loop.RunUntil([&] { return Count("JSREADY") > 0 && view.ChildWindow() != 0; }, 20s));
  }

  // Starts the helper itself (no web view) in the host window with this page, and waits until
  // the page has reported ready: WebKit's processes are all up then.
  void StartHelperWithPage(HelperProcess& helper, int width, int height, const std::string& html)
  {
    HelperArgs args;
    args.parentWindow = host.Window();
    args.width = width;
    args.height = height;
    std::string error;
    ASSERT_TRUE(helper.Start(DRAVELUNE_HELPER_PATH, args, error)) << error;
    std::string page;
    ASSERT_TRUE(WebViewFrames::Encode(WebViewFrames::Kind::kLoadHtml, html, page));
    ASSERT_EQ(send(helper.Socket(), page.data(), page.size(), MSG_NOSIGNAL), static_cast<ssize_t>(page.size()));
    WebViewFrames::FrameReader reader(WebViewFrames::Sender::kHelper);
    bool ready = false;
    ASSERT_TRUE(loop.RunUntil(
        [&] {
          char buffer[4096];
          ssize_t n;
          while ((n = recv(helper.Socket(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            reader.Append(buffer, static_cast<size_t>(n));
          WebViewFrames::Frame frame;
          while (reader.Next(frame) == WebViewFrames::FrameReader::Result::kFrame)
            ready = ready || frame.payload.find("JSREADY") != std::string::npos;
          return ready;
        },
        20s));
  }

  bool WaitForPixel(int x, int y, const XHostWindow::Rgb& colour, std::chrono::milliseconds timeout = 15s)
  {
    return loop.RunUntil([&] { return Near(host.Pixel(x, y), colour); }, timeout);
  }

  int Count(const std::string& msg) const
  {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](auto& m) { return m.is_object() && m.value("msg", "") == msg; }));
  }
  const nlohmann::json* Last(const std::string& msg) const
  {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
      if (it->is_object() && it->value("msg", "") == msg)
        return &*it;
    return nullptr;
  }

  XHostWindow host;
  TestRunLoop loop;
  std::vector<nlohmann::json> messages;
  int gone = 0;
  int loads = 0;
  std::vector<bool> visibility; // as the helper reported it to the plug-in's side
};
} // namespace

TEST_F(HelperWindow, ThePageShowsInAChildOfTheHostWindowAndTalksBothWays)
{
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  OpenWithPage(view);
  const auto children = host.Children();
  EXPECT_NE(std::find(children.begin(), children.end(), view.ChildWindow()), children.end());
  ASSERT_TRUE(WaitForPixel(20, 20, kBackground));
  ASSERT_TRUE(WaitForPixel(150, 150, kKnob));
  EXPECT_TRUE(host.Screenshot(XTestEnvironment::ArtifactsDir() + "/test-page.png", kWidth, kHeight));

  // Page calls in, in order; a script whose last value cannot be converted still runs.
  view.EvaluateJavaScript("SCVFD(3, 0.250000)");
  view.EvaluateJavaScript("document.body");
  view.EvaluateJavaScript("SCVFD(4, 1.000000)");
  ASSERT_TRUE(loop.RunUntil([&] { return Count("SCVFD") == 2; }, 5s));
  EXPECT_EQ((*Last("SCVFD"))["tag"], 4);
  EXPECT_EQ(Count("JSREADY"), 1);
  EXPECT_EQ(loads, 1);
}

// The helper and WebKit's processes write to the host's standard error; a GLib CRITICAL there
// is a call WebKit refused (a setting that silently did not apply).
TEST_F(HelperWindow, StartsWithoutAGlibCritical)
{
  const std::string logPath = XTestEnvironment::ArtifactsDir() + "/helper-start-stderr.txt";
  const int savedStderr = dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  {
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(log, nullptr);
    dup2(fileno(log), STDERR_FILENO);
    std::fclose(log);
  }
  {
    LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
    OpenWithPage(view);
    EXPECT_TRUE(WaitForPixel(150, 150, kKnob));
  }
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);

  std::ifstream log(logPath);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;
}

TEST_F(HelperWindow, ResizingMovesTheChildWindowAndThePageFollows)
{
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  OpenWithPage(view);
  view.SetBounds(0, 0, 700, 500);
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        const auto* resized = Last("RESIZED");
        return resized && (*resized)["w"] == 700 && (*resized)["h"] == 500;
      },
      10s));
  int width = 0, height = 0;
  ASSERT_TRUE(host.WindowSize(view.ChildWindow(), width, height));
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 500);
  // The host's own colour shows outside the editor.
  ASSERT_TRUE(WaitForPixel(800, 600, {0, 255, 0}));
}

// At a display scale the helper's window takes the window pixels the plug-in gives it and the
// page is drawn at that scale: its CSS size stays the editor's.
TEST_F(HelperWindow, AtADisplayScaleThePageKeepsItsCssSize)
{
  for (const double scale : {1.0, 1.5, 2.0})
  {
    SCOPED_TRACE(scale);
    messages.clear();
    const int width = static_cast<int>(kWidth * scale);
    const int height = static_cast<int>(kHeight * scale);
    XResizeWindow(host.Display(), host.Window(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
    view.SetContentScale(scale);
    std::string error;
    ASSERT_TRUE(view.Open(host.Window(), width, height, &loop, error)) << error;
    view.LoadPageHtml(TestPage::kHtml);
    ASSERT_TRUE(loop.RunUntil([&] { return Count("JSREADY") > 0 && view.ChildWindow() != 0; }, 20s));
    view.EvaluateJavaScript("SIZE()");
    ASSERT_TRUE(loop.RunUntil([&] { return Last("SIZE") != nullptr; }, 5s));
    EXPECT_EQ((*Last("SIZE"))["w"], kWidth);
    EXPECT_EQ((*Last("SIZE"))["h"], kHeight);
    EXPECT_DOUBLE_EQ((*Last("SIZE"))["dpr"].get<double>(), scale);
    int childWidth = 0, childHeight = 0;
    ASSERT_TRUE(host.WindowSize(view.ChildWindow(), childWidth, childHeight));
    EXPECT_EQ(childWidth, width);
    EXPECT_EQ(childHeight, height);
    // The knob, CSS (100, 100) to (200, 200), covers the scaled square and no more.
    EXPECT_TRUE(WaitForPixel(static_cast<int>(105 * scale), static_cast<int>(195 * scale), kKnob));
    EXPECT_TRUE(WaitForPixel(static_cast<int>(195 * scale), static_cast<int>(105 * scale), kKnob));
    EXPECT_TRUE(WaitForPixel(static_cast<int>(205 * scale), static_cast<int>(150 * scale), kBackground));
    if (scale != 2.0)
      continue;
    // The scale changing while the page is shown (the window moved to another screen). The
    // new zoom and the new bounds arrive apart, and the page may see a resize between them:
    // it settles at the editor's CSS size.
    messages.clear();
    view.SetContentScale(1.5);
    view.SetBounds(0, 0, 1536, 1152);
    const auto settled = [&] {
      const auto* size = Last("SIZE");
      return size != nullptr && (*size)["w"] == kWidth && (*size)["h"] == kHeight && (*size)["dpr"] == 1.5;
    };
    int asked = 0; // one question at a time, each asked once the last is answered
    ASSERT_TRUE(loop.RunUntil(
        [&] {
          if (settled())
            return true;
          if (Count("SIZE") == asked)
          {
            view.EvaluateJavaScript("SIZE()");
            ++asked;
          }
          return false;
        },
        5s))
        << "last size " << (Last("SIZE") ? Last("SIZE")->dump() : "none");
  }
}

TEST_F(HelperWindow, ClicksDragsAndTypingReachThePage)
{
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  OpenWithPage(view);
  ASSERT_TRUE(WaitForPixel(150, 150, kKnob));
  host.Drag(150, 150, 0, -60, 6);
  ASSERT_TRUE(loop.RunUntil([&] { return Last("DRAG") && (*Last("DRAG"))["dy"] == -60; }, 5s));
  host.Click(400, 115);
  loop.RunFor(200ms);
  host.TypeText("ab");
  EXPECT_TRUE(loop.RunUntil([&] { return Last("TYPED") && (*Last("TYPED"))["value"] == "ab"; }, 5s));
}

TEST_F(HelperWindow, ThePageStaysPutAndSubFramesCannotPost)
{
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  OpenWithPage(view);
  // Navigations, new windows and a sub-frame's attempts to post go nowhere.
  view.EvaluateJavaScript("location.href = 'https://example.com/'");
  view.EvaluateJavaScript("window.open('file:///etc/passwd')");
  view.EvaluateJavaScript("var a = document.createElement('a'); a.href = 'data:text/plain,x'; a.download = 'x.txt';"
                          "document.body.appendChild(a); a.click();");
  view.EvaluateJavaScript(
      "var f = document.createElement('iframe');"
      "f.srcdoc = '<script>try { IPlugSendMsg({msg: \"FROMFRAME\"}); } catch (e) {}"
      "try { window.webkit.messageHandlers.callback.postMessage(\"{\\\\\"msg\\\\\":\\\\\"FROMFRAME\\\\\"}\"); } "
      "catch (e) {}</script>';"
      "document.body.appendChild(f);");
  loop.RunFor(1500ms);
  view.EvaluateJavaScript("IPlugSendMsg({msg: 'WHERE', href: location.href, frames: window.frames.length})");
  ASSERT_TRUE(loop.RunUntil([&] { return Last("WHERE") != nullptr; }, 5s));
  EXPECT_EQ((*Last("WHERE"))["href"], "about:blank");
  EXPECT_EQ(Count("FROMFRAME"), 0);
  EXPECT_EQ(Count("JSREADY"), 1);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(gone, 0);
}

TEST_F(HelperWindow, TheHelperEndsWhenTheHostWindowGoesOrItsSocketCloses)
{
  {
    LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
    OpenWithPage(view);
    const pid_t helper = view.HelperPid();
    host.Destroy();
    ASSERT_TRUE(loop.RunUntil([&] { return gone == 1; }, 10s));
    EXPECT_FALSE(view.IsOpen());
    EXPECT_NE(kill(helper, 0), 0);
  }
  ASSERT_TRUE(host.Open(kWidth, kHeight));
  {
    // The plug-in's end closes without a word (a host that crashed, say).
    HelperProcess helper;
    HelperArgs args;
    args.parentWindow = host.Window();
    args.width = 400;
    args.height = 300;
    std::string error;
    ASSERT_TRUE(helper.Start(DRAVELUNE_HELPER_PATH, args, error)) << error;
    loop.RunFor(500ms);
    shutdown(helper.Socket(), SHUT_RDWR);
    const auto start = std::chrono::steady_clock::now();
    while (!helper.HasExited() && std::chrono::steady_clock::now() - start < 10s)
      std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(helper.HasExited());
  }
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
}

// A helper that went away leaves the view blank in the host's window; hosts that hide the
// window rather than remove the view (Ardour) get a new helper, and a page, when they show it
// again, and anyone gets one by clicking into the blank view. Nothing starts on its own.
TEST_F(HelperWindow, AfterTheHelperWentAwayShowingOrClickingTheWindowBringsThePageBack)
{
  int restarts = 0;
  auto callbacks = Callbacks();
  LinuxWebView* self = nullptr;
  callbacks.onRestarted = [&] {
    ++restarts;
    self->LoadPageHtml(TestPage::kHtml);
  };
  LinuxWebView view(callbacks, DRAVELUNE_HELPER_PATH);
  self = &view;
  OpenWithPage(view);
  ::Display* display = host.Display();
  const struct
  {
    const char* how;
    std::function<void()> bringBack;
  } cases[] = {
      {"hidden and shown again",
       [&] {
         XUnmapWindow(display, host.Window());
         XSync(display, False);
         loop.RunFor(200ms);
         XMapWindow(display, host.Window());
         XSync(display, False);
       }},
      {"clicked",
       [&] {
         host.Click(kWidth / 2, kHeight / 2);
       }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.how);
    const int goneBefore = gone;
    const int readyBefore = Count("JSREADY");
    kill(view.HelperPid(), SIGKILL);
    ASSERT_TRUE(loop.RunUntil([&] { return gone == goneBefore + 1; }, 10s));
    EXPECT_FALSE(view.IsOpen());
    loop.RunFor(300ms);
    EXPECT_EQ(restarts, &c == &cases[0] ? 0 : 1) << "no helper starts on its own";
    c.bringBack();
    ASSERT_TRUE(loop.RunUntil([&] { return Count("JSREADY") > readyBefore && view.ChildWindow() != 0; }, 20s));
    EXPECT_TRUE(view.IsOpen());
    ASSERT_TRUE(WaitForPixel(150, 150, kKnob));
  }
  EXPECT_EQ(restarts, 2);
  view.Close();
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
}

namespace
{
// Reports each change of its visibility, and on SCVFD how many animation frames it has run.
constexpr const char* kVisibilityPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: rgb(32, 36, 40); }
</style></head><body><script>
var frames = 0;
function count() { frames++; requestAnimationFrame(count); }
requestAnimationFrame(count);
function SCVFD(tag, value) { IPlugSendMsg({msg: 'FRAMES', n: frames}); }
document.addEventListener('visibilitychange', function () {
  IPlugSendMsg({msg: 'VISIBILITY', state: document.visibilityState});
});
document.addEventListener('DOMContentLoaded', function () { IPlugSendMsg({msg: 'JSREADY'}); });
</script></body></html>
)HTML";
} // namespace

// Every way a host hides its editor makes the page hidden (no animation frames) and is
// reported to the plug-in's side; showing it again makes it visible and painted, and is
// reported too.
TEST_F(HelperWindow, ThePageIsHiddenWheneverTheEditorCannotBeSeen)
{
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  std::string error;
  ASSERT_TRUE(view.Open(host.Window(), kWidth, kHeight, &loop, error)) << error;
  view.LoadPageHtml(kVisibilityPage);
  ASSERT_TRUE(loop.RunUntil([&] { return Count("JSREADY") > 0 && view.ChildWindow() != 0; }, 20s));
  ASSERT_TRUE(WaitForPixel(20, 20, kBackground));
  ::Display* display = host.Display();
  const ::Window root = DefaultRootWindow(display);

  const auto state = [&] {
    const auto* last = Last("VISIBILITY");
    return last ? (*last)["state"].get<std::string>() : std::string("visible");
  };
  const auto frames = [&] {
    const int asked = Count("FRAMES");
    view.EvaluateJavaScript("SCVFD(0, 0)");
    EXPECT_TRUE(loop.RunUntil([&] { return Count("FRAMES") > asked; }, 10s));
    return (*Last("FRAMES"))["n"].get<int>();
  };
  const auto expectHiddenThenShown = [&](const char* how, const std::function<void()>& hide,
                                         const std::function<void()>& show) {
    SCOPED_TRACE(how);
    hide();
    XSync(display, False);
    ASSERT_TRUE(loop.RunUntil([&] { return state() == "hidden"; }, 10s));
    EXPECT_TRUE(loop.RunUntil([&] { return !visibility.empty() && !visibility.back(); }, 10s));
    const int hiddenFrames = frames();
    loop.RunFor(300ms);
    EXPECT_EQ(frames(), hiddenFrames);
    show();
    XSync(display, False);
    ASSERT_TRUE(loop.RunUntil([&] { return state() == "visible"; }, 10s));
    EXPECT_TRUE(loop.RunUntil([&] { return !visibility.empty() && visibility.back(); }, 10s));
    EXPECT_TRUE(WaitForPixel(20, 20, kBackground));
    int shownFrames = hiddenFrames;
    for (int i = 0; i < 100 && shownFrames == hiddenFrames; ++i)
    {
      loop.RunFor(50ms);
      shownFrames = frames();
    }
    EXPECT_GT(shownFrames, hiddenFrames);
  };

  // The host unmaps its own window (a closed but kept plug-in window).
  expectHiddenThenShown(
      "host window unmapped", [&] { XUnmapWindow(display, host.Window()); },
      [&] { XMapWindow(display, host.Window()); });
  // The host unmaps the helper's window.
  expectHiddenThenShown(
      "helper window unmapped", [&] { XUnmapWindow(display, view.ChildWindow()); },
      [&] { XMapWindow(display, view.ChildWindow()); });
  // A window manager frames the host's window after the editor opened, then minimises it.
  const ::Window frame = XCreateSimpleWindow(display, root, 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(display, frame);
  XReparentWindow(display, host.Window(), frame, 0, 0);
  XSync(display, False);
  ASSERT_TRUE(loop.RunUntil([&] { return state() == "visible" && Near(host.Pixel(20, 20), kBackground); }, 10s));
  expectHiddenThenShown(
      "frame unmapped", [&] { XUnmapWindow(display, frame); }, [&] { XMapWindow(display, frame); });
  XReparentWindow(display, host.Window(), root, 0, 0);
  XDestroyWindow(display, frame);
  XSync(display, False);
  ASSERT_TRUE(loop.RunUntil([&] { return state() == "visible" && Near(host.Pixel(20, 20), kBackground); }, 10s));
  // Another window covers the editor completely.
  ::Window cover = 0;
  expectHiddenThenShown(
      "covered",
      [&] {
        cover = XCreateSimpleWindow(display, root, 0, 0, kWidth + 50, kHeight + 50, 0, 0, 0);
        XMapRaised(display, cover);
      },
      [&] { XDestroyWindow(display, cover); });
  EXPECT_EQ(gone, 0);
}

TEST_F(HelperWindow, AWrongParentShowsNothingAndFailsNothing)
{
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  std::string error;
  ASSERT_TRUE(view.Open(0x7fffff0, kWidth, kHeight, &loop, error)) << error;
  // The helper finds no such window and exits; the view reports it gone.
  EXPECT_TRUE(loop.RunUntil([&] { return gone == 1; }, 10s));
  EXPECT_EQ(view.ChildWindow(), 0u);
}

TEST_F(HelperWindow, TwentyOpenCloseCyclesLeaveNoProcessDescriptorOrWindow)
{
  ASSERT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
  const int descriptors = ProcessCensus::OpenDescriptors();
  for (int cycle = 0; cycle < 20; ++cycle)
  {
    messages.clear();
    LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
    OpenWithPage(view);
    view.Close();
    loop.RunFor(50ms);
    EXPECT_TRUE(host.Children().empty()) << "cycle " << cycle;
  }
  EXPECT_EQ(loop.EventHandlers(), 0u);
  EXPECT_EQ(loop.Timers(), 0u);
  EXPECT_EQ(ProcessCensus::OpenDescriptors(), descriptors);
  // WebKit's own processes take a moment longer than the helper.
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
}

TEST_F(HelperWindow, TenOpenCloseCyclesInASubreaperHostLeaveNoProcessOrZombie)
{
  // This process is a child subreaper (XTestEnvironment) that, like hosts, reaps only the
  // helper it started: anything of WebKit's that outlived the helper would stay below it,
  // running or as a zombie.
  ASSERT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
  for (int cycle = 0; cycle < 10; ++cycle)
  {
    messages.clear();
    LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
    OpenWithPage(view);
    view.Close();
    EXPECT_EQ(XTestEnvironment::ChildrenLeft(), "") << "cycle " << cycle;
  }
}

namespace
{
// The pid of the first process below this one with that name (as /proc shows it), or 0.
pid_t DescendantNamed(const std::string& name)
{
  for (const int pid : ProcessCensus::Descendants(getpid()))
  {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string text;
    if (std::getline(comm, text) && text == name)
      return pid;
  }
  return 0;
}

// A desktop whose browser launcher does what launchers do: it starts the browser detached, in a
// session of its own, and exits; a process of its own session runs on too. Each writes its
// pid; the launcher also writes the environment it was given.
class FakeDesktop
{
public:
  struct Programs
  {
    pid_t launcher = 0;
    pid_t launchersChild = 0;
    pid_t browser = 0;
  };

  FakeDesktop()
  {
    namespace fs = std::filesystem;
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "data" / "applications");
    fs::create_directories(mRoot / "config");
    const fs::path launcher = mRoot / "fake-browser";
    std::ofstream(launcher) << "#!/bin/sh\n"
                            << "env > " << Path("browser.env") << "\n"
                            << "sleep 300 &\nchild=$!\n"
                            << "setsid sh -c 'echo $$ > " << Path("browser.tmp") << " && mv " << Path("browser.tmp")
                            << " " << Path("browser.pid") << " && exec sleep 301' &\n"
                            << "echo $$ $child > " << Path("launcher.tmp") << " && mv " << Path("launcher.tmp") << " "
                            << Path("launcher.pid") << "\n";
    fs::permissions(launcher, fs::perms::owner_all);
    std::ofstream(mRoot / "data" / "applications" / "fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" << launcher.string() << " %u\n";
    std::ofstream(mRoot / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n";
    Set("XDG_DATA_HOME", mRoot / "data");
    Set("XDG_CONFIG_HOME", mRoot / "config");
  }

  ~FakeDesktop()
  {
    EndPrograms();
    for (const auto& [name, value] : mSaved)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    std::filesystem::remove_all(mRoot);
  }

  std::string Path(const std::string& name) const { return (mRoot / name).string(); }

  // The programs of the latest launch once both have written their pids (then forgotten, for
  // the next launch).
  bool WaitForPrograms(TestRunLoop& loop, Programs& programs)
  {
    const bool started = loop.RunUntil(
        [&] {
          std::ifstream(Path("launcher.pid")) >> programs.launcher >> programs.launchersChild;
          std::ifstream(Path("browser.pid")) >> programs.browser;
          return programs.launcher > 0 && programs.launchersChild > 0 && programs.browser > 0;
        },
        15s);
    std::filesystem::remove(Path("launcher.pid"));
    std::filesystem::remove(Path("browser.pid"));
    mStarted.insert(mStarted.end(), {programs.launchersChild, programs.browser});
    return started;
  }

  // Ends the programs that have come to this process (a subreaper) from an ended helper.
  void EndPrograms()
  {
    for (const pid_t pid : mStarted)
      if (pid > 0 && ProcessCensus::StatOf(pid).parent == getpid() && kill(pid, SIGKILL) == 0)
        waitpid(pid, nullptr, 0);
    mStarted.clear();
  }

private:
  void Set(const std::string& name, const std::filesystem::path& value)
  {
    const char* old = getenv(name.c_str());
    mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  const std::filesystem::path mRoot =
      std::filesystem::temp_directory_path() / ("dravelune-desktop-" + std::to_string(getpid()));
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
  std::vector<pid_t> mStarted;
};

bool Running(pid_t pid)
{
  const char state = ProcessCensus::StatOf(pid).state;
  return state != 0 && state != 'Z';
}
} // namespace

// However the helper ends, WebKit's processes end with it, and a browser opened from its page
// does not: that is the user's, although once its launcher has exited it runs as the helper's
// child.
TEST_F(HelperWindow, HoweverTheHelperEndsWebKitsProcessesEndWithItButNotTheBrowser)
{
  ASSERT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
  FakeDesktop desktop;
  const char* const ways[] = {"quit frame", "socket closed", "host window gone", "SIGTERM", "web process gone"};
  for (const std::string way : ways)
  {
    if (!host.Window())
    {
      ASSERT_TRUE(host.Open(kWidth, kHeight));
    }
    HelperProcess helper;
    {
      SCOPED_TRACE(way);
      ASSERT_NO_FATAL_FAILURE(StartHelperWithPage(helper, 400, 300, TestPage::kHtml));
    }
    ASSERT_NE(DescendantNamed("WebKitWebProces"), 0) << way;
    ASSERT_NE(DescendantNamed("WebKitNetworkPr"), 0) << way;
    std::string open;
    ASSERT_TRUE(
        WebViewFrames::Encode(WebViewFrames::Kind::kScript, std::string("window.open('") + kAboutLinkUrl + "')", open));
    ASSERT_EQ(send(helper.Socket(), open.data(), open.size(), MSG_NOSIGNAL), static_cast<ssize_t>(open.size()));
    FakeDesktop::Programs programs;
    ASSERT_TRUE(desktop.WaitForPrograms(loop, programs)) << way;
    ASSERT_TRUE(loop.RunUntil(
        [&] {
          return ProcessCensus::StatOf(programs.browser).parent == helper.Pid() &&
                 ProcessCensus::StatOf(programs.launchersChild).parent == helper.Pid();
        },
        10s))
        << way;

    if (way == "quit frame")
    {
      std::string quit;
      WebViewFrames::Encode(WebViewFrames::Kind::kQuit, {}, quit);
      send(helper.Socket(), quit.data(), quit.size(), MSG_NOSIGNAL);
    }
    else if (way == "socket closed")
      shutdown(helper.Socket(), SHUT_RDWR);
    else if (way == "host window gone")
      host.Destroy();
    else if (way == "SIGTERM")
      kill(helper.Pid(), SIGTERM);
    else
      kill(DescendantNamed("WebKitWebProces"), SIGKILL);
    ASSERT_TRUE(loop.RunUntil([&] { return helper.HasExited(); }, 10s)) << way;
    EXPECT_TRUE(Running(programs.browser)) << way;
    EXPECT_TRUE(Running(programs.launchersChild)) << way;
    desktop.EndPrograms();
    EXPECT_EQ(XTestEnvironment::ChildrenLeft(), "") << way;
  }
}

TEST_F(HelperWindow, ABrowserOpenedFromThePageOutlivesTheEditor)
{
  FakeDesktop desktop;
  LinuxWebView view(Callbacks(), DRAVELUNE_HELPER_PATH);
  OpenWithPage(view);
  view.EvaluateJavaScript(std::string("window.open('") + kAboutLinkUrl + "')");
  FakeDesktop::Programs programs;
  ASSERT_TRUE(desktop.WaitForPrograms(loop, programs));
  // The launcher came to the helper when GLib started it; once it has exited the helper keeps
  // it no longer, not even as a zombie.
  EXPECT_TRUE(loop.RunUntil([&] { return ProcessCensus::StatOf(programs.launcher).state == 0; }, 10s))
      << "the launcher's state: " << ProcessCensus::StatOf(programs.launcher).state;
  view.Close();
  EXPECT_TRUE(Running(programs.browser)) << "the browser ended with the editor";
  EXPECT_TRUE(Running(programs.launchersChild)) << "the launcher's child ended with the editor";
  // The settings the helper made for WebKit's processes are not the browser's; the user's own
  // environment is.
  std::ifstream environmentFile(desktop.Path("browser.env"));
  const std::string browserEnvironment((std::istreambuf_iterator<char>(environmentFile)),
                                       std::istreambuf_iterator<char>());
  EXPECT_NE(browserEnvironment.find("\nHOME="), std::string::npos) << browserEnvironment;
  for (const char* name : {"JSC_useDFGJIT=", "JSC_useFTLJIT="})
    EXPECT_EQ(browserEnvironment.find(name), std::string::npos) << name;

  desktop.EndPrograms();
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
}

TEST_F(HelperWindow, TheSpaceBarGoesToTheHostOnceAndAForwardedOneToItsMainWindow)
{
  // The host's editor window belongs to a main window, as a plug-in window does.
  XHostWindow mainWindow;
  ASSERT_TRUE(mainWindow.Open(200, 100));
  XSetTransientForHint(host.Display(), host.Window(), mainWindow.Window());
  XSync(host.Display(), False);
  loop.onRound = [&] {
    host.Pump();
    mainWindow.Pump();
  };
  LinuxWebView* viewPointer = nullptr;
  auto callbacks = Callbacks();
  callbacks.onPageMessage = [&](const std::string& json) {
    // What the editor delegate does with the page's key messages.
    const auto message = nlohmann::json::parse(json);
    messages.push_back(message);
    if (message.value("msg", "") == "SKPFUI" && !message.value("isUp", true))
      viewPointer->HandlePageKeyDown(message.value("keyCode", 0));
  };
  LinuxWebView view(callbacks, DRAVELUNE_HELPER_PATH);
  viewPointer = &view;
  OpenWithPage(view);
  ASSERT_TRUE(WaitForPixel(20, 400, kBackground));
  host.Click(20, 400); // the page, outside its text field

  // Straight from the X server (the pointer is over the page): to the host's window.
  host.PressKey(XK_space);
  ASSERT_TRUE(loop.RunUntil([&] { return host.SentSpaceKeys() == 1; }, 10s));

  // Forwarded by the host, the way an XEmbed host passes keys to the focused editor: posted
  // back to the host's window it would come straight back. It goes to the main window.
  Display* display = host.Display();
  XKeyEvent key{};
  key.display = display;
  key.window = view.ChildWindow();
  key.root = DefaultRootWindow(display);
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, XK_space);
  for (const int type : {KeyPress, KeyRelease})
  {
    key.type = type;
    XEvent event{};
    event.xkey = key;
    XSendEvent(display, view.ChildWindow(), False, NoEventMask, &event);
  }
  XSync(display, False);
  ASSERT_TRUE(loop.RunUntil([&] { return mainWindow.SentSpaceKeys() == 1; }, 10s));
  loop.RunFor(500ms);
  EXPECT_EQ(host.SentSpaceKeys(), 1);
  EXPECT_EQ(mainWindow.SentSpaceKeys(), 1);
  EXPECT_EQ(Count("SKPFUI"), 4); // two presses, two releases
}

namespace
{
// The resident memory of a process in kilobytes (0 once it is gone).
long ResidentKb(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return 0;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}
} // namespace

// A page that posts 100 KB messages as fast as it can, far faster than the helper can pass
// them on: the helper's memory stays close to what it was before, whether the plug-in's end
// reads everything or nothing, and the helper says once that messages are dropped.
TEST_F(HelperWindow, APageFloodingMessagesLeavesTheHelpersMemoryBounded)
{
  constexpr int kFloodSeconds = 4;
  const std::string flood = "FLOOD(102400, 20000, " + std::to_string(kFloodSeconds) + ")";
  constexpr long kMostGrowthKb = 64 << 10;
  constexpr const char* kDropLine = "the page posts messages faster than they can be passed on";
  for (const bool reads : {true, false})
  {
    SCOPED_TRACE(reads ? "the plug-in reads all" : "the plug-in reads nothing");
    testing::internal::CaptureStderr();
    long before = 0, most = 0;
    const auto sample = [&](pid_t helper) {
      most = std::max(most, ResidentKb(helper));
    };
    if (reads)
    {
      size_t floodBytes = 0;
      auto callbacks = Callbacks();
      callbacks.onPageMessage = [&](const std::string& json) {
        if (json.find("\"FLOOD\"") != std::string::npos)
          floodBytes += json.size();
        else
          messages.push_back(nlohmann::json::parse(json));
      };
      LinuxWebView view(callbacks, DRAVELUNE_HELPER_PATH);
      std::string error;
      ASSERT_TRUE(view.Open(host.Window(), kWidth, kHeight, &loop, error)) << error;
      view.LoadPageHtml(TestPage::kFloodHtml);
      ASSERT_TRUE(loop.RunUntil([&] { return Count("JSREADY") > 0; }, 20s));
      const pid_t helper = view.HelperPid();
      before = ResidentKb(helper);
      view.EvaluateJavaScript(flood);
      loop.onRound = [&] {
        host.Pump();
        sample(helper);
      };
      loop.RunFor(std::chrono::seconds(kFloodSeconds + 1));
      EXPECT_GT(floodBytes, size_t{20} << 20) << "the flood did not reach the plug-in";
      EXPECT_EQ(gone, 0);
    }
    else
    {
      HelperProcess helper;
      ASSERT_NO_FATAL_FAILURE(StartHelperWithPage(helper, kWidth, kHeight, TestPage::kFloodHtml));
      before = ResidentKb(helper.Pid());
      std::string frames;
      ASSERT_TRUE(WebViewFrames::Encode(WebViewFrames::Kind::kScript, flood, frames));
      ASSERT_EQ(send(helper.Socket(), frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
      loop.onRound = [&] {
        host.Pump();
        sample(helper.Pid());
      };
      loop.RunFor(std::chrono::seconds(kFloodSeconds + 1));
      EXPECT_FALSE(helper.HasExited());
    }
    loop.onRound = [this] {
      host.Pump();
    };
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LE(most - before, kMostGrowthKb) << "from " << before / 1024 << " MB to " << most / 1024 << " MB";
    EXPECT_EQ(Occurrences(log, kDropLine), 1u) << log;
    EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
  }
}
