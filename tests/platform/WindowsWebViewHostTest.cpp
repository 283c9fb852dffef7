/*
 * Runs WindowsWebViewHost against WebView2 fakes that write every setting, handler registration,
 * bound and scale into one shared Log in call order, so tests compare the host's setup as a
 * sequence. FakeView keeps the handlers the host registers, and tests fire messages, navigations,
 * new windows and downloads through them. FakeHostWindow runs the UI timer on a FakeTimerClock
 * that tests advance by hand, and FakeShell records links handed to the system. The fixture builds
 * a host, attaches it to a TestEditorDelegate and calls OnControllerCreated as WebView2 would
 * after its asynchronous setup; the created hook then loads the page.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTimerClock.h"
#include "TestEditorDelegate.h"
#include "platform/windows/WebView2UserDataFolder.h"
#include "platform/windows/WindowsWebViewHost.h"
#include "ui/AboutLink.h"

namespace
{
// One log of everything the host asked of WebView2, in order.
using Log = std::vector<std::string>;

// Each setter logs the setting's name followed by on or off.
class FakeSettings : public IWebView2Settings
{
public:
  explicit FakeSettings(Log& log) : mLog(log) {}
  void SetScriptEnabled(bool on) override { mLog.push_back(Entry("scripts", on)); }
  void SetDefaultScriptDialogsEnabled(bool on) override { mLog.push_back(Entry("dialogs", on)); }
  void SetWebMessageEnabled(bool on) override { mLog.push_back(Entry("messages", on)); }
  void SetDefaultContextMenusEnabled(bool on) override { mLog.push_back(Entry("context menus", on)); }
  void SetDevToolsEnabled(bool on) override { mLog.push_back(Entry("dev tools", on)); }

private:
  static std::string Entry(const char* name, bool on) { return std::string(name) + (on ? " on" : " off"); }
  Log& mLog;
};

class FakeView : public IWebView2View
{
public:
  explicit FakeView(Log& log) : mLog(log), mSettings(log) {}

  IWebView2Settings* Settings() override { return &mSettings; }
  // Document scripts are kept apart from the log, so the ordered setup comparison does not include
  // them.
  void AddScriptToExecuteOnDocumentCreated(const std::string& script) override { documentScripts.push_back(script); }
  void AddWebMessageReceivedHandler(std::function<void(const WebView2Message&)> handler) override
  {
    mLog.push_back("handler: web message");
    onMessage = std::move(handler);
  }
  void AddNavigationStartingHandler(std::function<bool(const std::string&)> handler) override
  {
    mLog.push_back("handler: navigation starting");
    onNavigationStarting = std::move(handler);
  }
  void AddNavigationCompletedHandler(std::function<void(bool)> handler) override
  {
    mLog.push_back("handler: navigation completed");
    onNavigationCompleted = std::move(handler);
  }
  void AddNewWindowRequestedHandler(std::function<bool(const std::string&)> handler) override
  {
    mLog.push_back("handler: new window");
    onNewWindow = std::move(handler);
  }
  bool AddDownloadStartingHandler(std::function<bool(const std::string&)> handler) override
  {
    mLog.push_back("handler: download");
    onDownload = std::move(handler);
    return true;
  }
  void NavigateToString(const std::string& html) override
  {
    navigations.push_back(html);
    // WebView2 starts the navigation for the string at once.
    if (onNavigationStarting && onNavigationStarting(kDocument))
      source = kDocument;
  }
  void ExecuteScript(const std::string& script) override { scripts.push_back(script); }
  std::string Source() override { return source; }

  static constexpr const char* kDocument = "about:blank";
  std::vector<std::string> documentScripts;
  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  std::string source;
  // Empty until the host registers them. Tests call them directly, and calling one that was never
  // registered throws std::bad_function_call.
  std::function<void(const WebView2Message&)> onMessage;
  std::function<bool(const std::string&)> onNavigationStarting;
  std::function<void(bool)> onNavigationCompleted;
  std::function<bool(const std::string&)> onNewWindow;
  std::function<bool(const std::string&)> onDownload;

private:
  Log& mLog;
  FakeSettings mSettings;
};

class FakeController : public IWebView2Controller
{
public:
  // The view is shared with the fixture, which also lets a test build a controller whose view is
  // null.
  FakeController(Log& log, std::shared_ptr<IWebView2View> view) : mLog(log), mView(std::move(view)) {}
  std::shared_ptr<IWebView2View> CoreWebView2() override { return mView; }
  void SetVisible(bool visible) override { mLog.push_back(visible ? "visible" : "hidden"); }
  void SetBounds(const WebViewRect& r) override
  {
    mLog.push_back("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
                   " " + std::to_string(r.bottom));
  }
  void SetTransparentDefaultBackground() override { mLog.push_back("transparent background"); }
  void SetRasterizationScale(double scale) override { mLog.push_back("raster scale " + std::to_string(scale)); }

private:
  Log& mLog;
  std::shared_ptr<IWebView2View> mView;
};

// The host window's timer runs on the test clock, with 0 standing for no timer. StartTimer stops
// any running timer first, so at most one runs at a time.
struct FakeHostWindow : IHostWindow
{
  explicit FakeHostWindow(FakeTimerClock& clock) : clock(clock) {}
  void PostSpaceKeyDown() override { ++spaceKeyDowns; }
  void StartTimer(unsigned intervalMs, std::function<void()> onTick) override
  {
    StopTimer();
    intervals.push_back(intervalMs);
    timer = clock.Start(intervalMs, std::move(onTick));
  }
  void StopTimer() override
  {
    if (timer)
      clock.Stop(timer);
    timer = 0;
  }
  FakeTimerClock& clock;
  int timer = 0;
  std::vector<unsigned> intervals;
  int spaceKeyDowns = 0;
};

struct FakeShell : IShell
{
  // Records each link and reports it opened.
  bool OpenUrl(const std::string& url) override
  {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

class WindowsWebView : public ::testing::Test
{
protected:
  std::unique_ptr<WindowsWebViewHost> MakeHost(bool opaque = true, double scale = 1.0)
  {
    WindowsWebViewHost::Options options;
    options.opaque = opaque;
    // Bounds are in physical pixels, so a scale of 1.5 gives 1536 by 1152.
    options.bounds = {0, 0, static_cast<int>(1024 * scale), static_cast<int>(768 * scale)};
    options.scale = scale;
    return std::make_unique<WindowsWebViewHost>(
        delegate, window, shell, PageSafetyPolicy({kAboutLinkUrl}), options,
        [this] {
          // Counts how often the created hook ran, which must be once per configured view and
          // never without one.
          ++created;
          if (delegate.GetWebView())
            delegate.GetWebView()->LoadPageHtml("<html>page</html>");
        },
        [this] {
          // What the VST3 view's timer does: the calls other threads made, then the idle tick.
          delegate.ServeCrossThreadPageCalls();
          // Each tick sends the running count, so SCVFD(90, n) shows that n ticks have run.
          delegate.SendControlValueToPage(90, ++ticks);
        });
  }
  // A host whose controller exists and whose page has loaded.
  std::unique_ptr<WindowsWebViewHost> OpenHost(double scale = 1.0)
  {
    auto host = MakeHost(true, scale);
    delegate.AttachWebView(host.get());
    // Plays WebView2 handing over the controller; the host configures the view and loads the page
    // during this call.
    host->OnControllerCreated(0, controller);
    return host;
  }
  void TearDown() override { delegate.AttachWebView(nullptr); }

  // The origin is whatever document the view currently reports, which is empty if the page load
  // was refused.
  void Post(const std::string& json) { view->onMessage({json, view->Source()}); }

  // Members are built in declaration order, so the log must come before the view and controller
  // that hold references to it, and the clock before the window.
  Log log;
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>(log);
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>(log, view);
  TestEditorDelegate delegate;
  FakeTimerClock clock;
  FakeHostWindow window{clock};
  FakeShell shell;
  int created = 0;
  int ticks = 0;
};

TEST_F(WindowsWebView, ControllerCreatedConfiguresTheViewInOrderAndLoadsThePageOnce)
{
  auto host = OpenHost();
  // Visibility comes first, then settings and handlers, then scale and bounds. An opaque view logs
  // no transparent-background entry.
  const Log expected = {"visible",
                        "scripts on",
                        "dialogs on",
                        "messages on",
                        "context menus off",
                        "dev tools off",
                        "handler: web message",
                        "handler: navigation starting",
                        "handler: navigation completed",
                        "handler: new window",
                        "handler: download",
                        "raster scale 1.000000",
                        "bounds 0 0 1024 768"};
  EXPECT_EQ(log, expected) << "an opaque view keeps WebView2's own background";
  ASSERT_EQ(view->documentScripts.size(), 3u) << "no listener posts kp32 for every key";
  EXPECT_EQ(view->documentScripts[0], "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};");
  EXPECT_NE(view->documentScripts[1].find("'keydown'"), std::string::npos);
  EXPECT_NE(view->documentScripts[1].find("'isUp': false"), std::string::npos);
  EXPECT_NE(view->documentScripts[2].find("'keyup'"), std::string::npos);
  EXPECT_NE(view->documentScripts[2].find("'isUp': true"), std::string::npos);
  // None of the document scripts mentions kp32.
  for (const auto& script : view->documentScripts)
    EXPECT_EQ(script.find("kp32"), std::string::npos);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(view->navigations, std::vector<std::string>{"<html>page</html>"});
}

TEST_F(WindowsWebView, ATransparentViewClearsTheDefaultBackground)
{
  auto host = MakeHost(false);
  host->OnControllerCreated(0, controller);
  EXPECT_NE(std::find(log.begin(), log.end(), "transparent background"), log.end());
}

// A null controller and a controller without a view both return kOk, but nothing is configured and
// the created hook never runs.
TEST_F(WindowsWebView, NoViewLeavesEverythingUnconfiguredAndStillSucceeds)
{
  auto host = MakeHost();
  delegate.AttachWebView(host.get());
  EXPECT_EQ(host->OnControllerCreated(0, nullptr), WindowsWebViewHost::kOk);
  EXPECT_EQ(host->OnControllerCreated(0, std::make_shared<FakeController>(log, nullptr)), WindowsWebViewHost::kOk);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(created, 0);
  // Page calls and page loads without a view do nothing.
  host->LoadPageHtml("<html></html>");
  delegate.SendControlValueToPage(1, 0.5);
  EXPECT_TRUE(view->navigations.empty());
}

TEST_F(WindowsWebView, PageMessagesReachTheDispatcherAsJsonText)
{
  auto host = OpenHost();
  Post(R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})");
  ASSERT_EQ(delegate.setFromPage.size(), 1u);
  EXPECT_EQ(delegate.setFromPage[0], std::make_pair(0, 0.25));

  Post(R"({"msg":"JSREADY"})");
  EXPECT_EQ(delegate.contentLoaded, 1);

  // A plain string is ignored by the dispatcher; "kp32" never reaches it and posts nothing.
  const auto scripts = view->scripts.size();
  Post(R"("hello")");
  Post(R"("kp32")");
  EXPECT_EQ(delegate.contentLoaded, 1);
  EXPECT_EQ(view->scripts.size(), scripts);
  EXPECT_EQ(window.spaceKeyDowns, 0);
}

// The ready report is dropped when the origin is another document or empty.
TEST_F(WindowsWebView, MessagesFromAnotherDocumentAreIgnored)
{
  auto host = OpenHost();
  view->onMessage({R"({"msg":"JSREADY"})", "https://evil.example/"});
  view->onMessage({R"({"msg":"JSREADY"})", ""});
  EXPECT_EQ(delegate.contentLoaded, 0);
}

TEST_F(WindowsWebView, OnlyTheCompletedLoadOfThePageRunsTheReadySequence)
{
  auto host = OpenHost();
  // A failed completion does not start the ready sequence; only a successful one does.
  view->onNavigationCompleted(false);
  EXPECT_EQ(delegate.contentLoaded, 0);
  view->onNavigationCompleted(true);
  EXPECT_EQ(delegate.contentLoaded, 1);
  // Once the page is in, every further navigation is cancelled.
  for (const char* url : {"https://iplug2.github.io/", "file:///C:/x.exe", "about:blank"})
    EXPECT_FALSE(view->onNavigationStarting(url)) << url;
}

TEST_F(WindowsWebView, NewWindowsAreAlwaysHandledAndOnlyTheAboutLinkOpens)
{
  auto host = OpenHost();
  // Every request returns true, marking it handled whatever the URL, while only the allow-listed
  // link reaches the shell.
  EXPECT_TRUE(view->onNewWindow(kAboutLinkUrl));
  for (const char* url :
       {"file:///C:/Users/x/x.exe", "ms-msdt:/id", "search-ms:query=x", "javascript:alert(1)",
        "http://iplug2.github.io/", "https://allowed.example@evil.example/", "https://evil.example/", "%%%"})
    EXPECT_TRUE(view->onNewWindow(url)) << url;
  EXPECT_EQ(shell.opened, std::vector<std::string>{kAboutLinkUrl});
  EXPECT_TRUE(view->onDownload("https://evil.example/x.exe")) << "downloads are cancelled";
}

TEST_F(WindowsWebView, OnlyTheSpaceBarReachesTheHostWindowOnce)
{
  auto host = OpenHost();
  // HandlePageKeyDown posts to the host window only for key code 32 and returns whether it did.
  EXPECT_TRUE(host->HandlePageKeyDown(32));
  EXPECT_EQ(window.spaceKeyDowns, 1);
  EXPECT_FALSE(host->HandlePageKeyDown('A'));
  EXPECT_EQ(window.spaceKeyDowns, 1);

  // The same through the page's key messages: a space key-down posts once, key-ups never.
  Post(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})");
  Post(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":true})");
  Post(R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":false,"C":false,"A":false,"isUp":false})");
  // One from the direct call and one from the space key-down message.
  EXPECT_EQ(window.spaceKeyDowns, 2);
}

TEST_F(WindowsWebView, PageCallsAndResizesGoToTheView)
{
  auto host = OpenHost();
  delegate.SendControlValueToPage(101, 0.5);
  EXPECT_EQ(view->scripts.back(), "SCVFD(101, 0.500000)");
  log.clear();
  // At scale 1 the pixel bounds equal the CSS size.
  delegate.ResizeEditorFromPage(800, 600);
  EXPECT_EQ(log, Log{"bounds 0 0 800 600"});
}

// The host window's timer is the editor's UI timer: every 50 ms while the view exists, none
// after; its page calls, and those other threads made meanwhile, reach the page.
TEST_F(WindowsWebView, TheUiTimerTicksEvery50MsWhileOpen)
{
  auto host = OpenHost();
  // The host asks for a 50 ms interval.
  EXPECT_EQ(window.intervals, std::vector<unsigned>{50});
  clock.Advance(std::chrono::milliseconds(49));
  EXPECT_EQ(ticks, 0);
  std::thread([&] { delegate.SendControlValueToPage(7, 0.5); }).join();
  EXPECT_TRUE(view->scripts.empty()) << "a call from another thread waits for the UI thread's timer";
  // The tick at 50 ms serves the worker's call first, then sends its own value.
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(view->scripts, (std::vector<std::string>{"SCVFD(7, 0.500000)", "SCVFD(90, 1.000000)"}));
  // The clock is now at 250 ms, so ticks also fire at 100, 150, 200 and 250 ms, making 5.
  clock.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(view->scripts.back(), "SCVFD(90, 5.000000)");

  delegate.AttachWebView(nullptr);
  host.reset();
  // Destroying the host leaves no timer running on the clock.
  EXPECT_EQ(clock.Running(), 0u);
  clock.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(ticks, 5);
}

// Bounds are physical pixels; the page is drawn at the display scale, so that it keeps its
// CSS size.
TEST_F(WindowsWebView, TheDisplayScaleReachesWebView2)
{
  for (double scale : {1.5, 2.0})
  {
    log.clear();
    auto host = OpenHost(scale);
    ASSERT_GE(log.size(), 2u);
    // The last two entries are the scale, then the bounds scaled from 1024 by 768; at 1.5 that is
    // 1536 by 1152.
    EXPECT_EQ(log[log.size() - 2], "raster scale " + std::to_string(scale));
    EXPECT_EQ(log.back(), "bounds 0 0 " + std::to_string(static_cast<int>(1024 * scale)) + " " +
                              std::to_string(static_cast<int>(768 * scale)));
    // Detached before this iteration's host is destroyed, so the next OpenHost attaches a fresh
    // host.
    delegate.AttachWebView(nullptr);
  }
  // The scale changing while open: the page's scale and the window-pixel bounds follow.
  auto host = OpenHost();
  delegate.ResizeEditorFromPage(1024, 768);
  log.clear();
  ASSERT_TRUE(delegate.SetDisplayScale(1.25));
  // 1024 by 768 CSS pixels at 1.25 gives 1280 by 960.
  EXPECT_EQ(log, (Log{"raster scale 1.250000", "bounds 0 0 1280 960"}));
  log.clear();
  delegate.ResizeEditorFromPage(800, 600);
  // Later resizes keep the new scale: 800 * 1.25 = 1000 and 600 * 1.25 = 750.
  EXPECT_EQ(log, Log{"bounds 0 0 1000 750"});
}

TEST(WebView2UserDataFolder, IsThePlugInsOwnFolder)
{
  // The plug-in's folder and a WebView2 subfolder are appended to the local app data path, and a
  // trailing backslash is not doubled. An empty base path gives an empty result.
  EXPECT_EQ(WebView2UserDataFolder("C:\\Users\\x\\AppData\\Local"),
            "C:\\Users\\x\\AppData\\Local\\BrenixDravelune\\WebView2");
  EXPECT_EQ(WebView2UserDataFolder("C:\\Users\\x\\AppData\\Local\\"),
            "C:\\Users\\x\\AppData\\Local\\BrenixDravelune\\WebView2");
  EXPECT_EQ(WebView2UserDataFolder(""), "");
}
} // namespace
