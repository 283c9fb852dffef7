#pragma once

#include <cstddef>
#include <string>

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

// What the bridge may have posted that the helper has not yet taken: a page that posts faster
// than the helper takes its messages would otherwise pile them up in WebKit's queues (the
// helper's and the web process's), without bound. Beyond either limit the bridge drops
// messages until the helper catches up. The helper tells the bridge what it has taken every
// kTakenReportBytes or kTakenReportMessages, well below the limits.
inline constexpr size_t kInFlightChars = 8u << 20;
inline constexpr size_t kInFlightMessages = 4096;
inline constexpr size_t kTakenReportBytes = 1u << 20;
inline constexpr size_t kTakenReportMessages = 512;
static_assert(kTakenReportBytes < kInFlightChars && kTakenReportMessages < kInFlightMessages,
              "the bridge must hear of taken messages before it stops posting");
// The function, in the bridge world, that hears how many messages the helper has taken.
inline constexpr const char* kTakenFunction = "draveluneTaken";

// Bridge world: passes only string details (JSON texts) on to the handler, with the
// document they come from, within the in-flight limits; a message posted after some were
// dropped says how many. A message always passes when nothing is in flight.
inline std::string Bridge()
{
  return "(function () {"
         " var maxChars = " + std::to_string(kInFlightChars) + ", maxMessages = " + std::to_string(kInFlightMessages) + ";"
         " var chars = 0, sizes = [], head = 0, dropped = 0;"
         " document.addEventListener('dravelune-send', function (e) {"
         "  if (typeof e.detail !== 'string') return;"
         "  var size = e.detail.length, waiting = sizes.length - head;"
         "  if (waiting > 0 && (chars + size > maxChars || waiting >= maxMessages)) { dropped++; return; }"
         "  chars += size; sizes.push(size);"
         "  var message = {document: document.URL, json: e.detail};"
         "  if (dropped > 0) { message.dropped = dropped; dropped = 0; }"
         "  window.webkit.messageHandlers.callback.postMessage(message);"
         " }, true);"
         " window." + std::string(kTakenFunction) + " = function (count) {"
         "  for (; count > 0 && head < sizes.length; count--) chars -= sizes[head++];"
         "  if (head > 1024 && head * 2 > sizes.length) { sizes = sizes.slice(head); head = 0; }"
         " };"
         "})();";
}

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
