// The editor's web view in the Linux module: the page runs in the web-view helper beside
// the module (platform/linux), inside the X window the host gives the view.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "format/vst3/EditorWebViewPlatform.h"
#include "format/vst3/LinuxEditorWebViewPlatform.h"
#include "framework/DisplayScale.h"
#include "framework/WebViewEditorDelegate.h"
#include "platform/linux/LinuxWebView.h"
#include "pluginterfaces/gui/iplugview.h"

namespace
{
class LinuxEditorWebViewPlatform final : public IEditorWebViewPlatform
{
public:
  explicit LinuxEditorWebViewPlatform(std::string helperPath) : mHelperPath(std::move(helperPath)) {}

  // Checked once per helper: it is there and its libraries (WebKitGTK) load.
  bool IsAvailable() const override { return LinuxWebView::Available(mHelperPath); }

  bool SupportsPlatformType(Steinberg::FIDString type) const override
  {
    return type && std::string(type) == Steinberg::kPlatformTypeX11EmbedWindowID;
  }

  std::unique_ptr<IPlatformWebView> Create(const EditorWebViewArgs& args) override
  {
    if (!args.delegate || !SupportsPlatformType(args.platformType.c_str()) || !args.frame)
      return nullptr;
    // The host's run loop serves the helper's socket and the editor's timer.
    Steinberg::FUnknownPtr<Steinberg::Linux::IRunLoop> runLoop(args.frame);
    if (!runLoop)
    {
      std::fprintf(stderr, "Dravelune: the host offers no run loop; the editor cannot open\n");
      return nullptr;
    }
    WebViewEditorDelegate* delegate = args.delegate;
    LinuxWebView::Callbacks callbacks;
    callbacks.onPageMessage = [delegate](const std::string& json) {
      delegate->OnPageMessage(json);
    };
    callbacks.onTimer = args.onTimer;
    callbacks.onVisibilityChanged = [delegate](bool visible) {
      delegate->SetEditorHidden(!visible);
    };
    // The gestures the page left open end and the host's values count again; the view starts
    // a new helper when the host shows its window again or the user clicks into it, and the
    // page loads there as on opening.
    callbacks.onHelperGone = [delegate] {
      std::fprintf(stderr, "Dravelune: the editor's web-view helper ended; it starts again when the editor is shown "
                           "again or clicked\n");
      delegate->OnPageGone();
    };
    callbacks.onRestarted = [delegate, onCreated = args.onCreated] {
      delegate->SetEditorHidden(false);
      if (onCreated)
        onCreated();
    };
    // The helper's messages may call the host (edits, resizes, its menus), which can take long
    // on a loaded machine: that time is the host's, never counted against the helper.
    const LinuxWebView::Clock ownTime = [delegate] {
      return std::chrono::steady_clock::now() - delegate->TimeInHostCalls();
    };
    auto view = std::make_unique<LinuxWebView>(std::move(callbacks), mHelperPath, ownTime);
    // The helper shows the page's ground in the preferences' theme until the page paints.
    view->SetPageAppearance(delegate->GetPageAppearance());
    // WebKit drops scripts while a page loads: page calls wait until the page reports ready.
    delegate->SetQueueScriptsUntilReady(true);
    const auto parent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args.parent));
    view->SetContentScale(args.scale);
    std::string error;
    if (!view->Open(parent, ToWindowPixels(args.width, args.scale), ToWindowPixels(args.height, args.scale), runLoop,
                    error))
    {
      std::fprintf(stderr, "Dravelune: the editor cannot open: %s\n", error.c_str());
      return nullptr;
    }
    if (args.onCreated)
      args.onCreated();
    return view;
  }

private:
  std::string mHelperPath;
};
} // namespace

std::shared_ptr<IEditorWebViewPlatform> SystemEditorWebViewPlatform()
{
  return std::make_shared<LinuxEditorWebViewPlatform>(HelperPathBesideModule());
}

std::shared_ptr<IEditorWebViewPlatform> LinuxEditorWebViewPlatformWithHelper(const std::string& helperPath)
{
  return std::make_shared<LinuxEditorWebViewPlatform>(helperPath);
}
