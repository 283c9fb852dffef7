#pragma once

// Scripts that run at the creation of every document in the editor's WebView2 view, in
// this order: the page's message function, then the key listeners that forward key presses
// outside text fields (the preset name field among them) to the plug-in as "SKPFUI".
inline constexpr const char* kWebView2SendMsgScript =
    "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};";

inline constexpr const char* kWebView2KeyDownScript =
    "document.addEventListener('keydown', function(e) {"
    " var focused = document.activeElement;"
    " if (focused && focused.type == 'text') return;"
    " IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey,"
    " 'A': e.altKey, 'isUp': false});"
    "});";

inline constexpr const char* kWebView2KeyUpScript =
    "document.addEventListener('keyup', function(e) {"
    " var focused = document.activeElement;"
    " if (focused && focused.type == 'text') return;"
    " IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey,"
    " 'A': e.altKey, 'isUp': true});"
    "});";

inline constexpr const char* kWebView2DocumentScripts[] = {kWebView2SendMsgScript, kWebView2KeyDownScript,
                                                           kWebView2KeyUpScript};
