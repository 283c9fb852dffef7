#include "format/vst3/EditorWebViewPlatform.h"

namespace
{
// Systems without a platform web view in this module: no editor view is offered.
class NoEditorWebViewPlatform final : public IEditorWebViewPlatform
{
public:
  bool IsAvailable() const override { return false; }
  bool SupportsPlatformType(Steinberg::FIDString) const override { return false; }
  std::unique_ptr<IPlatformWebView> Create(const EditorWebViewArgs&) override { return nullptr; }
};
} // namespace

std::shared_ptr<IEditorWebViewPlatform> SystemEditorWebViewPlatform()
{
  return std::make_shared<NoEditorWebViewPlatform>();
}
