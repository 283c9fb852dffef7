#pragma once

// macOS only: the editor's web view over WebKit.

#include <functional>
#include <memory>

#include "framework/IPlatformWebView.h"

class WebViewEditorDelegate;

struct WebKitEditorOptions
{
  void* parentView = nullptr; // NSView
  int width = 0;
  int height = 0;
  WebViewEditorDelegate* delegate = nullptr;
  std::function<void()> onCreated;
};

// A WKWebView in the parent view with the page's configuration; the created hook has run
// when it returns. Null when WebKit cannot make the view.
std::unique_ptr<IPlatformWebView> OpenWebKitEditorView(const WebKitEditorOptions& options);
