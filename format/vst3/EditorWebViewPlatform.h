#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/IPlatformWebView.h"
#include "framework/PlatformWebViewArgs.h"
#include "pluginterfaces/base/funknown.h"

namespace Steinberg
{
class IPlugFrame;
}

// What a platform web view needs to open inside the host's editor window, with the VST3
// platform type of the parent and the host's frame.
struct EditorWebViewArgs : PlatformWebViewArgs
{
  std::string platformType;               // a VST3 platform type (kPlatformTypeHWND, kPlatformTypeNSView, ...)
  Steinberg::IPlugFrame* frame = nullptr; // the host's frame; may be null
};

// The platform's web view as the VST3 editor view uses it. Which web view a system offers
// is decided by the module's platform (see SystemEditorWebViewPlatform) or by a test.
class IEditorWebViewPlatform
{
public:
  virtual ~IEditorWebViewPlatform() = default;
  // A web view can be made on this system at all; without one the module offers no editor
  // and hosts show their generic one.
  virtual bool IsAvailable() const = 0;
  virtual bool SupportsPlatformType(Steinberg::FIDString type) const = 0;
  // A web view inside the parent window; null when it cannot be made. It runs args.onTimer
  // every kUiTimerIntervalMs on the UI thread while it exists.
  virtual std::unique_ptr<IPlatformWebView> Create(const EditorWebViewArgs& args) = 0;
  // The display scale of the parent window, where the system can tell (Windows: its DPI);
  // nothing elsewhere (X11 windows have none, macOS windows measure in points).
  virtual std::optional<double> ParentDisplayScale(void* parent, Steinberg::FIDString type) const
  {
    (void)parent;
    (void)type;
    return std::nullopt;
  }
};

// The web view of the system the module was built for; never null (it may be unavailable).
std::shared_ptr<IEditorWebViewPlatform> SystemEditorWebViewPlatform();
