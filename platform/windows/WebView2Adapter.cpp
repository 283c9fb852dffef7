// Windows only, with the WebView2 SDK (see CMakeLists.txt): the WebView2 and Windows sides of
// the interfaces that WindowsWebViewHost uses.

#include "platform/windows/WebView2Adapter.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <wrl.h>

#include <WebView2.h>

#include "framework/DisplayScale.h"
#include "platform/windows/WebView2UserDataFolder.h"
#include "platform/windows/WindowsWebViewHost.h"
#include "ui/AboutLink.h"

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

namespace
{
// A first call measures the length and a second converts into a buffer of exactly that many wide
// characters. Because the input length is given, no terminator is counted or written.
std::wstring Utf8ToWide(const std::string& text)
{
  if (text.empty())
    return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Passing -1 as the length makes the count include the terminating NUL, so the buffer holds it and
// is then cut back by one. A failed measurement of 0 leaves an empty string.
std::string WideToUtf8(const wchar_t* text)
{
  if (!text || !*text)
    return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
  return utf8;
}

// A WebView2 string, freed with CoTaskMemFree.
struct CoTaskString
{
  // Filled by a getter through this out-parameter. CoTaskMemFree accepts null, so a getter that
  // failed leaves nothing to free.
  LPWSTR text = nullptr;
  ~CoTaskString() { CoTaskMemFree(text); }
  std::string Utf8() const { return WideToUtf8(text); }
};

// Gives the local application-data folder as UTF-8, or empty when SHGetFolderPathW fails; Start
// hands the result to WebView2UserDataFolder.
std::string LocalAppDataFolder()
{
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return {};
  return WideToUtf8(folder);
}

// Forwards each setter straight to the WebView2 settings object and ignores the returned HRESULT.
class Settings final : public IWebView2Settings
{
public:
  explicit Settings(ComPtr<ICoreWebView2Settings> settings) : mSettings(std::move(settings)) {}
  void SetScriptEnabled(bool on) override { mSettings->put_IsScriptEnabled(on); }
  void SetDefaultScriptDialogsEnabled(bool on) override { mSettings->put_AreDefaultScriptDialogsEnabled(on); }
  void SetWebMessageEnabled(bool on) override { mSettings->put_IsWebMessageEnabled(on); }
  void SetDefaultContextMenusEnabled(bool on) override { mSettings->put_AreDefaultContextMenusEnabled(on); }
  void SetDevToolsEnabled(bool on) override { mSettings->put_AreDevToolsEnabled(on); }

private:
  ComPtr<ICoreWebView2Settings> mSettings;
};

class View final : public IWebView2View
{
public:
  // mSettings stays null when get_Settings fails, so Settings() may return null and callers must
  // check it.
  explicit View(ComPtr<ICoreWebView2> view) : mView(std::move(view))
  {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(mView->get_Settings(&settings)) && settings)
      mSettings = std::make_unique<Settings>(settings);
  }
  // Each handler is removed by the token its Add call stored. The download token is removed only
  // when mView4 exists, and only AddDownloadStartingHandler obtains it.
  ~View() override
  {
    mView->remove_WebMessageReceived(mMessageToken);
    mView->remove_NavigationStarting(mNavigationStartingToken);
    mView->remove_NavigationCompleted(mNavigationCompletedToken);
    mView->remove_NewWindowRequested(mNewWindowToken);
    if (mView4)
      mView4->remove_DownloadStarting(mDownloadToken);
  }

  IWebView2Settings* Settings() override { return mSettings.get(); }

  void AddScriptToExecuteOnDocumentCreated(const std::string& script) override
  {
    mView->AddScriptToExecuteOnDocumentCreated(Utf8ToWide(script).c_str(), nullptr);
  }

  void AddWebMessageReceivedHandler(std::function<void(const WebView2Message&)> handler) override
  {
    // The handler is copied into the callback. A message whose JSON or source cannot be read is
    // dropped, and the callback returns S_OK either way.
    mView->add_WebMessageReceived(
        Callback<ICoreWebView2WebMessageReceivedEventHandler>([handler](ICoreWebView2*,
                                                                        ICoreWebView2WebMessageReceivedEventArgs* args)
                                                                  -> HRESULT {
          CoTaskString json, source;
          if (FAILED(args->get_WebMessageAsJson(&json.text)) || FAILED(args->get_Source(&source.text)))
            return S_OK;
          handler({json.Utf8(), source.Utf8()});
          return S_OK;
        }).Get(),
        &mMessageToken);
  }

  void AddNavigationStartingHandler(std::function<bool(const std::string&)> handler) override
  {
    mView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>([handler](ICoreWebView2*,
                                                                        ICoreWebView2NavigationStartingEventArgs* args)
                                                                  -> HRESULT {
          // If get_Uri fails, uri stays null and the handler sees an empty string. A false answer
          // cancels the navigation; a true one leaves it untouched.
          CoTaskString uri;
          args->get_Uri(&uri.text);
          if (!handler(uri.Utf8()))
            args->put_Cancel(TRUE);
          return S_OK;
        }).Get(),
        &mNavigationStartingToken);
  }

  void AddNavigationCompletedHandler(std::function<void(bool)> handler) override
  {
    mView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [handler](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
              // success starts as FALSE, so a failed get_IsSuccess reports the navigation as
              // failed.
              BOOL success = FALSE;
              args->get_IsSuccess(&success);
              handler(success == TRUE);
              return S_OK;
            })
            .Get(),
        &mNavigationCompletedToken);
  }

  void AddNewWindowRequestedHandler(std::function<bool(const std::string&)> handler) override
  {
    mView->add_NewWindowRequested(
        Callback<ICoreWebView2NewWindowRequestedEventHandler>([handler](ICoreWebView2*,
                                                                        ICoreWebView2NewWindowRequestedEventArgs* args)
                                                                  -> HRESULT {
          CoTaskString uri;
          args->get_Uri(&uri.text);
          // Handled takes the handler's answer. WebView2 opens a window of its own only when the
          // handler returns false, and uri is empty if get_Uri fails.
          args->put_Handled(handler(uri.Utf8()) ? TRUE : FALSE);
          return S_OK;
        }).Get(),
        &mNewWindowToken);
  }

  bool AddDownloadStartingHandler(std::function<bool(const std::string&)> handler) override
  {
    // DownloadStarting exists only on ICoreWebView2_4. When the view lacks that interface, false
    // tells the caller that no download handler was installed.
    if (FAILED(mView.As(&mView4)) || !mView4)
      return false;
    mView4->add_DownloadStarting(
        Callback<ICoreWebView2DownloadStartingEventHandler>([handler](ICoreWebView2*,
                                                                      ICoreWebView2DownloadStartingEventArgs* args)
                                                                -> HRESULT {
          ComPtr<ICoreWebView2DownloadOperation> download;
          CoTaskString uri;
          // Without a download operation the handler gets an empty address. Its answer becomes the
          // cancel flag, with true cancelling the download.
          if (SUCCEEDED(args->get_DownloadOperation(&download)) && download)
            download->get_Uri(&uri.text);
          args->put_Cancel(handler(uri.Utf8()) ? TRUE : FALSE);
          return S_OK;
        }).Get(),
        &mDownloadToken);
    return true;
  }

  void NavigateToString(const std::string& html) override { mView->NavigateToString(Utf8ToWide(html).c_str()); }
  void ExecuteScript(const std::string& script) override { mView->ExecuteScript(Utf8ToWide(script).c_str(), nullptr); }
  // Empty when get_Source fails, because the string then stays null.
  std::string Source() override
  {
    CoTaskString source;
    mView->get_Source(&source.text);
    return source.Utf8();
  }

private:
  ComPtr<ICoreWebView2> mView;
  ComPtr<ICoreWebView2_4> mView4;
  std::unique_ptr<Settings> mSettings;
  EventRegistrationToken mMessageToken{};
  EventRegistrationToken mNavigationStartingToken{};
  EventRegistrationToken mNavigationCompletedToken{};
  EventRegistrationToken mNewWindowToken{};
  EventRegistrationToken mDownloadToken{};
};

class Controller final : public IWebView2Controller
{
public:
  explicit Controller(ComPtr<ICoreWebView2Controller> controller) : mController(std::move(controller)) {}
  // Closing the controller on destruction ties the browser part to this wrapper's life. A View
  // handed out by CoreWebView2 is shared and may still be held elsewhere.
  ~Controller() override { mController->Close(); }

  // Built on the first successful call and cached, so every caller gets the same View and the
  // handlers registered on it. While get_CoreWebView2 fails the result is null, and the next call
  // tries again.
  std::shared_ptr<IWebView2View> CoreWebView2() override
  {
    if (!mView)
    {
      ComPtr<ICoreWebView2> view;
      if (SUCCEEDED(mController->get_CoreWebView2(&view)) && view)
        mView = std::make_shared<View>(view);
    }
    return mView;
  }
  void SetVisible(bool visible) override { mController->put_IsVisible(visible ? TRUE : FALSE); }
  void SetBounds(const WebViewRect& r) override { mController->put_Bounds(RECT{r.left, r.top, r.right, r.bottom}); }
  void SetRasterizationScale(double scale) override
  {
    ComPtr<ICoreWebView2Controller3> controller3;
    // Raw-pixel bounds and a fixed scale need ICoreWebView2Controller3; on a runtime without it
    // the call changes nothing.
    if (FAILED(mController.As(&controller3)) || !controller3)
      return;
    // Bounds stay raw physical pixels; the page's scale is ours, not the monitor's.
    controller3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
    controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
    controller3->put_RasterizationScale(scale);
  }
  void SetTransparentDefaultBackground() override
  {
    ComPtr<ICoreWebView2Controller2> controller2;
    // A zero alpha makes the default background fully transparent. Without
    // ICoreWebView2Controller2 nothing changes.
    if (SUCCEEDED(mController.As(&controller2)) && controller2)
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }

private:
  ComPtr<ICoreWebView2Controller> mController;
  std::shared_ptr<View> mView;
};

// The module's own instance, for the window class of its timer windows.
HINSTANCE ModuleInstance()
{
  // FROM_ADDRESS finds the module that holds this function, not the process executable, and
  // UNCHANGED_REFCOUNT avoids adding a reference to it. On failure module stays null.
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
  return module;
}

// Registered and unregistered under the instance from ModuleInstance, so both calls must pass that
// same instance.
constexpr wchar_t kTimerWindowClass[] = L"BrenixDraveluneUiTimer";
// Each timer window carries a single timer, so one fixed id suffices. TimerWindowProc ignores
// WM_TIMER with any other id.
constexpr UINT_PTR kTimerId = 1;
// Timer windows alive (UI thread): the class is registered while there is one, and
// unregistered with the last, since a module's classes outlive its unloading otherwise.
int gTimerWindows = 0;

class HostWindow final : public IHostWindow
{
public:
  // mWindow is the host's window and is not owned; nothing here destroys it.
  explicit HostWindow(HWND window) : mWindow(window) {}
  // StopTimer destroys the timer window before this object goes away, so TimerWindowProc never
  // reads a dangling back-pointer.
  ~HostWindow() override { StopTimer(); }
  // Copies are refused because the timer window stores this object's address.
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Posted rather than sent, so the key arrives later through the host window's message queue,
  // with lParam zero.
  void PostSpaceKeyDown() override { PostMessageA(mWindow, WM_KEYDOWN, VK_SPACE, 0); }

  // The host's window is not ours to subclass: the timer belongs to a message-only window
  // of the editor's own, whose WM_TIMER runs the tick on this (the UI) thread.
  void StartTimer(unsigned intervalMs, std::function<void()> onTick) override
  {
    // A second start replaces the first timer and its callback, so each HostWindow has at most one
    // timer window.
    StopTimer();
    const HINSTANCE instance = ModuleInstance();
    // The class is registered only while no timer window exists. A class that is already
    // registered is accepted.
    if (gTimerWindows == 0)
    {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = TimerWindowProc;
      windowClass.hInstance = instance;
      windowClass.lpszClassName = kTimerWindowClass;
      if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    }
    HWND timerWindow =
        CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!timerWindow)
    {
      // The count is still zero here, so the class registered just above is unregistered again.
      if (gTimerWindows == 0)
        UnregisterClassW(kTimerWindowClass, instance);
      return;
    }
    // Counted only once the window exists, which matches the single decrement in StopTimer.
    ++gTimerWindows;
    mOnTick = std::move(onTick);
    // The back-pointer is stored before SetTimer, so the first WM_TIMER already finds this object.
    SetWindowLongPtrW(timerWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    mTimerWindow = timerWindow;
    SetTimer(mTimerWindow, kTimerId, intervalMs, nullptr);
  }

  void StopTimer() override
  {
    if (!mTimerWindow)
      return;
    KillTimer(mTimerWindow, kTimerId);
    // Cleared first, so any WM_TIMER handled before the window is gone finds no HostWindow and
    // skips the tick.
    SetWindowLongPtrW(mTimerWindow, GWLP_USERDATA, 0);
    // Destroying the window also drops any WM_TIMER still waiting for it.
    DestroyWindow(mTimerWindow);
    mTimerWindow = nullptr;
    mOnTick = nullptr;
    // Only the last timer window unregisters the class. With two HostWindows ticking the count is
    // 2, and only the second StopTimer unregisters.
    if (--gTimerWindows == 0)
      UnregisterClassW(kTimerWindowClass, ModuleInstance());
  }

private:
  // Static because Windows calls a plain function; the object is recovered from GWLP_USERDATA. A
  // null pointer skips the tick.
  static LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    if (message == WM_TIMER && wParam == kTimerId)
    {
      if (auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      {
        // A copy: the tick may stop this timer.
        const std::function<void()> tick = self->mOnTick;
        if (tick)
          tick();
      }
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND mWindow;
  HWND mTimerWindow = nullptr;
  std::function<void()> mOnTick;
};

class Shell final : public IShell
{
public:
  explicit Shell(HWND window) : mWindow(window) {}
  bool OpenUrl(const std::string& url) override
  {
    const auto result = ShellExecuteW(mWindow, L"open", Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success and 32 or less on failure, hence the
    // comparison.
    return reinterpret_cast<INT_PTR>(result) > 32;
  }

private:
  HWND mWindow;
};

// One editor opening: the Windows objects, the host logic and the asynchronous creation.
// Callbacks that arrive after the view was closed find the alive flag gone and do nothing.
class WebView2EditorView final : public IPlatformWebView
{
public:
  // mHostWindow and mShell are built from mWindow, and mHost refers to both. This works because
  // members are initialised in declaration order, mWindow first. The allow-list holds only
  // kAboutLinkUrl.
  explicit WebView2EditorView(const PlatformWebViewArgs& options)
      : mWindow(static_cast<HWND>(options.parent)), mHostWindow(mWindow), mShell(mWindow),
        mHost(*options.delegate, mHostWindow, mShell, PageSafetyPolicy({kAboutLinkUrl}),
              WindowsWebViewHost::Options{
                  true,
                  false,
                  {0, 0, ToWindowPixels(options.width, options.scale), ToWindowPixels(options.height, options.scale)},
                  options.scale},
              options.onCreated, options.onTimer)
  {}

  // Creation runs in two asynchronous steps, environment then controller, and only the
  // controller's result reaches mHost. The return value tells only whether the first step could
  // start.
  bool Start()
  {
    const std::wstring userData = Utf8ToWide(WebView2UserDataFolder(LocalAppDataFolder()));
    // Each callback holds a weak copy of mAlive. Destroying this view destroys the flag, expired()
    // turns true, and the callbacks return before touching this.
    std::weak_ptr<bool> alive = mAlive;
    const HRESULT result = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, userData.empty() ? nullptr : userData.c_str(), nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this, alive](HRESULT created, ICoreWebView2Environment* environment) -> HRESULT {
              // A failed environment stops here, so mHost is never told of a controller.
              if (alive.expired() || FAILED(created) || !environment)
                return S_OK;
              // Kept so the environment stays referenced while the controller is being created.
              mEnvironment = environment;
              return mEnvironment->CreateCoreWebView2Controller(
                  mWindow, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [this, alive](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                                 if (alive.expired())
                                   return S_OK;
                                 // A null controller arrives as a null shared_ptr together with
                                 // its HRESULT, leaving the host to decide what the failure means.
                                 return mHost.OnControllerCreated(
                                     result, controller ? std::make_shared<Controller>(controller) : nullptr);
                               })
                               .Get());
            })
            .Get());
    return SUCCEEDED(result);
  }

  void LoadPageHtml(const std::string& html) override { mHost.LoadPageHtml(html); }
  void EvaluateJavaScript(const std::string& script) override { mHost.EvaluateJavaScript(script); }
  void SetBounds(int x, int y, int width, int height) override { mHost.SetBounds(x, y, width, height); }
  void SetContentScale(double scale) override { mHost.SetContentScale(scale); }
  bool HandlePageKeyDown(int keyCode) override { return mHost.HandlePageKeyDown(keyCode); }

private:
  // Shared only so that weak pointers can be handed out; it dies with the view, which is what the
  // callbacks test.
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  HWND mWindow;
  HostWindow mHostWindow;
  Shell mShell;
  WindowsWebViewHost mHost;
  ComPtr<ICoreWebView2Environment> mEnvironment;
};
} // namespace

bool IsWebView2Available()
{
  // Only whether a version string came back matters, so it is freed at once. CoTaskMemFree accepts
  // null.
  LPWSTR version = nullptr;
  const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  CoTaskMemFree(version);
  return SUCCEEDED(result) && version != nullptr;
}

std::optional<double> WebView2ParentDisplayScale(void* parent)
{
  // GetDpiForWindow exists from Windows 10 1607 on; before it the host gives the scale.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up once, on the first call, and kept in a function-local static. It is null where
  // user32.dll lacks the function.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (!getDpiForWindow || !parent)
    return std::nullopt;
  // A host that is not DPI-aware gets 96 here: Windows scales its windows, and ours with them.
  const UINT dpi = getDpiForWindow(static_cast<HWND>(parent));
  // Zero means the query failed, for instance for an invalid window, and gives no value.
  if (dpi == 0)
    return std::nullopt;
  // 96 DPI is scale 1.0, so 144 DPI gives 1.5 before BoundedDisplayScale applies its bounds.
  return BoundedDisplayScale(dpi / 96.0);
}

std::unique_ptr<IPlatformWebView> OpenWebView2EditorView(const PlatformWebViewArgs& args)
{
  // Both the parent window and the delegate are required; without either, no view is built.
  if (!args.parent || !args.delegate)
    return nullptr;
  auto view = std::make_unique<WebView2EditorView>(args);
  // If the asynchronous creation cannot even start, the view is destroyed here and null is
  // returned. A failure later in creation still leaves the caller a view object.
  if (!view->Start())
    return nullptr;
  return view;
}
