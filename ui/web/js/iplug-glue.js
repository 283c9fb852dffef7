// Message glue: the page's end of the channel to the plug-in. The plug-in runs scripts that
// call SPVFD, SCVFD, SCMFD, SAMFD and SMMFD; the page posts message objects through the
// injected IPlugSendMsg. Everything that arrives before the parameter list is held back and
// replayed after it. Payloads are UTF-8 text in base64.
'use strict';

const DEBUG = false;

var parameters = [];
var controls = [];
var paramQueue = [];
var eventQueue = [];
var setupReady = false;
document.chart = null;

function debugLog(...args) {
  if (window.__DEBUG || DEBUG) console.log(...args);
}

// --- Payload text ---------------------------------------------------------------------------

function utf8ToBase64(text) {
  const bytes = new TextEncoder().encode(String(text));
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// Base64 to text, decoding the bytes as UTF-8; null when the text is not base64 or not UTF-8.
function base64ToUtf8(text) {
  try {
    const binary = atob(String(text));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (err) {
    return null;
  }
}

function decodeJsonPayload(text) {
  const decoded = base64ToUtf8(text);
  if (decoded === null) return null;
  try {
    // The plug-in's buffers may end in zero bytes.
    return JSON.parse(decoded.replace(/\u0000+$/, ''));
  } catch (err) {
    return null;
  }
}

// --- Registry -------------------------------------------------------------------------------

function AddControl(control) {
  if (!control || typeof control.getDomElement !== 'function') return;
  if (controls.includes(control)) return;
  const el = control.getDomElement();
  const duplicate = controls.some((other) => {
    const otherEl = other.getDomElement();
    return otherEl && el && otherEl.id && otherEl.id === el.id && other.getParamIdx() === control.getParamIdx() &&
      other.getMessageIdx() === control.getMessageIdx() && other.constructor === control.constructor;
  });
  if (!duplicate) controls.push(control);
}

function GetControlByParamId(index) {
  return controls.filter((c) => c.getParamIdx() == index);
}

function GetControlById(id) {
  const found = controls.filter((c) => c.getDomElement() && c.getDomElement().id === id);
  if (found.length === 0) return null;
  return found.length === 1 ? found[0] : found;
}

function GetControlByMessageId(tag) {
  return controls.filter((c) => c.getMessageIdx() == tag);
}

function OnParamChange(index, value) {
  for (const control of GetControlByParamId(index)) {
    if (control.isCaptured()) continue;
    control.setInformHostOfParamChange(false);
    try {
      control.setValue(value);
      control.getDomElement().dispatchEvent(new Event('change'));
    } finally {
      control.setInformHostOfParamChange(true);
    }
  }
}

function _attr(el, name) {
  const v = el.getAttribute(name);
  return v === null ? undefined : v;
}

function SetupControls() {
  if (controls.length > 0) return;
  for (const el of document.querySelectorAll('[data-messageid]')) {
    const type = el.getAttribute('data-controltype');
    const messageId = _attr(el, 'data-messageid');
    try {
      if (type === 'segment-meter') {
        AddControl(new iSegmentMeter({
          id: el.id, min: _attr(el, 'data-minval'), max: _attr(el, 'data-maxval'), zero: _attr(el, 'data-zeroval'),
          decayTime: _attr(el, 'data-decaytime'), peakHold: _attr(el, 'data-peakhold'), nrSegments: _attr(el, 'data-nrsegments'),
          bidirectional: _attr(el, 'data-bidirectional'), messageId,
        }));
      } else if (type === 'vumeter') {
        AddControl(new iNeedleVUMeter({
          id: el.id, ticks: _attr(el, 'data-ticks'), shape: _attr(el, 'data-shape'), redIfAbove: _attr(el, 'data-redifabove'), messageId,
        }));
      } else if (type === 'spectrum-chart') {
        try {
          const chart = new iSpectrumChart({
            id: el.id, minDb: _attr(el, 'data-mindb'), maxDb: _attr(el, 'data-maxdb'), decayTime: _attr(el, 'data-decaytime'), messageId,
          });
          document.chart = chart;
          AddControl(chart);
        } catch (err) {
          console.error('Failed to initialize spectrum chart', err);
          document.chart = null;
        }
      }
    } catch (err) {
      console.error('dravelune: control creation failed', el.id, err);
    }
  }
  for (const el of document.querySelectorAll('[data-paramid]')) {
    const paramData = {
      id: _attr(el, 'data-paramid'),
      min: _attr(el, 'data-min'),
      max: _attr(el, 'data-max'),
      default: _attr(el, 'data-default'),
      step: _attr(el, 'data-step'),
      displayType: _attr(el, 'data-displaytype'),
      label: _attr(el, 'data-label'),
    };
    const options = { id: el.id, paramData };
    const type = el.getAttribute('data-controltype');
    const classes = {
      knob: iRotatingKnob,
      'vertical-fader': iVerticalFader,
      switch: iSwitch,
      radio: iRadio,
      'draggable-input': iDraggableInput,
      select: iSelect,
    };
    const Kind = classes[type];
    if (!Kind) continue;
    if (type === 'knob' || type === 'vertical-fader') options.readout = document.getElementById(`${el.id}-val`);
    AddControl(new Kind(options));
  }
  window.dispatchEvent(new CustomEvent('ControlSetup'));
}

// --- Calls from the plug-in -----------------------------------------------------------------

function _raise(event) {
  if (setupReady) window.dispatchEvent(event);
  else eventQueue.push(event);
}

function SPVFD(paramIdx, value) {
  if (setupReady) OnParamChange(paramIdx, value);
  else paramQueue.push([paramIdx, value]);
}

function SCVFD(ctrlTag, value) {
  _raise(new CustomEvent('ControlChange', { detail: { tag: ctrlTag, value } }));
}

function SCMFD(ctrlTag, msgTag, dataSize, msg) {
  if (msgTag !== -1) return;
  SetupControls();
  const data = decodeJsonPayload(msg);
  if (!data || typeof data !== 'object') return;
  parameters.push(data);
  for (const control of GetControlByParamId(data.id)) control.setParamData(data);
}

function SAMFD(msgTag, dataSize, msg) {
  const data = decodeJsonPayload(msg);
  if (data && typeof data === 'object' && data.id === 'params') {
    SetupControls();
    for (const entry of Array.isArray(data.params) ? data.params : []) {
      if (!entry || typeof entry !== 'object') continue;
      parameters.push(entry);
      for (const control of GetControlByParamId(entry.id)) control.setParamData(entry);
    }
    setupReady = true;
    const values = paramQueue.splice(0);
    for (const [index, value] of values) OnParamChange(index, value);
    const events = eventQueue.splice(0);
    for (const event of events) window.dispatchEvent(event);
  }
  _raise(new CustomEvent('ArbitraryMessage', { detail: { tag: msgTag, value: msg } }));
}

function SMMFD(statusByte, dataByte1, dataByte2) {
  debugLog('Got MIDI Message', statusByte, dataByte1, dataByte2);
}

function SSMFD(offset, size, msg) {
  debugLog('Got Sysex Message', offset, size, msg);
}

// --- Messages to the plug-in ----------------------------------------------------------------

function _post(message) {
  if (typeof IPlugSendMsg === 'function') IPlugSendMsg(message);
}

function SPVFUI(paramIdx, value) {
  _post({ msg: 'SPVFUI', paramIdx: Number(paramIdx), value: Number(value) });
}

function SAMFUI(msgTag, ctrlTag = -1, data = 0) {
  _post({ msg: 'SAMFUI', msgTag, ctrlTag, data: utf8ToBase64(String(data)) });
}

function CTXMFUI(paramIdx, x, y, dpr, ctrlTag = -1) {
  _post({ msg: 'CTXMFUI', paramIdx, x, y, dpr, ctrlTag });
}

function SMMFUI(statusByte, dataByte1, dataByte2) {
  _post({ msg: 'SMMFUI', statusByte, dataByte1, dataByte2 });
}

function SSMFUI(data = 0) {
  _post({ msg: 'SSMFUI', data });
}

// A drag's begin and end, so that the host records the drag as one edit.
function BPCFUI(paramIdx) {
  _post({ msg: 'BPCFUI', paramIdx: Number(paramIdx) });
}

function EPCFUI(paramIdx) {
  _post({ msg: 'EPCFUI', paramIdx: Number(paramIdx) });
}

// --- Context menu ---------------------------------------------------------------------------

document.addEventListener('contextmenu', (e) => {
  let index = -1;
  for (let node = e.target; node && node !== document; node = node.parentNode) {
    if (node.nodeType !== 1) continue;
    if (node.getAttribute('data-vst3-contextmenu') === '0') break;
    if (node._iControlInstance) {
      index = node._iControlInstance.getParamIdx();
      break;
    }
    if (node.hasAttribute('data-paramid')) {
      index = parseInt(node.getAttribute('data-paramid'), 10);
      break;
    }
  }
  if (!(index >= 0)) return;
  e.preventDefault();
  const rect = document.documentElement.getBoundingClientRect();
  CTXMFUI(index, e.clientX - rect.left, e.clientY - rect.top, window.devicePixelRatio || 1, -1);
});

// --- Resize-observer fallback ---------------------------------------------------------------

if (typeof window.ResizeObserver === 'undefined') {
  window.ResizeObserver = class {
    constructor(callback) {
      this.callback = callback;
      this.sizes = new Map();
      this.timer = null;
    }

    observe(element) {
      if (!element || this.sizes.has(element)) return;
      this.sizes.set(element, { w: element.offsetWidth, h: element.offsetHeight });
      if (this.timer === null) this.timer = setInterval(() => this.poll(false), 200);
      this.poll(true);
    }

    poll(force) {
      const entries = [];
      for (const [target, size] of this.sizes) {
        const w = target.offsetWidth;
        const h = target.offsetHeight;
        if (force || w !== size.w || h !== size.h) {
          this.sizes.set(target, { w, h });
          entries.push({ target, contentRect: { width: w, height: h, top: 0, left: 0, bottom: h, right: w, x: 0, y: 0 } });
        }
      }
      if (entries.length) this.callback(entries, this);
    }

    unobserve(element) {
      this.sizes.delete(element);
      if (this.sizes.size === 0) this.stop();
    }

    disconnect() {
      this.sizes.clear();
      this.stop();
    }

    stop() {
      if (this.timer !== null) clearInterval(this.timer);
      this.timer = null;
    }
  };
}

// --- Ready ----------------------------------------------------------------------------------

function _sendReady() {
  _post({ msg: 'JSREADY' });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', _sendReady, { once: true });
else _sendReady();
