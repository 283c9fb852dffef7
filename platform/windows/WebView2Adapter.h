#pragma once

// Windows only, with the WebView2 SDK: the editor's web view over WebView2.

#include <functional>
#include <memory>
#include <string>

#include "framework/IPlatformWebView.h"

class WebViewEditorDelegate;

struct WebView2EditorOptions
{
  void* parentWindow = nullptr; // HWND
  int width = 0;
  int height = 0;
  WebViewEditorDelegate* delegate = nullptr;
  std::function<void()> onCreated;
};

// True when a WebView2 runtime is installed.
bool IsWebView2Available();

// Starts WebView2 in the parent window; the created hook runs once its controller exists.
// Null when the environment cannot be started.
std::unique_ptr<IPlatformWebView> OpenWebView2EditorView(const WebView2EditorOptions& options);
