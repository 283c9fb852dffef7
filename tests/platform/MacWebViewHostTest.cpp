/*
 * Runs MacWebViewHost against hand-written WebKit fakes that record every call into plain vectors,
 * so each test can check what the host configured, loaded and evaluated. FakeWebKit is the factory
 * the host calls. It hands out a FakeConfiguration and a FakeWebView on each open and keeps raw
 * pointers to the latest ones, while its FakeTimerClock lets tests move time forward by hand. The
 * fixture's Open builds a host, attaches it to a TestEditorDelegate and opens it, and the host's
 * created hook then loads the page. Tests play WebKit's callbacks through the event sink the host
 * installed on the view, reached as View().events.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTimerClock.h"
#include "PageCalls.h"
#include "TestEditorDelegate.h"
#include "platform/macos/MacWebViewHost.h"
#include "platform/macos/WebKitScripts.h"
#include "ui/AboutLink.h"

namespace
{
// One recorded AddUserScript call, so a test can check each script's source, injection time and
// frame scope in the order the host added them.
struct UserScript
{
  std::string source;
  UserScriptInjectionTime time;
  bool mainFrameOnly;
};

// Keeps handler names and user scripts in call order, which lets the first test compare them by
// index.
struct FakeContent : IWebKitUserContentController
{
  void AddScriptMessageHandler(const std::string& name) override { handlers.push_back(name); }
  void AddUserScript(const std::string& source, UserScriptInjectionTime time, bool mainFrameOnly) override
  {
    userScripts.push_back({source, time, mainFrameOnly});
  }
  std::vector<std::string> handlers;
  std::vector<UserScript> userScripts;
};

// Holds the content controller by value, so UserContentController returns the same object on every
// call. Only the keys of configuration and preference flags reach the shared log; the values are
// dropped.
struct FakeConfiguration : IWebKitConfiguration
{
  // The log is FakeWebKit's own vector, a fixture member that outlives every host and
  // configuration made in a test.
  explicit FakeConfiguration(std::vector<std::string>& flags) : flags(flags) {}
  IWebKitUserContentController& UserContentController() override { return content; }
  void SetConfigurationFlag(const std::string& key, bool) override { flags.push_back("configuration " + key); }
  void SetPreferenceFlag(const std::string& key, bool) override { flags.push_back("preference " + key); }
  FakeContent content;
  std::vector<std::string>& flags;
};

// The web view as WebKit would drive it: loading an HTML string asks the navigation
// delegate first and ends loading at once.
struct FakeWebView : IWebKitView
{
  explicit FakeWebView(std::vector<std::string>& flags) : flags(flags) {}
  void SetViewFlag(const std::string& key, bool) override { flags.push_back("view " + key); }
  void SetAllowsMagnification(bool allows) override { magnification = allows; }
  // The host must install its event sink before loading, or LoadHtmlString decides no navigation
  // and Url stays empty.
  void SetDelegates(IWebKitViewEvents* e) override { events = e; }
  void LoadHtmlString(const std::string& html) override
  {
    pages.push_back(html);
    // As WebKit does, the load first asks the navigation delegate, and only an allowed main-frame
    // load of kDocument makes Url report that document; a refused one leaves Url empty.
    if (events && events->DecideNavigation(kDocument, true))
      url = kDocument;
  }
  void EvaluateJavaScript(const std::string& script) override
  {
    // uiThread is taken when the view is built on the test's main thread, so an evaluation from
    // the worker thread in the timer test fails here but is still recorded.
    EXPECT_EQ(std::this_thread::get_id(), uiThread) << "WebKit is used on the UI thread only";
    scripts.push_back(script);
  }
  // Tests set loading by hand to stand for a page still loading.
  bool IsLoading() override { return loading; }
  std::string Url() override { return url; }
  void SetFrame(const WebViewFrame& f) override { frames.push_back(f); }

  // The URL every string load reports; the policy allows exactly one main-frame load of it per
  // ExpectPageLoad.
  static constexpr const char* kDocument = "about:blank";
  std::vector<std::string>& flags;
  std::thread::id uiThread = std::this_thread::get_id();
  // Starts true so the first test can see that the host switched magnification off.
  bool magnification = true;
  bool loading = false;
  IWebKitViewEvents* events = nullptr;
  std::vector<std::string> pages;
  std::vector<std::string> scripts;
  std::vector<WebViewFrame> frames;
  std::string url;
};

// A main-run-loop timer on the test's clock.
class FakeTimer : public IWebKitTimer
{
public:
  // Stands for one running timer on the clock. Destroying it stops that timer, which is how the
  // timer test sees Running() fall to zero once the host is gone.
  FakeTimer(FakeTimerClock& clock, int id) : mClock(clock), mId(id) {}
  ~FakeTimer() override { mClock.Stop(mId); }

private:
  FakeTimerClock& mClock;
  int mId;
};

struct FakeWebKit : IWebKit
{
  std::unique_ptr<IWebKitConfiguration> MakeConfiguration() override
  {
    auto configuration = std::make_unique<FakeConfiguration>(flags);
    // Ownership goes to the host while the fixture keeps a raw pointer, which is only usable while
    // that host lives.
    lastConfiguration = configuration.get();
    return configuration;
  }
  std::unique_ptr<IWebKitView> MakeWebView(const WebViewFrame& frame, IWebKitConfiguration&) override
  {
    lastFrame = frame;
    auto view = std::make_unique<FakeWebView>(flags);
    lastView = view.get();
    return view;
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
  std::unique_ptr<IWebKitTimer> StartTimer(double intervalSeconds, std::function<void()> onTick) override
  {
    intervals.push_back(intervalSeconds);
    // Rounds the interval to whole milliseconds for the clock: 0.05 s gives 0.05 * 1000 + 0.5 =
    // 50.5, truncated to 50.
    return std::make_unique<FakeTimer>(
        clock, clock.Start(static_cast<unsigned>(intervalSeconds * 1000 + 0.5), std::move(onTick)));
  }

  FakeTimerClock clock;
  std::vector<double> intervals;
  std::vector<std::string> flags;
  FakeConfiguration* lastConfiguration = nullptr;
  FakeWebView* lastView = nullptr;
  WebViewFrame lastFrame;
  std::vector<std::string> opened;
};

class MacWebView : public ::testing::Test
{
protected:
  // Opens the editor: the created hook loads the page, as the plug-in's callback does.
  std::unique_ptr<MacWebViewHost> Open()
  {
    // The first hook runs once the view exists and loads the page through the delegate, and the
    // second is the UI timer's tick. Both capture this, so each host must be gone before the
    // fixture is.
    auto host = std::make_unique<MacWebViewHost>(
        delegate, webKit, PageSafetyPolicy({kAboutLinkUrl}), MacWebViewHost::Options{},
        [this] {
          // The load is skipped when the delegate has no web view attached.
          if (delegate.GetWebView())
            delegate.GetWebView()->LoadPageHtml("<html>page</html>");
        },
        [this] {
          // What the VST3 view's timer does: the calls other threads made, then the idle tick.
          delegate.ServeCrossThreadPageCalls();
          // Each tick sends parameter 90 with the running tick count, so the last script tells how
          // many ticks ran: the first tick sends SCVFD(90, 1.000000).
          delegate.SendControlValueToPage(90, ++ticks);
        });
    // Attached before OpenWebView because the created hook reaches the host through the delegate;
    // attached afterwards, the page would not load.
    delegate.AttachWebView(host.get());
    // The 1024-pixel width is what the first test reads back from lastFrame.
    EXPECT_TRUE(host->OpenWebView({0, 0, 1024, 768}));
    return host;
  }
  void TearDown() override { delegate.AttachWebView(nullptr); }

  // Usable only after Open. It is the view of the latest open, so a reopen switches tests to the
  // new view.
  FakeWebView& View() { return *webKit.lastView; }
  void Post(const std::string& json, bool mainFrame = true, const std::string& document = FakeWebView::kDocument,
            const std::string& handler = kWebKitMessageHandlerName)
  {
    // Plays WebKit delivering a script message. The defaults make it come from the main frame of
    // the loaded document to the host's handler, and each argument lets a test break one of these.
    View().events->DidReceiveScriptMessage({handler, json, mainFrame, document});
  }

  TestEditorDelegate delegate;
  FakeWebKit webKit;
  int ticks = 0;
};

// One open must register a single message handler and three main-frame-only user scripts in a
// fixed order. It must also set no WebKit flags, turn magnification off, install the host's event
// sink and load the page once.
TEST_F(MacWebView, OpenWebViewConfiguresWebKitAndLoadsThePage)
{
  auto host = Open();
  const FakeContent& content = webKit.lastConfiguration->content;
  EXPECT_EQ(content.handlers, std::vector<std::string>{"callback"});
  // Asserted so the indexing below never reads past the recorded scripts.
  ASSERT_EQ(content.userScripts.size(), 3u);
  EXPECT_EQ(content.userScripts[0].source,
            "function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }");
  EXPECT_EQ(content.userScripts[0].time, UserScriptInjectionTime::AtDocumentStart);
  EXPECT_EQ(content.userScripts[1].time, UserScriptInjectionTime::AtDocumentEnd);
  EXPECT_NE(content.userScripts[1].source.find("width=device-width, initial-scale=1.0, maximum-scale=1.0, "
                                               "user-scalable=no, shrink-to-fit=YES"),
            std::string::npos);
  EXPECT_EQ(content.userScripts[2].time, UserScriptInjectionTime::AtDocumentStart);
  EXPECT_NE(content.userScripts[2].source.find("setTimeout"), std::string::npos);
  EXPECT_NE(content.userScripts[2].source.find("IPlugSendMsg({'msg': 'JSREADY'})"), std::string::npos);
  for (const auto& script : content.userScripts)
    EXPECT_TRUE(script.mainFrameOnly);

  // File-URL access, pasting and clipboard access stay off; nothing else is switched either.
  EXPECT_EQ(webKit.flags, std::vector<std::string>{});
  EXPECT_FALSE(View().magnification);
  EXPECT_EQ(View().events, &host->Events());
  EXPECT_EQ(webKit.lastFrame.width, 1024);
  EXPECT_EQ(View().pages, std::vector<std::string>{"<html>page</html>"});
}

// Calls made before the page's first JSREADY are queued. The report flushes the parameter list,
// then the queued values in order, then what the delegate sends when the editor opens.
TEST_F(MacWebView, PageCallsWaitForTheFirstReadyReport)
{
  auto host = Open();
  delegate.SendControlValueToPage(1, 0.1);
  delegate.SendControlValueToPage(2, 0.2);
  EXPECT_TRUE(View().scripts.empty());

  Post(R"({"msg":"JSREADY"})");
  ASSERT_EQ(View().scripts.size(), 4u);
  EXPECT_EQ(SamfdText(View().scripts[0], -1), R"({"id":"params","params":[]})");
  EXPECT_EQ(View().scripts[1], "SCVFD(1, 0.100000)");
  EXPECT_EQ(View().scripts[2], "SCVFD(2, 0.200000)");
  // The 1 is the delegate's opened counter after its first opening.
  EXPECT_EQ(View().scripts[3], "SCVFD(999, 1.000000)") << "the values follow the queued calls";

  delegate.SendControlValueToPage(3, 0.3);
  EXPECT_EQ(View().scripts.back(), "SCVFD(3, 0.300000)") << "after the first ready report calls run at once";

  // Reopened: the new page loads, and calls wait for its own ready report (none is lost to
  // the loading page, none of the old page's comes along).
  delegate.AttachWebView(nullptr);
  // Detaching first keeps the delegate from holding the host that is being destroyed.
  host.reset();
  host = Open();
  // The new view is loading and has sent no ready report yet, so the call is queued.
  View().loading = true;
  delegate.SendControlValueToPage(4, 0.4);
  EXPECT_TRUE(View().scripts.empty());
  View().loading = false;
  Post(R"({"msg":"JSREADY"})");
  // The three scripts are the parameter list, the queued call and the opening value. The value is
  // 2 because the delegate's opened counter carries over from the first open.
  ASSERT_EQ(View().scripts.size(), 3u);
  EXPECT_EQ(View().scripts[1], "SCVFD(4, 0.400000)");
  EXPECT_EQ(View().scripts[2], "SCVFD(999, 2.000000)");
}

// A finished navigation only logs; the ready sequence waits for JSREADY, so contentLoaded stays 0.
TEST_F(MacWebView, AFinishedNavigationOnlyWritesItsLine)
{
  auto host = Open();
  testing::internal::CaptureStdout();
  View().events->DidFinishNavigation();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "didFinishNavigation called - waiting for JSREADY message from JavaScript\n");
  EXPECT_EQ(delegate.contentLoaded, 0);
}

TEST_F(MacWebView, MessagesOnlyFromTheMainFrameOfTheLoadedDocument)
{
  auto host = Open();
  // Each of these three posts breaks one condition: a sub-frame sender, another document and
  // another handler name. None of them counts as a ready report.
  Post(R"({"msg":"JSREADY"})", false);
  Post(R"({"msg":"JSREADY"})", true, "https://evil.example/");
  Post(R"({"msg":"JSREADY"})", true, FakeWebView::kDocument, "other");
  EXPECT_EQ(delegate.contentLoaded, 0);
  // A message meeting all three conditions is dispatched even before any ready report.
  Post(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})");
  EXPECT_EQ(delegate.setFromPage, (std::vector<std::pair<int, double>>{{0, 0.75}}));
}

TEST_F(MacWebView, NavigationNewWindowsAndDownloadsFollowThePolicy)
{
  auto host = Open();
  IWebKitViewEvents& events = *View().events;
  // Once the page has loaded, even the allow-listed link and about:blank in a sub-frame are
  // refused as navigations inside the view. A new-window request is the only way a link leaves,
  // and only the allow-listed one reaches the browser.
  EXPECT_FALSE(events.DecideNavigation(kAboutLinkUrl, true));
  EXPECT_FALSE(events.DecideNavigation("file:///etc/passwd", true));
  EXPECT_FALSE(events.DecideNavigation("about:blank", false));
  EXPECT_FALSE(events.DecideDownload("https://evil.example/x.dmg"));
  events.RequestNewWindow("https://evil.example/");
  events.RequestNewWindow("javascript:alert(1)");
  events.RequestNewWindow(kAboutLinkUrl);
  EXPECT_EQ(webKit.opened, std::vector<std::string>{kAboutLinkUrl});
}

// A main-run-loop timer is the editor's UI timer: every 50 ms while the view exists, none
// after; its page calls, and those other threads made meanwhile, reach the page in order.
TEST_F(MacWebView, TheUiTimerTicksEvery50MsWhileOpenAndServesOtherThreads)
{
  auto host = Open();
  // One timer of 0.05 s is started per open.
  EXPECT_EQ(webKit.intervals, std::vector<double>{0.05});
  Post(R"({"msg":"JSREADY"})");
  const auto before = View().scripts.size();
  // The worker uses both the delegate's cross-thread queue and the host's own queue, and neither
  // evaluates anything on this thread.
  std::thread other([&] {
    delegate.SendControlValueToPage(7, 0.7);
    host->EvaluateJavaScript("SCVFD(8, 0.800000)"); // the view's own queue, for callers beside the delegate
  });
  other.join();
  EXPECT_EQ(View().scripts.size(), before) << "not evaluated off the UI thread";
  webKit.clock.Advance(std::chrono::milliseconds(50));
  EXPECT_EQ(ticks, 1);
  // The first tick evaluates the host's queue (8), then the tick hook serves the delegate's
  // cross-thread calls (7), then sends its own value.
  EXPECT_EQ(std::vector<std::string>(View().scripts.begin() + static_cast<long>(before), View().scripts.end()),
            (std::vector<std::string>{"SCVFD(8, 0.800000)", "SCVFD(7, 0.700000)", "SCVFD(90, 1.000000)"}));
  // The clock is now at 199 ms, so ticks at 100 and 150 ms also fire, making 3; the one at 200 ms
  // does not.
  webKit.clock.Advance(std::chrono::milliseconds(149));
  EXPECT_EQ(ticks, 3);

  delegate.AttachWebView(nullptr);
  host.reset();
  // The host's timer went with it, so advancing the clock afterwards adds no tick.
  EXPECT_EQ(webKit.clock.Running(), 0u);
  webKit.clock.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(ticks, 3);
}

// macOS windows measure in points and AppKit draws them at the screen's backing scale: the
// page's CSS pixels are points, so the frame follows the editor's CSS size whatever content
// scale a host gives.
TEST_F(MacWebView, FramesAreInPointsWhateverTheContentScale)
{
  auto host = Open();
  // A page resize sets the frame to the CSS size in points, here 800 by 600.
  delegate.ResizeEditorFromPage(800, 600);
  ASSERT_FALSE(View().frames.empty());
  EXPECT_EQ(View().frames.back().width, 800);
  EXPECT_EQ(View().frames.back().height, 600);
  host->SetContentScale(2.0);
  EXPECT_EQ(View().frames.size(), 1u) << "the scale changes nothing here";
}
} // namespace
