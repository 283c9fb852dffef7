#pragma once

// A small page for the helper's own tests: known colours at known places, the page
// functions the plug-in calls, and the messages the tests wait for.
namespace TestPage
{
// Background rgb(32, 36, 40); the "knob" at (100, 100)-(200, 200) is rgb(255, 0, 170); the
// text field at (300, 100).
inline constexpr const char* kHtml = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: rgb(32, 36, 40); overflow: hidden; }
#knob { position: absolute; left: 100px; top: 100px; width: 100px; height: 100px; background: rgb(255, 0, 170); }
#name { position: absolute; left: 300px; top: 100px; width: 200px; height: 30px; }
</style></head><body>
<div id="knob"></div><input id="name" type="text">
<script>
function SCVFD(tag, value) { IPlugSendMsg({msg: 'SCVFD', tag: tag, value: value}); }
function SIZE() {
  IPlugSendMsg({msg: 'SIZE', w: window.innerWidth, h: window.innerHeight, dpr: window.devicePixelRatio});
}
document.addEventListener('DOMContentLoaded', function () { IPlugSendMsg({msg: 'JSREADY'}); });
window.addEventListener('resize', function () {
  IPlugSendMsg({msg: 'RESIZED', w: window.innerWidth, h: window.innerHeight});
});
document.getElementById('name').addEventListener('input', function (e) {
  IPlugSendMsg({msg: 'TYPED', value: e.target.value});
});
var dragY = null;
var knob = document.getElementById('knob');
knob.addEventListener('mousedown', function (e) { dragY = e.screenY; });
window.addEventListener('mousemove', function (e) {
  if (dragY !== null) IPlugSendMsg({msg: 'DRAG', dy: e.screenY - dragY});
});
window.addEventListener('mouseup', function () { dragY = null; });
</script></body></html>
)HTML";

// A page that floods the plug-in: FLOOD(bytes, perSecond, seconds) posts messages of about
// `bytes` at `perSecond` for `seconds`, then reports how many it posted.
inline constexpr const char* kFloodHtml = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="background: rgb(32, 36, 40)"><script>
function FLOOD(bytes, perSecond, seconds) {
  var pad = 'x'.repeat(bytes);
  var start = performance.now();
  var sent = 0;
  var timer = setInterval(function () {
    var elapsed = (performance.now() - start) / 1000;
    var due = Math.floor(Math.min(elapsed, seconds) * perSecond);
    for (; sent < due; sent++) IPlugSendMsg({msg: 'FLOOD', i: sent, pad: pad});
    if (elapsed >= seconds) {
      clearInterval(timer);
      IPlugSendMsg({msg: 'FLOODED', sent: sent});
    }
  }, 4);
}
document.addEventListener('DOMContentLoaded', function () { IPlugSendMsg({msg: 'JSREADY'}); });
</script></body></html>
)HTML";
} // namespace TestPage
