/*
 * Adapts WebView2 to the editor's platform web view. Construction starts the host window's UI
 * timer and destruction stops it. OnControllerCreated keeps the controller and view, configures
 * them, injects the document scripts, registers policy-checked handlers and then runs the created
 * hook. Until a view exists, page loads and scripts are dropped, while bounds and scale are stored
 * in mOptions for later.
 */
#include "platform/windows/WindowsWebViewHost.h"

#include "framework/DisplayScale.h"
#include "framework/PlatformWebViewArgs.h"
#include "framework/WebViewEditorDelegate.h"
#include "platform/windows/WebView2Scripts.h"

namespace
{
constexpr int kSpaceKeyCode = 32;
// The JSON form of the string that an old key listener posted for every key; never a page message.
constexpr const char* kKeyPressString = "\"kp32\"";
} // namespace

WindowsWebViewHost::WindowsWebViewHost(WebViewEditorDelegate& delegate, IHostWindow& hostWindow, IShell& shell,
                                       PageSafetyPolicy policy, const Options& options, std::function<void()> onCreated,
                                       std::function<void()> onTimer)
    : mDelegate(delegate), mHostWindow(hostWindow), mShell(shell), mPolicy(std::move(policy)), mOptions(options),
      mOnCreated(std::move(onCreated)), mOnTimer(std::move(onTimer))
{
  // The lambda captures this, which stays valid because the destructor stops the timer and no tick
  // runs after that.
  mHostWindow.StartTimer(kUiTimerIntervalMs, [this] {
    if (mOnTimer)
      mOnTimer();
  });
}

WindowsWebViewHost::~WindowsWebViewHost() { mHostWindow.StopTimer(); }

int32_t WindowsWebViewHost::OnControllerCreated(int32_t, std::shared_ptr<IWebView2Controller> controller)
{
  // A null controller leaves any earlier controller and view in place; with still no view nothing
  // is configured and the created hook never runs, yet success is returned.
  if (controller)
  {
    mController = std::move(controller);
    mView = mController->CoreWebView2();
  }
  if (!mView)
    return kOk;

  mController->SetVisible(true);
  if (IWebView2Settings* settings = mView->Settings())
  {
    settings->SetScriptEnabled(true);
    settings->SetDefaultScriptDialogsEnabled(true);
    settings->SetWebMessageEnabled(true);
    settings->SetDefaultContextMenusEnabled(mOptions.devTools);
    settings->SetDevToolsEnabled(mOptions.devTools);
  }
  for (const char* script : kWebView2DocumentScripts)
    mView->AddScriptToExecuteOnDocumentCreated(script);
  RegisterHandlers();
  if (!mOptions.opaque)
    mController->SetTransparentDefaultBackground();
  // Scale and bounds come from mOptions, which SetContentScale and SetBounds update even before a
  // controller exists, so earlier calls are applied here.
  mController->SetRasterizationScale(mOptions.scale);
  mController->SetBounds(mOptions.bounds);
  // The hook runs last, so a page it loads meets the scripts and handlers already in place.
  if (mOnCreated)
    mOnCreated();
  return kOk;
}

void WindowsWebViewHost::RegisterHandlers()
{
  mView->AddWebMessageReceivedHandler([this](const WebView2Message& message) { OnWebMessageReceived(message); });
  mView->AddNavigationStartingHandler([this](const std::string& uri) { return mPolicy.AllowNavigation(uri, true); });
  mView->AddNavigationCompletedHandler([this](bool success) {
    if (success)
      mDelegate.OnWebContentLoaded();
  });
  // Links the policy returns open in the default browser; the request counts as handled even when
  // OpenUrl fails.
  mView->AddNewWindowRequestedHandler([this](const std::string& uri) {
    if (const auto link = mPolicy.ExternalLinkToOpen(uri))
      mShell.OpenUrl(*link);
    return true; // never a window of WebView2's own
  });
  mView->AddDownloadStartingHandler([](const std::string&) { return !PageSafetyPolicy::AllowDownload(); });
}

int32_t WindowsWebViewHost::OnWebMessageReceived(const WebView2Message& message)
{
  // The sender is checked against the current document's URI; without a view every message is
  // dropped.
  if (!mView || !mPolicy.AcceptMessage(message.source, mView->Source(), true))
    return kOk;
  // A message whose JSON equals kKeyPressString is dropped before the delegate sees it.
  if (message.json == kKeyPressString)
    return kOk;
  mDelegate.OnPageMessage(message.json);
  return kOk;
}

void WindowsWebViewHost::LoadPageHtml(const std::string& html)
{
  if (!mView)
    return;
  mPolicy.ExpectPageLoad();
  mView->NavigateToString(html);
}

void WindowsWebViewHost::EvaluateJavaScript(const std::string& script)
{
  if (mView)
    mView->ExecuteScript(script);
}

void WindowsWebViewHost::SetBounds(int x, int y, int width, int height)
{
  // Width and height become right and bottom edges: x 10, y 20, width 300, height 200 gives {10,
  // 20, 310, 220}.
  mOptions.bounds = {x, y, x + width, y + height};
  if (mController)
    mController->SetBounds(mOptions.bounds);
}

void WindowsWebViewHost::SetContentScale(double scale)
{
  const auto bounded = BoundedDisplayScale(scale);
  if (!bounded)
    return;
  mOptions.scale = *bounded;
  if (mController)
    mController->SetRasterizationScale(mOptions.scale);
}

bool WindowsWebViewHost::HandlePageKeyDown(int keyCode)
{
  if (keyCode != kSpaceKeyCode)
    return false;
  mHostWindow.PostSpaceKeyDown();
  return true;
}
