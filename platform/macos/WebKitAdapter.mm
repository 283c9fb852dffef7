// macOS only (see CMakeLists.txt): the WebKit side of the interfaces that MacWebViewHost uses.

#include "platform/macos/WebKitAdapter.h"

#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include "platform/macos/MacWebViewHost.h"
#include "ui/AboutLink.h"

namespace
{
NSString* ToNSString(const std::string& text) { return [NSString stringWithUTF8String:text.c_str()]; }
std::string ToString(NSString* text) { return text ? std::string([text UTF8String]) : std::string(); }
} // namespace

// WKNavigationDelegate, WKUIDelegate and WKScriptMessageHandler in one object, forwarding to
// the host's events. The events pointer is cleared before the host goes away.
@interface DraveluneWebViewEvents : NSObject <WKNavigationDelegate, WKUIDelegate, WKScriptMessageHandler>
@property(nonatomic, assign) IWebKitViewEvents* events;
@end

@implementation DraveluneWebViewEvents
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler
{
  bool allow = false;
  if (self.events && action.targetFrame)
  {
    if (@available(macOS 11.3, *))
    {
      if (action.shouldPerformDownload)
      {
        decisionHandler(self.events->DecideDownload(ToString(action.request.URL.absoluteString))
                            ? WKNavigationActionPolicyAllow
                            : WKNavigationActionPolicyCancel);
        return;
      }
    }
    allow = self.events->DecideNavigation(ToString(action.request.URL.absoluteString), action.targetFrame.isMainFrame);
  }
  decisionHandler(allow ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)response
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler
{
  // A response the view cannot show would become a download.
  const bool allow = response.canShowMIMEType ||
                     (self.events && self.events->DecideDownload(ToString(response.response.URL.absoluteString)));
  decisionHandler(allow ? WKNavigationResponsePolicyAllow : WKNavigationResponsePolicyCancel);
}

- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation
{
  if (self.events)
    self.events->DidFinishNavigation();
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)features
{
  if (self.events)
    self.events->RequestNewWindow(ToString(action.request.URL.absoluteString));
  return nil;
}

- (void)userContentController:(WKUserContentController*)controller didReceiveScriptMessage:(WKScriptMessage*)message
{
  if (!self.events)
    return;
  NSData* json = [NSJSONSerialization dataWithJSONObject:message.body options:NSJSONWritingFragmentsAllowed error:nil];
  if (!json)
    return;
  WebKitScriptMessage received;
  received.handlerName = ToString(message.name);
  received.bodyJson = std::string(static_cast<const char*>(json.bytes), json.length);
  received.fromMainFrame = message.frameInfo.isMainFrame;
  received.frameDocument = ToString(message.frameInfo.request.URL.absoluteString);
  self.events->DidReceiveScriptMessage(received);
}
@end

namespace
{
class UserContent final : public IWebKitUserContentController
{
public:
  UserContent(WKUserContentController* controller, DraveluneWebViewEvents* events)
      : mController(controller), mEvents(events)
  {}
  void AddScriptMessageHandler(const std::string& name) override
  {
    [mController addScriptMessageHandler:mEvents name:ToNSString(name)];
  }
  void AddUserScript(const std::string& source, UserScriptInjectionTime time, bool forMainFrameOnly) override
  {
    WKUserScript* script = [[WKUserScript alloc]
          initWithSource:ToNSString(source)
           injectionTime:time == UserScriptInjectionTime::AtDocumentStart ? WKUserScriptInjectionTimeAtDocumentStart
                                                                          : WKUserScriptInjectionTimeAtDocumentEnd
        forMainFrameOnly:forMainFrameOnly];
    [mController addUserScript:script];
  }

private:
  WKUserContentController* mController;
  DraveluneWebViewEvents* mEvents;
};

class Configuration final : public IWebKitConfiguration
{
public:
  explicit Configuration(DraveluneWebViewEvents* events)
      : mConfiguration([[WKWebViewConfiguration alloc] init]),
        mContentController([[WKUserContentController alloc] init]), mContent(mContentController, events)
  {
    mConfiguration.userContentController = mContentController;
  }
  ~Configuration() override { [mContentController removeScriptMessageHandlerForName:@"callback"]; }
  IWebKitUserContentController& UserContentController() override { return mContent; }
  void SetConfigurationFlag(const std::string& key, bool value) override
  {
    [mConfiguration setValue:@(value) forKey:ToNSString(key)];
  }
  void SetPreferenceFlag(const std::string& key, bool value) override
  {
    [mConfiguration.preferences setValue:@(value) forKey:ToNSString(key)];
  }
  WKWebViewConfiguration* Get() const { return mConfiguration; }

private:
  WKWebViewConfiguration* mConfiguration;
  WKUserContentController* mContentController;
  UserContent mContent;
};

class WebView final : public IWebKitView
{
public:
  WebView(WKWebView* view, DraveluneWebViewEvents* events) : mView(view), mEvents(events) {}
  ~WebView() override
  {
    mEvents.events = nullptr;
    mView.navigationDelegate = nil;
    mView.UIDelegate = nil;
    [mView removeFromSuperview];
  }
  void SetViewFlag(const std::string& key, bool value) override { [mView setValue:@(value) forKey:ToNSString(key)]; }
  void SetAllowsMagnification(bool allows) override { mView.allowsMagnification = allows; }
  void SetDelegates(IWebKitViewEvents* events) override
  {
    mEvents.events = events;
    mView.navigationDelegate = events ? mEvents : nil;
    mView.UIDelegate = events ? mEvents : nil;
  }
  void LoadHtmlString(const std::string& html) override { [mView loadHTMLString:ToNSString(html) baseURL:nil]; }
  void EvaluateJavaScript(const std::string& script) override
  {
    [mView evaluateJavaScript:ToNSString(script) completionHandler:nil];
  }
  bool IsLoading() override { return mView.isLoading; }
  std::string Url() override { return ToString(mView.URL.absoluteString); }
  void SetFrame(const WebViewFrame& frame) override
  {
    mView.frame = NSMakeRect(frame.x, frame.y, frame.width, frame.height);
  }
  WKWebView* Get() const { return mView; }

private:
  WKWebView* mView;
  DraveluneWebViewEvents* mEvents;
};

// An NSTimer on the main run loop in the common modes, so that it also fires while a menu or
// a drag tracks the mouse. Invalidated (on the main thread, where it was added) when destroyed.
class MainRunLoopTimer final : public IWebKitTimer
{
public:
  MainRunLoopTimer(double intervalSeconds, std::function<void()> onTick)
  {
    // The block keeps its own copy of the callback.
    auto tick = std::make_shared<std::function<void()>>(std::move(onTick));
    mTimer = [NSTimer timerWithTimeInterval:intervalSeconds
                                    repeats:YES
                                      block:^(NSTimer*) {
                                        (*tick)();
                                      }];
    [[NSRunLoop mainRunLoop] addTimer:mTimer forMode:NSRunLoopCommonModes];
  }
  ~MainRunLoopTimer() override { [mTimer invalidate]; }

private:
  NSTimer* mTimer = nil;
};

class WebKit final : public IWebKit
{
public:
  std::unique_ptr<IWebKitConfiguration> MakeConfiguration() override
  {
    return std::make_unique<Configuration>(mEvents);
  }
  std::unique_ptr<IWebKitView> MakeWebView(const WebViewFrame& frame, IWebKitConfiguration& configuration) override
  {
    WKWebView* view =
        [[WKWebView alloc] initWithFrame:NSMakeRect(frame.x, frame.y, frame.width, frame.height)
                           configuration:static_cast<Configuration&>(configuration).Get()];
    return view ? std::make_unique<WebView>(view, mEvents) : nullptr;
  }
  void OpenInBrowser(const std::string& url) override
  {
    if (NSURL* address = [NSURL URLWithString:ToNSString(url)])
      [[NSWorkspace sharedWorkspace] openURL:address];
  }
  std::unique_ptr<IWebKitTimer> StartTimer(double intervalSeconds, std::function<void()> onTick) override
  {
    return std::make_unique<MainRunLoopTimer>(intervalSeconds, std::move(onTick));
  }

private:
  DraveluneWebViewEvents* mEvents = [[DraveluneWebViewEvents alloc] init];
};

// One editor opening: WebKit and the host logic, whose timer runs the editor's UI timer.
// Sizes are points: the editor's CSS size is its size in points whatever the content scale.
class WebKitEditorView final : public IPlatformWebView
{
public:
  explicit WebKitEditorView(const PlatformWebViewArgs& options)
      : mParent((__bridge NSView*)options.parent), mHost(*options.delegate, mWebKit, PageSafetyPolicy({kAboutLinkUrl}),
                                                         MacWebViewHost::Options{}, options.onCreated, options.onTimer),
        mSize{0, 0, static_cast<double>(options.width), static_cast<double>(options.height)}
  {}

  bool Open()
  {
    IWebKitView* view = mHost.OpenWebView(mSize);
    if (!view)
      return false;
    [mParent addSubview:static_cast<WebView*>(view)->Get()];
    return true;
  }

  void LoadPageHtml(const std::string& html) override { mHost.LoadPageHtml(html); }
  void EvaluateJavaScript(const std::string& script) override { mHost.EvaluateJavaScript(script); }
  void SetBounds(int x, int y, int width, int height) override { mHost.SetBounds(x, y, width, height); }

private:
  NSView* mParent;
  WebKit mWebKit;
  MacWebViewHost mHost;
  WebViewFrame mSize;
};
} // namespace

std::unique_ptr<IPlatformWebView> OpenWebKitEditorView(const PlatformWebViewArgs& args)
{
  if (!args.parent || !args.delegate)
    return nullptr;
  auto view = std::make_unique<WebKitEditorView>(args);
  if (!view->Open())
    return nullptr;
  return view;
}
