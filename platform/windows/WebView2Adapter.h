#pragma once

// Windows only, with the WebView2 SDK: the editor's web view over WebView2.

#include <memory>
#include <optional>

#include "framework/IPlatformWebView.h"
#include "framework/PlatformWebViewArgs.h"

// True when a WebView2 runtime is installed.
bool IsWebView2Available();

// The display scale of the host's window (its DPI / 96); nothing where Windows cannot tell.
std::optional<double> WebView2ParentDisplayScale(void* parent);

// Starts WebView2 in the parent window; the created hook runs once its controller exists.
// Null when the environment cannot be started.
std::unique_ptr<IPlatformWebView> OpenWebView2EditorView(const PlatformWebViewArgs& args);
