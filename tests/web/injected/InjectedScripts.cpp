// Test-only: prints, as one JSON object on standard output, the scripts that the Windows
// (WebView2) and macOS (WebKit) web views put into the page, in the order each injects them.
// The texts come from running the real hosts against recording fakes, so the page tests run
// exactly what the platforms inject:
//
//   {"windows": [{"source": "...", "injection": "documentCreated"}, ...],
//    "macos":   [{"source": "...", "injection": "documentStart" | "documentEnd", "mainFrameOnly": true}, ...]}
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "TestEditorDelegate.h"
#include "platform/macos/MacWebViewHost.h"
#include "platform/windows/WindowsWebViewHost.h"

namespace
{
// WebView2: the view records its document-creation scripts; everything else does nothing.
struct RecordingView : IWebView2View
{
  // Gives the host no settings object to adjust; only the scripts it adds are of interest here.
  IWebView2Settings* Settings() override { return nullptr; }
  void AddScriptToExecuteOnDocumentCreated(const std::string& script) override
  {
    // Each call appends one entry tagged documentCreated, so the array keeps the order in which
    // the host adds its scripts.
    scripts.push_back({{"source", script}, {"injection", "documentCreated"}});
  }
  // Handler registrations are dropped, so no message or navigation event ever reaches the host
  // while it is being recorded.
  void AddWebMessageReceivedHandler(std::function<void(const WebView2Message&)>) override {}
  void AddNavigationStartingHandler(std::function<bool(const std::string&)>) override {}
  void AddNavigationCompletedHandler(std::function<void(bool)>) override {}
  void AddNewWindowRequestedHandler(std::function<bool(const std::string&)>) override {}
  // Reports the download handler as registered, as a real view would.
  bool AddDownloadStartingHandler(std::function<bool(const std::string&)>) override { return true; }
  void NavigateToString(const std::string&) override {}
  void ExecuteScript(const std::string&) override {}
  std::string Source() override { return "about:blank"; }

  // Starts as an empty JSON array, so a host that adds no scripts still prints [] rather than
  // null.
  nlohmann::json scripts = nlohmann::json::array();
};

struct Controller : IWebView2Controller
{
  // Hands out the same recording view on every call, so all scripts land in the one array that
  // WindowsScripts reads afterwards.
  std::shared_ptr<IWebView2View> CoreWebView2() override { return view; }
  void SetVisible(bool) override {}
  void SetBounds(const WebViewRect&) override {}
  void SetTransparentDefaultBackground() override {}
  void SetRasterizationScale(double) override {}

  // Shared ownership lets WindowsScripts keep reading the recording through the controller after
  // the host has taken its own pointer.
  std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
};

struct NoWindow : IHostWindow
{
  // Window and shell stubs exist only to satisfy the host's constructor; their calls do nothing
  // and OpenUrl reports failure.
  void PostSpaceKeyDown() override {}
  void StartTimer(unsigned, std::function<void()>) override {}
  void StopTimer() override {}
};

struct NoShell : IShell
{
  bool OpenUrl(const std::string&) override { return false; }
};

// WebKit: the user content controller records its user scripts.
struct RecordingContent : IWebKitUserContentController
{
  void AddScriptMessageHandler(const std::string&) override {}
  void AddUserScript(const std::string& source, UserScriptInjectionTime time, bool mainFrameOnly) override
  {
    // Any injection time other than AtDocumentStart is written as documentEnd; mainFrameOnly is
    // kept exactly as the host passed it.
    scripts.push_back(
        {{"source", source},
         {"injection", time == UserScriptInjectionTime::AtDocumentStart ? "documentStart" : "documentEnd"},
         {"mainFrameOnly", mainFrameOnly}});
  }

  nlohmann::json scripts = nlohmann::json::array();
};

struct Configuration : IWebKitConfiguration
{
  // Keeps a reference to the WebKit stub's one recorder, so the stub must outlive every
  // configuration it makes.
  explicit Configuration(RecordingContent& content) : content(content) {}
  IWebKitUserContentController& UserContentController() override { return content; }
  void SetConfigurationFlag(const std::string&, bool) override {}
  void SetPreferenceFlag(const std::string&, bool) override {}

  RecordingContent& content;
};

struct WebView : IWebKitView
{
  void SetViewFlag(const std::string&, bool) override {}
  void SetAllowsMagnification(bool) override {}
  void SetDelegates(IWebKitViewEvents*) override {}
  void LoadHtmlString(const std::string&) override {}
  void EvaluateJavaScript(const std::string&) override {}
  bool IsLoading() override { return false; }
  std::string Url() override { return "about:blank"; }
  void SetFrame(const WebViewFrame&) override {}
};

struct WebKit : IWebKit
{
  std::unique_ptr<IWebKitConfiguration> MakeConfiguration() override
  {
    // Every configuration points at this object's recorder, so scripts from all of them end up in
    // the same list.
    return std::make_unique<Configuration>(content);
  }
  std::unique_ptr<IWebKitView> MakeWebView(const WebViewFrame&, IWebKitConfiguration&) override
  {
    // The configuration passed in is ignored; scripts are read from the content recorder, not from
    // the view.
    return std::make_unique<WebView>();
  }
  void OpenInBrowser(const std::string&) override {}
  std::unique_ptr<IWebKitTimer> StartTimer(double, std::function<void()>) override
  {
    // Returns a bare timer whose callback is never run.
    return std::make_unique<IWebKitTimer>();
  }

  RecordingContent content;
};

nlohmann::json WindowsScripts()
{
  TestEditorDelegate delegate;
  NoWindow window;
  NoShell shell;
  // Builds the Windows host with an empty page policy, default options and no extra object.
  WindowsWebViewHost host(delegate, window, shell, PageSafetyPolicy({}), WindowsWebViewHost::Options{}, nullptr);
  auto controller = std::make_shared<Controller>();
  // Delivering the controller with a success status is the step that makes the host add its
  // scripts.
  host.OnControllerCreated(WindowsWebViewHost::kOk, controller);
  return controller->view->scripts;
}

nlohmann::json MacScripts()
{
  TestEditorDelegate delegate;
  WebKit webKit;
  MacWebViewHost host(delegate, webKit, PageSafetyPolicy({}), MacWebViewHost::Options{}, nullptr);
  // Opening a 1024 by 768 view is what makes the host create its configuration and add its user
  // scripts.
  host.OpenWebView({0, 0, 1024, 768});
  return webKit.content.scripts;
}
} // namespace

int main()
{
  // Prints one compact JSON line with the two recorded arrays under "windows" and "macos".
  std::cout << nlohmann::json{{"windows", WindowsScripts()}, {"macos", MacScripts()}}.dump() << '\n';
  return 0;
}
