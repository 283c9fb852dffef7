// The real helper (WebKitGTK, sandbox on) inside a plain Xlib host window under Xvfb: the
// window tree, what the page shows, scripts in and messages out, input, resizing, the page
// rules, and every way the helper ends.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "ProcessCensus.h"
#include "TestPage.h"
#include "TestRunLoop.h"
#include "XHostWindow.h"
#include "XTestEnvironment.h"
#include "platform/linux/LinuxWebView.h"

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
    // The scale changing while the page is shown (the window moved to another screen).
    messages.clear();
    view.SetContentScale(1.5);
    view.SetBounds(0, 0, 1536, 1152);
    ASSERT_TRUE(loop.RunUntil([&] { return Last("RESIZED") != nullptr; }, 5s));
    view.EvaluateJavaScript("SIZE()");
    ASSERT_TRUE(loop.RunUntil([&] { return Last("SIZE") != nullptr; }, 5s));
    EXPECT_EQ((*Last("SIZE"))["w"], kWidth);
    EXPECT_DOUBLE_EQ((*Last("SIZE"))["dpr"].get<double>(), 1.5);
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
    std::string error;
    ASSERT_TRUE(helper.Start(DRAVELUNE_HELPER_PATH, host.Window(), 400, 300, error)) << error;
    loop.RunFor(500ms);
    shutdown(helper.Socket(), SHUT_RDWR);
    const auto start = std::chrono::steady_clock::now();
    while (!helper.HasExited() && std::chrono::steady_clock::now() - start < 10s)
      std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(helper.HasExited());
  }
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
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
