/*
 * Hosts the editor page in a WebKit view reached only through the IWebKit interfaces. The
 * constructor turns on the delegate's script queue and starts a repeating timer, OpenWebView
 * builds the configuration and view with the page's user scripts, and LoadPageHtml loads the page.
 * Script calls made on the UI thread run at once, while calls from other threads wait in a
 * mutex-guarded deque until the timer's next tick. WebKit's navigation, download, new-window and
 * message events are answered through the page safety policy, and accepted messages go to the
 * delegate.
 */
#include "platform/macos/MacWebViewHost.h"

#include <cstdio>

#include "framework/PlatformWebViewArgs.h"
#include "framework/WebViewEditorDelegate.h"
#include "platform/macos/WebKitScripts.h"

MacWebViewHost::MacWebViewHost(WebViewEditorDelegate& delegate, IWebKit& webKit, PageSafetyPolicy policy,
                               const Options& options, std::function<void()> onCreated, std::function<void()> onTimer)
    : mDelegate(delegate), mWebKit(webKit), mPolicy(std::move(policy)), mOptions(options),
      mOnCreated(std::move(onCreated)), mOnTimer(std::move(onTimer)), mUiThread(std::this_thread::get_id())
{
  // WebKit drops scripts while a page loads: page calls wait until the page reports ready.
  mDelegate.SetQueueScriptsUntilReady(true);
  // StartTimer takes seconds, so the millisecond interval is divided by 1000.0; the floating
  // division keeps an interval under one second from becoming zero.
  mTimer = mWebKit.StartTimer(kUiTimerIntervalMs / 1000.0, [this] {
    ServeQueuedScripts();
    if (mOnTimer)
      mOnTimer();
  });
}

MacWebViewHost::~MacWebViewHost()
{
  // The timer stops first, so no tick serves queued scripts while the object is being torn down;
  // clearing the delegates then stops WebKit from reporting to this object.
  mTimer.reset();
  if (mWebView)
    mWebView->SetDelegates(nullptr);
}

IWebKitView* MacWebViewHost::OpenWebView(const WebViewFrame& frame)
{
  auto configuration = mWebKit.MakeConfiguration();
  if (!configuration)
    return nullptr;
  // File-URL access and the clipboard keys stay at WebKit's defaults (off): the page is an
  // HTML string and uses neither.
  IWebKitUserContentController& content = configuration->UserContentController();
  content.AddScriptMessageHandler(kWebKitMessageHandlerName);
  if (mOptions.devTools)
    configuration->SetPreferenceFlag("developerExtrasEnabled", true);
  content.AddUserScript(kWebKitSendMsgScript, UserScriptInjectionTime::AtDocumentStart, true);
  content.AddUserScript(kWebKitViewportScript, UserScriptInjectionTime::AtDocumentEnd, true);
  content.AddUserScript(kWebKitReadyScript, UserScriptInjectionTime::AtDocumentStart, true);

  auto webView = mWebKit.MakeWebView(frame, *configuration);
  if (!webView)
    return nullptr;
  if (!mOptions.opaque)
    webView->SetViewFlag("drawsBackground", false);
  webView->SetAllowsMagnification(false);
  webView->SetDelegates(this);

  // A previous view stops reporting here before it is replaced, so only the newest view's events
  // reach the host.
  if (mWebView)
    mWebView->SetDelegates(nullptr);
  mConfiguration = std::move(configuration);
  mWebView = std::move(webView);
  // The hook runs only after mWebView is set, since LoadPageHtml returns without doing anything
  // while there is no view.
  if (mOnCreated)
    mOnCreated();
  return mWebView.get();
}

void MacWebViewHost::LoadPageHtml(const std::string& html)
{
  if (!mWebView)
    return;
  mPolicy.ExpectPageLoad();
  mWebView->LoadHtmlString(html);
}

void MacWebViewHost::EvaluateJavaScript(const std::string& script)
{
  if (std::this_thread::get_id() == mUiThread)
  {
    EvaluateNow(script);
    return;
  }
  std::lock_guard<std::mutex> lock(mCrossThreadMutex);
  mCrossThreadScripts.push_back(script);
}

void MacWebViewHost::ServeQueuedScripts()
{
  std::deque<std::string> scripts;
  {
    std::lock_guard<std::mutex> lock(mCrossThreadMutex);
    // Swapping under the lock empties the shared queue in one step, and the scripts then run
    // outside the lock, so other threads can keep queueing meanwhile.
    scripts.swap(mCrossThreadScripts);
  }
  for (const auto& script : scripts)
    EvaluateNow(script);
}

void MacWebViewHost::EvaluateNow(const std::string& script)
{
  // A script that arrives while the view is loading is dropped, not kept; holding page calls until
  // JSREADY is left to the delegate's queue.
  if (mWebView && !mWebView->IsLoading())
    mWebView->EvaluateJavaScript(script);
}

void MacWebViewHost::SetBounds(int x, int y, int width, int height)
{
  if (mWebView)
    mWebView->SetFrame(
        {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)});
}

bool MacWebViewHost::DecideNavigation(const std::string& url, bool isMainFrame)
{
  return mPolicy.AllowNavigation(url, isMainFrame);
}

bool MacWebViewHost::DecideDownload(const std::string&) { return PageSafetyPolicy::AllowDownload(); }

void MacWebViewHost::DidFinishNavigation()
{
  std::puts("didFinishNavigation called - waiting for JSREADY message from JavaScript");
}

void MacWebViewHost::RequestNewWindow(const std::string& url)
{
  if (const auto link = mPolicy.ExternalLinkToOpen(url))
    mWebKit.OpenInBrowser(*link);
}

void MacWebViewHost::DidReceiveScriptMessage(const WebKitScriptMessage& message)
{
  if (message.handlerName != kWebKitMessageHandlerName || !mWebView)
    return;
  // The posting frame's document is checked against the view's current URL and main-frame flag
  // before the body reaches the delegate.
  if (!mPolicy.AcceptMessage(message.frameDocument, mWebView->Url(), message.fromMainFrame))
    return;
  mDelegate.OnPageMessage(message.bodyJson);
}
