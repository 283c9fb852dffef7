#pragma once

// macOS only: the editor's web view over WebKit.

#include <memory>

#include "framework/IPlatformWebView.h"
#include "framework/PlatformWebViewArgs.h"

// A WKWebView in the parent view with the page's configuration; the created hook has run
// when it returns. Null when WebKit cannot make the view.
std::unique_ptr<IPlatformWebView> OpenWebKitEditorView(const PlatformWebViewArgs& args);
