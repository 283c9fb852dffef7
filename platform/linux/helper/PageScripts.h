#pragma once

// Scripts the helper puts into every page it loads (top frame only).
namespace PageScripts
{
// The isolated world that alone can post to the "callback" message handler. The page's own
// world has no handler, so no frame but the top frame's bridge can reach the plug-in.
inline constexpr const char* kBridgeWorld = "dravelune-bridge";
inline constexpr const char* kBridgeEvent = "dravelune-send";

// Page world: IPlugSendMsg hands the JSON text of the message to the bridge.
inline constexpr const char* kSendMsg =
    "function IPlugSendMsg(m) { document.dispatchEvent(new CustomEvent('dravelune-send', "
    "{detail: JSON.stringify(m)})); }";

// Bridge world: passes only string details (JSON texts) on to the handler, with the
// document they come from.
inline constexpr const char* kBridge =
    "document.addEventListener('dravelune-send', function (e) { if (typeof e.detail === 'string') "
    "window.webkit.messageHandlers.callback.postMessage({document: document.URL, json: e.detail}); }, true);";

// Page world: key presses outside text fields go to the plug-in, which passes the space
// bar on to the host.
inline constexpr const char* kKeyListeners =
    "(function () {"
    " function send(e, up) {"
    "  var t = document.activeElement;"
    "  if (t && (t.type === 'text' || t.isContentEditable || t.tagName === 'TEXTAREA')) return;"
    "  IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey,"
    " 'C': e.ctrlKey, 'A': e.altKey, 'isUp': up});"
    " }"
    " document.addEventListener('keydown', function (e) { send(e, false); });"
    " document.addEventListener('keyup', function (e) { send(e, true); });"
    "})();";

// Appended to every page call: WebKit reports an error for a script whose last value it
// cannot convert.
inline constexpr const char* kScriptEnd = "\n;void 0;";
} // namespace PageScripts
