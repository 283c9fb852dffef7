#pragma once

// Windows only, with the WebView2 SDK: the editor's web view over WebView2.

#include <memory>

#include "framework/IPlatformWebView.h"
#include "framework/PlatformWebViewArgs.h"

// True when a WebView2 runtime is installed.
bool IsWebView2Available();

// Starts WebView2 in the parent window; the created hook runs once its controller exists.
// Null when the environment cannot be started.
std::unique_ptr<IPlatformWebView> OpenWebView2EditorView(const PlatformWebViewArgs& args);
