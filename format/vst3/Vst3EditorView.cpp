#include "format/vst3/Vst3EditorView.h"

#include <algorithm>

#include "format/vst3/HostCallGuard.h"
#include "format/vst3/HostCallScope.h"
#include "format/vst3/RetainUnlessGone.h"
#include "format/vst3/Vst3Effect.h"
#include "framework/DisplayScale.h"
#include "framework/PluginBase.h"

using namespace Steinberg;

namespace
{
// Shown when the plug-in installs no editor-init callback.
constexpr const char* kPlaceholderPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                                         "<body><p>The editor page is not part of this build.</p></body></html>";
} // namespace

Vst3EditorView::Vst3EditorView(Vst3Effect& controller, PluginBase& plugin,
                               std::shared_ptr<IEditorWebViewPlatform> platform)
    : mController(&controller), mPlugin(plugin), mPlatform(std::move(platform))
{}

// A host may release the view without removed(): the controller lets go of it before its
// web view closes, which takes a while.
Vst3EditorView::~Vst3EditorView()
{
  mController->UnregisterOpenView(this);
  CloseWebView();
}

tresult PLUGIN_API Vst3EditorView::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, IPlugView_iid))
  {
    *obj = static_cast<IPlugView*>(this);
    addRef();
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport_iid))
  {
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API Vst3EditorView::addRef() { return ++mRefCount; }

bool Vst3EditorView::TryRetain() { return RetainUnlessGone(mRefCount); }

uint32 PLUGIN_API Vst3EditorView::release()
{
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

tresult PLUGIN_API Vst3EditorView::isPlatformTypeSupported(FIDString type)
{
  return GuardHostCall<tresult>(kInternalError, [&]() -> tresult {
    return type && mPlatform->SupportsPlatformType(type) ? kResultTrue : kResultFalse;
  });
}

tresult PLUGIN_API Vst3EditorView::attached(void* parent, FIDString type)
{
  return GuardHostCall<tresult>(kInternalError, [&]() -> tresult {
    if (!parent || !type || mWebView || !mPlatform->SupportsPlatformType(type))
      return kResultFalse;
    // Without a scale from the host, the parent window's (where the platform can tell); the
    // host sized its window before it knew, so it is asked for the scaled size.
    bool resizeForScale = false;
    if (!mHostGaveScale)
      if (const auto scale = mPlatform->ParentDisplayScale(parent, type))
        resizeForScale = mPlugin.SetDisplayScale(*scale);
    EditorWebViewArgs args;
    args.parent = parent;
    args.platformType = type;
    args.width = mPlugin.GetEditorWidth();
    args.height = mPlugin.GetEditorHeight();
    args.scale = mPlugin.GetDisplayScale();
    args.delegate = &mPlugin;
    args.frame = mFrame.get();
    args.onCreated = [this] {
      OnWebViewCreated();
    };
    args.onTimer = [this] {
      UiTimerTick();
    };
    mWebViewCreated = false;
    mWebView = mPlatform->Create(args);
    if (!mWebView)
      return kResultFalse;
    mPlugin.AttachWebView(mWebView.get());
    mController->RegisterOpenView(this);
    // A platform that made its view at once has run the created hook already.
    if (mWebViewCreated)
      LoadPage();
    if (resizeForScale)
      RequestWindowSize();
    return kResultOk;
  });
}

void Vst3EditorView::OnWebViewCreated()
{
  mWebViewCreated = true;
  if (mWebView && mPlugin.GetWebView() == mWebView.get())
    LoadPage();
}

void Vst3EditorView::UiTimerTick()
{
  if (!mWebView || mPlugin.GetWebView() != mWebView.get())
    return;
  mPlugin.ServeCrossThreadPageCalls();
  mPlugin.SendHostValuesToPage();
  mPlugin.ServiceIdleTick();
  mController->TellHostWhatWaits();
}

void Vst3EditorView::LoadPage()
{
  if (mPlugin.mEditorInitFunc)
    mPlugin.mEditorInitFunc();
  else if (mWebView)
    mWebView->LoadPageHtml(kPlaceholderPage);
}

// A host call like those into the controller: the ends of edits that closing the editor makes
// wait for the next moment outside the host's calls, where one comes.
tresult PLUGIN_API Vst3EditorView::removed()
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    mController->UnregisterOpenView(this);
    if (!mWebView)
      return kResultFalse;
    CloseWebView();
    return kResultOk;
  });
}

void Vst3EditorView::CloseWebView()
{
  if (!mWebView)
    return;
  if (mPlugin.GetWebView() == mWebView.get())
    mPlugin.AttachWebView(nullptr);
  mWebView.reset();
  mPlugin.HandleEditorClosed();
}

tresult PLUGIN_API Vst3EditorView::onWheel(float) { return kResultFalse; }

tresult PLUGIN_API Vst3EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }

tresult PLUGIN_API Vst3EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult PLUGIN_API Vst3EditorView::getSize(ViewRect* size)
{
  if (!size)
    return kInvalidArgument;
  *size = ViewRect(0, 0, mPlugin.GetEditorWindowWidth(), mPlugin.GetEditorWindowHeight());
  return kResultTrue;
}

tresult PLUGIN_API Vst3EditorView::onSize(ViewRect* newSize)
{
  return GuardHostCall<tresult>(kInternalError, [&]() -> tresult {
    if (!newSize)
      return kInvalidArgument;
    const int width = newSize->getWidth();
    const int height = newSize->getHeight();
    if (width <= 0 || height <= 0)
      return kResultFalse;
    mPlugin.SetEditorSizeFromHost(width, height);
    return kResultTrue;
  });
}

tresult PLUGIN_API Vst3EditorView::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API Vst3EditorView::setFrame(IPlugFrame* frame)
{
  mFrame = frame;
  return kResultTrue;
}

tresult PLUGIN_API Vst3EditorView::canResize() { return mPlugin.Config().plugHostResize ? kResultTrue : kResultFalse; }

tresult PLUGIN_API Vst3EditorView::checkSizeConstraint(ViewRect* rect)
{
  if (!rect)
    return kInvalidArgument;
  // The limits are the editor's, in CSS pixels.
  const PluginConfig& config = mPlugin.Config();
  const double scale = mPlugin.GetDisplayScale();
  const int width = std::clamp(rect->getWidth(), ToWindowPixels(config.plugMinWidth, scale),
                               ToWindowPixels(config.plugMaxWidth, scale));
  const int height = std::clamp(rect->getHeight(), ToWindowPixels(config.plugMinHeight, scale),
                                ToWindowPixels(config.plugMaxHeight, scale));
  rect->right = rect->left + width;
  rect->bottom = rect->top + height;
  return kResultTrue;
}

tresult PLUGIN_API Vst3EditorView::setContentScaleFactor(ScaleFactor factor)
{
#if defined(__APPLE__)
  // macOS windows measure in points and the system scales them: nothing to do here.
  (void)factor;
  return kResultFalse;
#else
  return GuardHostCall<tresult>(kInternalError, [&]() -> tresult {
    if (!BoundedDisplayScale(factor))
      return kInvalidArgument;
    mHostGaveScale = true;
    // The window keeps the editor's CSS size at the new scale: the host is asked for it.
    if (mPlugin.SetDisplayScale(factor) && mWebView)
      RequestWindowSize();
    return kResultTrue;
  });
#endif
}

void Vst3EditorView::RequestResize(int width, int height)
{
  if (!mFrame)
    return;
  const double scale = mPlugin.GetDisplayScale();
  ViewRect rect(0, 0, ToWindowPixels(width, scale), ToWindowPixels(height, scale));
  mFrame->resizeView(this, &rect);
}

void Vst3EditorView::RequestWindowSize() { RequestResize(mPlugin.GetEditorWidth(), mPlugin.GetEditorHeight()); }
