#pragma once

// User scripts of the editor's WKWebView, each for the main frame only, in this order.

// At document start: the page's message function.
inline constexpr const char* kWebKitSendMsgScript =
    "function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }";

// At document end: a viewport that cannot be zoomed.
inline constexpr const char* kWebKitViewportScript =
    "var meta = document.createElement('meta'); meta.name = 'viewport';"
    " meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, shrink-to-fit=YES';"
    " document.getElementsByTagName('head')[0].appendChild(meta);";

// At document start: a second ready report 100 ms after the load event, when loading is over
// and page calls are no longer dropped.
inline constexpr const char* kWebKitReadyScript =
    "window.addEventListener('load', function() { setTimeout(function() {"
    " console.log('sending JSREADY'); IPlugSendMsg({'msg': 'JSREADY'}); }, 100); });";

// The name of the script message handler the page posts to.
inline constexpr const char* kWebKitMessageHandlerName = "callback";
