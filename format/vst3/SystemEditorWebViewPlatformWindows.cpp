// Windows only, with the WebView2 SDK (see CMakeLists.txt): the editor view over WebView2.

#include <cstring>

#include "format/vst3/EditorWebViewPlatform.h"
#include "platform/windows/WebView2Adapter.h"
#include "pluginterfaces/gui/iplugview.h"

namespace
{
// Offers the editor only in HWND parent windows, and only while WebView2 is available at run time;
// making the view and reading the parent's scale go to the WebView2 adapter.
class WebView2EditorWebViewPlatform final : public IEditorWebViewPlatform
{
public:
  bool IsAvailable() const override { return IsWebView2Available(); }
  bool SupportsPlatformType(Steinberg::FIDString type) const override
  {
    // Every other platform type is refused, so isPlatformTypeSupported() and attached() both
    // answer false for it.
    return std::strcmp(type, Steinberg::kPlatformTypeHWND) == 0;
  }
  std::unique_ptr<IPlatformWebView> Create(const EditorWebViewArgs& args) override
  {
    return OpenWebView2EditorView(args);
  }
  // The type is ignored: attached() asks only after SupportsPlatformType accepted it, and an empty
  // result leaves the plug-in's scale unchanged.
  std::optional<double> ParentDisplayScale(void* parent, Steinberg::FIDString) const override
  {
    return WebView2ParentDisplayScale(parent);
  }
};
} // namespace

// Each call makes a new object; Vst3Effect shares the one it is given with every view it creates.
std::shared_ptr<IEditorWebViewPlatform> SystemEditorWebViewPlatform()
{
  return std::make_shared<WebView2EditorWebViewPlatform>();
}
