#pragma once

#include <memory>
#include <string>

#include "format/vst3/EditorWebViewPlatform.h"

// The Linux editor's web view with the helper at `helperPath` instead of the one beside the
// module (tests run a stand-in).
std::shared_ptr<IEditorWebViewPlatform> LinuxEditorWebViewPlatformWithHelper(const std::string& helperPath);
