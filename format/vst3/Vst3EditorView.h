#pragma once

#include <atomic>
#include <memory>

#include "format/vst3/EditorWebViewPlatform.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

class PluginBase;
class Vst3Effect;

// The editor as a VST3 plug view: the platform web view with the plug-in's page inside the
// host's window. attached() makes the web view and loads the page; removed() closes it. The
// view holds a reference on its controller; the controller knows the view only while it is
// open (registered once attached with its web view and timer, cleared at removal and as its
// destruction begins), so no reference cycle forms, and takes a reference on it only while
// the view's last one has not gone (TryRetain).
//
// Sizes: the host's sizes (getSize, onSize, checkSizeConstraint, resizeView) are the
// window's pixels, the editor's own sizes CSS pixels of the page; the display scale, which
// the host gives through setContentScaleFactor (or else the parent window's, where the
// platform can tell), converts between them (see DisplayScale.h).
class Vst3EditorView final : public Steinberg::IPlugView, public Steinberg::IPlugViewContentScaleSupport
{
public:
  Vst3EditorView(Vst3Effect& controller, PluginBase& plugin, std::shared_ptr<IEditorWebViewPlatform> platform);
  Vst3EditorView(const Vst3EditorView&) = delete;
  Vst3EditorView& operator=(const Vst3EditorView&) = delete;

  // The page asks for another size, in CSS pixels: the host is asked through its frame for
  // that size at the display scale, and answers with onSize when it agrees.
  void RequestResize(int width, int height);
  // A reference, unless the last one has gone already (the view is being destroyed).
  bool TryRetain();

  // FUnknown
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // IPlugView
  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  Steinberg::tresult PLUGIN_API removed() override;
  Steinberg::tresult PLUGIN_API onWheel(float distance) override;
  Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
  Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                        Steinberg::int16 modifiers) override;
  Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
  Steinberg::tresult PLUGIN_API canResize() override;
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

  // IPlugViewContentScaleSupport
  Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

private:
  ~Vst3EditorView();

  // The platform web view can load a page now.
  void OnWebViewCreated();
  // The editor's UI timer (UI thread): the page calls other threads made, the host's values
  // the processing took, then the idle hook.
  void UiTimerTick();
  // Asks the host for the window size that the editor's CSS size takes at the current scale.
  void RequestWindowSize();
  // Runs the plug-in's editor-init callback, which loads its page.
  void LoadPage();
  void CloseWebView();

  std::atomic<Steinberg::uint32> mRefCount{1};
  Steinberg::IPtr<Vst3Effect> mController;
  PluginBase& mPlugin;
  std::shared_ptr<IEditorWebViewPlatform> mPlatform;
  Steinberg::IPtr<Steinberg::IPlugFrame> mFrame;
  std::unique_ptr<IPlatformWebView> mWebView;
  bool mWebViewCreated = false;
  // The host has given a scale: the parent window's is no longer asked for.
  bool mHostGaveScale = false;
};
