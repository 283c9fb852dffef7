// The editor's behaviour on top of the controls, the chart and the glue: plug-in information,
// tagged messages, the gain-reduction and sidechain status, the chart's configuration and
// feed, presets, preferences and theme, editor resizing, the Bypass and Auto Time followers.
// Outside the plug-in the page starts on its own with a simulated spectrum.
'use strict';

const kNumParams = 14;
const PRESET_LIST_MSG_TAG = 300;
const PRESET_SAVE_MSG_TAG = 301;
const PRESET_DELETE_MSG_TAG = 302;
const PRESET_LIST_FACTORY_MSG_TAG = 304;
const PRESET_LOAD_FACTORY_MSG_TAG = 305;

document.plugInfo = { dark: draveluneStartDark(), runtimeContract: '', sidechain: 0 };

const presetCache = {
  user: { list: [], ready: false, waiting: [] },
  factory: { list: [], ready: false, waiting: [] },
};
const grPeak = { peak: 0, current: 0, listenerInstalled: false, suppressUntil: 0 };
const resizeState = { ratio: 4 / 3, minWidth: 512, maxWidth: 2048 };
let controlSetupDone = false;

function canSend() {
  return typeof IPlugSendMsg === 'function' && typeof SAMFUI === 'function';
}

function sendTagged(tag, data) {
  if (canSend()) SAMFUI(tag, -1, data);
}

// --- Tagged messages from the plug-in ---------------------------------------------------------

function decodeTaggedPayload(text) {
  let decoded = typeof base64ToUtf8 === 'function' ? base64ToUtf8(text) : null;
  if (decoded === null) decoded = String(text);
  try {
    return JSON.parse(decoded.replace(/\u0000+$/, ''));
  } catch (err) {
    return null;
  }
}

function OnArbitraryMessage(tag, text) {
  const data = decodeTaggedPayload(text);
  switch (Number(tag)) {
    case -2:
      applySetupPayload(data);
      break;
    case 90:
      if (data) updateDraveluneRuntime(data);
      break;
    case 200:
      updateSpectrumData(data);
      break;
    case PRESET_LIST_MSG_TAG:
      if (data && Array.isArray(data.presets)) {
        presetCache.user.problems = presetProblems(data);
        receivePresetList('user', data.presets);
        showPresetStatus(presetCache.user.problems);
      }
      break;
    case PRESET_LIST_FACTORY_MSG_TAG:
      if (data && Array.isArray(data.presets)) receivePresetList('factory', data.presets);
      break;
    default:
      break;
  }
}

window.addEventListener('ArbitraryMessage', (e) => OnArbitraryMessage(e.detail.tag, e.detail.value));

// --- Plug-in information ------------------------------------------------------------------------

// The plug-in repeats unchanged values; writing the same text again would still restyle.
function writeText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setText(id, value) {
  const el = document.getElementById(id);
  if (el) writeText(el, value === undefined || value === null ? '' : String(value));
}

function applySetupPayload(data) {
  if (!data || typeof data !== 'object' || Array.isArray(data)) return;
  document.plugInfo = Object.assign({}, document.plugInfo, data);
  setText('about-version', data.version);
  setText('about-build-date', data.buildDate);
  setText('about-copyright', data.copyright);
  applyEditorSize(document.plugInfo);
  handleUIModeChange(document.plugInfo.dark);
  applySpectrumAnalyzerPreferences(document.plugInfo);
  // The information says nothing of the gain reduction: the meter keeps the current one
  // (0 until the first runtime message) instead of flickering to 0 between two of them.
  updateDraveluneRuntime({ gr: grPeak.current, sidechain: document.plugInfo.sidechain ?? 0 });
}

// --- Runtime status -----------------------------------------------------------------------------

function formatDb(value) {
  return `${value.toFixed(1)} dB`;
}

function updateDraveluneRuntime(data) {
  const gr = typeof data.gr === 'number' && isFinite(data.gr) ? data.gr : 0;
  const sidechain = Number(data.sidechain) === 1;
  const meter = typeof GetControlById === 'function' ? GetControlById('gr-meter') : null;
  if (meter && !Array.isArray(meter)) meter.setValue(Math.min(24, Math.max(0, Math.round(gr))));
  grPeak.current = gr;
  if (Date.now() >= grPeak.suppressUntil && gr > grPeak.peak) grPeak.peak = gr;
  const readout = document.getElementById('gr-meter-value');
  if (readout) {
    writeText(readout, formatDb(grPeak.peak));
    const title = `Current: ${formatDb(gr)} \u00b7 Click to reset peak`;
    if (readout.title !== title) readout.title = title;
  }
  const badge = document.getElementById('sidechain-status');
  if (badge) {
    writeText(badge, sidechain ? 'SC OK' : 'No SC');
    badge.classList.toggle('text-bg-success', sidechain);
    badge.classList.toggle('text-bg-secondary', !sidechain);
  }
  document.plugInfo.sidechain = sidechain ? 1 : 0;
  document.body.classList.toggle('sidechain-ready', sidechain);
  installPeakReset();
}

function installPeakReset() {
  if (grPeak.listenerInstalled) return;
  grPeak.listenerInstalled = true;
  const reset = (e) => {
    const path = e.composedPath ? e.composedPath() : [];
    if (!path.some((node) => node && node.id === 'gr-meter-value')) return;
    e.stopPropagation();
    e.preventDefault();
    grPeak.peak = 0;
    grPeak.suppressUntil = Date.now() + 500;
    const readout = document.getElementById('gr-meter-value');
    if (readout) {
      readout.textContent = formatDb(0);
      readout.classList.add('is-resetting');
      setTimeout(() => readout.classList.remove('is-resetting'), 180);
    }
  };
  document.addEventListener('pointerdown', reset, true);
  document.addEventListener('click', reset, true);
}

// --- Bypass, Auto Time, whole numbers -------------------------------------------------------------

function controlValue(id) {
  const control = typeof GetControlById === 'function' ? GetControlById(id) : null;
  if (!control) return null;
  return (Array.isArray(control) ? control[0] : control).getValue();
}

function syncBypassState() {
  const value = controlValue('btn-bypass');
  document.body.classList.toggle('bypass-on', value !== null && value >= 0.5);
}

function syncAutoTimeState() {
  const controlsOfAutoTime = typeof GetControlByParamId === 'function' ? GetControlByParamId(8) : [];
  const on = controlsOfAutoTime.length > 0 && controlsOfAutoTime[0].getValue() > 0.5;
  for (const index of [6, 7]) {
    for (const control of GetControlByParamId(index)) {
      const stage = control.getDomElement().closest('.dravelune-knob-stage');
      if (stage) stage.classList.toggle('disabled', on);
      const field = document.getElementById(`${control.getDomElement().id}-val`);
      if (field && field.readOnly !== on) field.readOnly = on;
    }
  }
}

setInterval(() => {
  for (const field of document.querySelectorAll('input[data-integer="1"]')) {
    const shown = parseFloat(field.value);
    if (isFinite(shown) && !Number.isInteger(shown) && document.activeElement !== field) field.value = String(Math.round(shown));
  }
}, 80);

// --- Spectrum chart -------------------------------------------------------------------------------

function cssVariable(name, fallback) {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

function applySpectrumTheme() {
  const chart = document.chart;
  if (!chart) return;
  const border = cssVariable('--bs-border-color', '#888');
  const line = cssVariable('--bx-line', border);
  const strong = cssVariable('--bx-line-strong', border);
  const text = getComputedStyle(document.body).color || '#000';
  chart.updatePreferences({
    grid: { normal: { width: 1, color: line }, emphasized: { width: 1, color: strong }, frequencyMarker: { color: strong } },
    text: {
      color: text,
      normal: { font: 'JetBrains Mono', size: 11, weight: 'normal' },
      emphasized: { font: 'JetBrains Mono', size: 11, weight: 'bold' },
    },
    background: 'transparent',
    decayTime: 600,
  });
}

function setupSpectrumLayers() {
  const chart = document.chart;
  if (!chart) return;
  chart.addScale('gr', { minDb: -24, maxDb: 0, side: 'right', color: 'rgba(255,67,205,1)' });
  chart.addSpectrum('input', {
    zIndex: 0, isDecayEnabled: true, scaleId: 'default',
    preferences: { lineColor: 'rgb(67,205,255)', lineWidth: 1, fillColor: 'rgba(67,205,255,0.18)', showFill: true },
  });
  chart.addSpectrum('after', {
    zIndex: 1, isDecayEnabled: true, scaleId: 'default',
    preferences: { lineColor: 'rgba(255,67,205,1)', lineWidth: 1.5, showFill: false },
  });
  chart.addSpectrum('gr', {
    zIndex: 2, isDecayEnabled: false, scaleId: 'gr',
    preferences: { lineColor: 'rgba(255,67,205,0.75)', lineWidth: 1, showFill: false },
  });
  applySpectrumTheme();
  applySpectrumAnalyzerPreferences(document.plugInfo);
}

function applySpectrumAnalyzerPreferences(info) {
  const chart = document.chart;
  if (!chart || !info) return;
  const range = Number(info.dbRange);
  if (info.dbRange !== undefined && info.dbRange !== null && isFinite(range) && range <= 0) chart.setMindB(range);
  const tilt = Number(info.tilt);
  if (info.tilt !== undefined && info.tilt !== null && isFinite(tilt)) {
    chart.setTilt(tilt, 'input');
    chart.setTilt(tilt, 'after');
  }
  chart.setTilt(0, 'gr');
}

function updateSpectrumData(data) {
  const chart = document.chart;
  if (!chart || !data || document.body.classList.contains('bypass-on')) return;
  const freqs = Array.isArray(data.freqs) ? data.freqs : null;
  if (!freqs) return;
  if (Array.isArray(data.input)) chart.updateSpectrum('input', data.input, freqs);
  if (Array.isArray(data.output)) chart.updateSpectrum('after', data.output, freqs);
  if (Array.isArray(data.gr)) chart.updateSpectrum('gr', data.gr.map((v) => -Math.min(24, Math.max(0, Number(v) || 0))), freqs);
}

// --- Theme and preferences ------------------------------------------------------------------------

const systemDark = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

function handleUIModeChange(mode) {
  const m = Number(mode);
  let theme = 'light';
  if (m === 2) theme = 'dark';
  else if (m === 0) theme = systemDark && systemDark.matches ? 'dark' : 'light';
  if (document.documentElement.getAttribute('data-bs-theme') !== theme) document.documentElement.setAttribute('data-bs-theme', theme);
  applySpectrumTheme();
}

if (systemDark) {
  const follow = () => handleUIModeChange(document.plugInfo.dark ?? 0);
  if (systemDark.addEventListener) systemDark.addEventListener('change', follow);
  else if (systemDark.addListener) systemDark.addListener(follow);
}

// A list showing no option (its value is "") gives the fallback, not the 0 of Number("").
function listNumber(id, fallback) {
  const el = document.getElementById(id);
  if (!el || el.value === '') return fallback;
  const n = Number(el.value);
  return isFinite(n) ? n : fallback;
}

function sendPreferencesUpdate() {
  const info = document.plugInfo;
  const fallback = (key, d) => (isFinite(Number(info[key])) && info[key] !== null && info[key] !== undefined ? Number(info[key]) : d);
  const prefs = {
    dark: listNumber('dark', fallback('dark', 0)),
    tilt: listNumber('tilt', fallback('tilt', 0)),
    dbRange: listNumber('dbRange', fallback('dbRange', -120)),
  };
  Object.assign(document.plugInfo, prefs);
  handleUIModeChange(prefs.dark);
  applySpectrumAnalyzerPreferences(prefs);
  sendTagged(999, JSON.stringify(prefs));
}

function wirePreferences() {
  const modal = document.getElementById('aboutModal');
  const form = document.getElementById('preferences');
  if (form) {
    form.addEventListener('submit', (e) => e.preventDefault());
    form.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        const ok = document.getElementById('aboutModalOk');
        if (ok) ok.click();
      }
    });
  }
  for (const id of ['dark', 'tilt', 'dbRange']) {
    const list = document.getElementById(id);
    if (list) list.addEventListener('change', sendPreferencesUpdate);
  }
  if (!modal) return;
  const showPreferences = () => {
    if (!document.getElementById('dark') || !form) return;
    const info = document.plugInfo;
    const pick = (id, value) => {
      const list = document.getElementById(id);
      if (list) list.value = String(value);
    };
    pick('dark', info.dark ?? 0);
    pick('tilt', info.tilt ?? 0);
    pick('dbRange', info.dbRange ?? -120);
  };
  // Also as the dialog starts to open: a choice made during its fade-in must not send the
  // other lists' placeholder values.
  modal.addEventListener('show.bs.modal', showPreferences);
  modal.addEventListener('shown.bs.modal', showPreferences);
}

// --- Presets ----------------------------------------------------------------------------------------

// The plug-in answers a refused save or delete, or a list it could not read whole, with
// "error" ({"code", "message"}) and a kept backup with "notice" beside the list.
function presetProblems(data) {
  const problems = [];
  for (const [key, kind] of [['error', 'danger'], ['notice', 'warning']]) {
    const item = data[key];
    if (item && typeof item === 'object' && typeof item.message === 'string' && item.message !== '') {
      problems.push({ kind, message: item.message });
    }
  }
  return problems;
}

function problemAlert(problem) {
  const alert = document.createElement('div');
  alert.className = `alert alert-${problem.kind} py-1 px-2 mb-2 small dravelune-preset-problem`;
  alert.setAttribute('role', 'alert');
  alert.textContent = problem.message;
  return alert;
}

// Shows a problem of the user presets over the page for a while, also when the preset dialog
// is closed (a refused save is answered after its dialog has closed).
let presetStatusTimer = null;
let lastPresetStatus = '';
let presetRequestPending = false;
function showPresetStatus(problems) {
  const text = problems.map((p) => p.message).join('\n');
  const shouldShow = problems.length > 0 && (presetRequestPending || text !== lastPresetStatus);
  presetRequestPending = false;
  lastPresetStatus = text;
  if (!shouldShow) return;
  let status = document.getElementById('preset-status');
  if (!status) {
    status = document.createElement('div');
    status.id = 'preset-status';
    status.className = 'dravelune-preset-status';
    document.body.appendChild(status);
  }
  status.replaceChildren(...problems.map(problemAlert));
  status.hidden = false;
  if (presetStatusTimer !== null) clearTimeout(presetStatusTimer);
  presetStatusTimer = setTimeout(() => {
    status.hidden = true;
    presetStatusTimer = null;
  }, 8000);
}

function presetModalOpen() {
  const modal = document.getElementById('presetModal');
  return !!(modal && modal.classList.contains('show'));
}

function receivePresetList(kind, list) {
  const cache = presetCache[kind];
  cache.list = Array.isArray(list) ? list : [];
  cache.ready = true;
  const waiting = cache.waiting.splice(0);
  for (const callback of waiting) {
    try {
      callback(cache.list);
    } catch (err) {
      console.error(kind === 'user' ? 'dravelune: preset callback failed' : 'dravelune: factory preset callback failed', err);
    }
  }
  if (presetModalOpen()) (kind === 'user' ? renderUserPresets : renderFactoryPresets)();
}

function whenPresetList(kind, callback) {
  const cache = presetCache[kind];
  if (cache.ready) callback(cache.list);
  else {
    cache.waiting.push(callback);
    sendTagged(kind === 'user' ? PRESET_LIST_MSG_TAG : PRESET_LIST_FACTORY_MSG_TAG, '');
  }
}

function hidePresetModal() {
  const el = document.getElementById('presetModal');
  if (el && window.bootstrap) bootstrap.Modal.getOrCreateInstance(el).hide();
}

function emptyListText(container, text) {
  const p = document.createElement('p');
  p.className = 'text-center small text-secondary my-2';
  p.textContent = text;
  container.appendChild(p);
}

// A small button of a preset row; its text is set as text, never as markup.
function presetRowButton(label, className, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = `btn btn-sm ${className}`;
  button.textContent = label;
  button.addEventListener('click', onClick);
  return button;
}

function savedAtText(savedAt) {
  const date = typeof savedAt === 'string' && savedAt !== '' ? new Date(savedAt) : new Date();
  return isNaN(date.getTime()) ? String(savedAt) : date.toLocaleString();
}

function renderUserPresets() {
  const container = document.getElementById('preset-list');
  if (!container) return;
  container.replaceChildren(...(presetCache.user.problems || []).map(problemAlert));
  const list = presetCache.user.list;
  if (list.length === 0) {
    emptyListText(container, 'Nessun preset salvato.');
    return;
  }
  for (const preset of list) {
    const entry = preset && typeof preset === 'object' ? preset : {};
    const name = typeof entry.name === 'string' ? entry.name : String(entry.name ?? '');
    const row = document.createElement('div');
    row.className = 'dravelune-preset-row';
    const text = document.createElement('div');
    text.className = 'dravelune-preset-row__text';
    const title = document.createElement('span');
    title.className = 'dravelune-preset-row__name fw-bold';
    title.textContent = name;
    const when = document.createElement('span');
    when.className = 'small text-secondary';
    when.textContent = savedAtText(entry.savedAt);
    text.append(title, when);
    const load = presetRowButton('Load', 'btn-bx-proof', () => {
      applyPresetValues(entry.values || {});
      hidePresetModal();
    });
    const del = presetRowButton('Delete', 'btn-outline-secondary', () => {
      presetRequestPending = true;
      sendTagged(PRESET_DELETE_MSG_TAG, JSON.stringify({ name }));
    });
    row.append(text, load, del);
    container.appendChild(row);
  }
}

function renderFactoryPresets() {
  const container = document.getElementById('factory-preset-list');
  if (!container) return;
  container.replaceChildren();
  const list = presetCache.factory.list;
  if (list.length === 0) {
    emptyListText(container, 'Nessun preset di fabbrica disponibile.');
    return;
  }
  for (const preset of list) {
    const name = preset && typeof preset === 'object' ? String(preset.name ?? '') : '';
    const row = document.createElement('div');
    row.className = 'dravelune-preset-row';
    const title = document.createElement('span');
    title.className = 'dravelune-preset-row__name flex-grow-1';
    title.textContent = name;
    const load = presetRowButton('Load', 'btn-bx-proof', () => {
      sendTagged(PRESET_LOAD_FACTORY_MSG_TAG, JSON.stringify({ name }));
      hidePresetModal();
    });
    row.append(title, load);
    container.appendChild(row);
  }
}

function openPresetModal() {
  if (presetCache.user.ready) renderUserPresets();
  else whenPresetList('user', renderUserPresets);
  if (presetCache.factory.ready) renderFactoryPresets();
  else whenPresetList('factory', renderFactoryPresets);
  sendTagged(PRESET_LIST_MSG_TAG, '');
  sendTagged(PRESET_LIST_FACTORY_MSG_TAG, '');
  const el = document.getElementById('presetModal');
  if (el && window.bootstrap) bootstrap.Modal.getOrCreateInstance(el).show();
}

// Sends every stored value and moves the page's own controls to it (without sending them
// again), since the plug-in does not echo values that came from the page.
function applyPresetValues(values) {
  for (const [key, raw] of Object.entries(values || {})) {
    const index = Number(key);
    const value = Number(raw);
    if (!isFinite(index) || !isFinite(value)) continue;
    if (typeof SPVFUI === 'function') SPVFUI(index, value);
    if (typeof OnParamChange === 'function') OnParamChange(index, value);
  }
}

function captureCurrentPreset() {
  const values = {};
  for (let i = 0; i < kNumParams; i++) {
    const found = GetControlByParamId(i);
    if (found.length > 0) values[String(i)] = found[0].getValue();
  }
  return values;
}

function wirePresets() {
  const load = document.getElementById('btn-load-preset');
  if (load) load.addEventListener('click', openPresetModal);
  const save = document.getElementById('btn-save-preset');
  const field = document.getElementById('preset-name-input');
  const saveModal = document.getElementById('savePresetModal');
  if (save) {
    save.addEventListener('click', () => {
      if (field) field.value = '';
      if (saveModal && window.bootstrap) bootstrap.Modal.getOrCreateInstance(saveModal).show();
      setTimeout(() => field && field.focus(), 200);
    });
  }
  // The dialog takes the focus itself when its fade ends; the name field takes it back.
  if (saveModal && field) saveModal.addEventListener('shown.bs.modal', () => field.focus());
  const confirm = document.getElementById('btn-confirm-save-preset');
  const doSave = () => {
    const name = field ? field.value.trim() : '';
    if (name === '') {
      if (field) field.focus();
      return;
    }
    presetRequestPending = true;
    sendTagged(PRESET_SAVE_MSG_TAG, JSON.stringify({ name, savedAt: new Date().toISOString(), values: captureCurrentPreset() }));
    if (saveModal && window.bootstrap) bootstrap.Modal.getOrCreateInstance(saveModal).hide();
  };
  if (confirm) confirm.addEventListener('click', doSave);
  if (field) {
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        doSave();
      }
    });
  }
}

// --- Resize handle ------------------------------------------------------------------------------------

function isIOSDevice() {
  const ua = navigator.userAgent || '';
  return /iPad|iPhone|iPod/.test(ua) || (navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1) || ua.includes('iOS');
}

// The handle's limits follow the editor's own size from the plug-in information once it has
// come: an editor reopened at half its size must still grow back to twice it.
function applyEditorSize(info) {
  const width = Number(info.width);
  const height = Number(info.height);
  if (!(isFinite(width) && isFinite(height) && width > 0 && height > 0)) return;
  resizeState.ratio = width / height;
  resizeState.minWidth = width / 2;
  resizeState.maxWidth = width * 2;
}

function setupResizeHandle() {
  if (isIOSDevice() || document.querySelector('.dravelune-resize-handle')) return;
  const width = document.documentElement.clientWidth;
  const height = document.documentElement.clientHeight;
  resizeState.ratio = width / height;
  resizeState.minWidth = width / 2;
  resizeState.maxWidth = width * 2;
  if (document.plugInfo.width !== undefined) applyEditorSize(document.plugInfo);
  const handle = document.createElement('div');
  handle.className = 'dravelune-resize-handle';
  document.body.appendChild(handle);
  const move = (e) => {
    const x = Math.min(resizeState.maxWidth, Math.max(resizeState.minWidth, e.clientX));
    sendTagged(-99, JSON.stringify({ x, y: x / resizeState.ratio }));
  };
  const stop = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', stop);
  };
  handle.addEventListener('mousedown', (e) => {
    e.preventDefault();
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', stop);
  });
  handle.addEventListener('mouseenter', () => { handle.style.cursor = 'nwse-resize'; });
  handle.addEventListener('mouseleave', () => { handle.style.cursor = 'initial'; });
}

// --- Simulator (outside the plug-in) -----------------------------------------------------------------

function startSpectrumSimulator() {
  const chart = document.chart;
  if (!chart) return;
  const freqs = Array.from({ length: 256 }, (_, i) => 20 * Math.pow(1000, i / 255));
  let phase = 0;
  const frame = () => {
    phase += 0.06;
    const swell = 10 + 4 * Math.sin(phase * 0.05);
    const input = freqs.map((f, i) => -90 + 4 * Math.sin(phase + i * 0.15) + (Math.random() * 3 - 1.5));
    const gr = freqs.map((f) => Math.max(0, swell * Math.exp(-0.5 * Math.pow((f - 200) / 220, 2))));
    chart.updateSpectrum('input', input, freqs);
    chart.updateSpectrum('gr', gr.map((v) => -Math.min(24, v)), freqs);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// --- Start-up -----------------------------------------------------------------------------------------

window.addEventListener('ControlChange', (e) => {
  if (typeof GetControlByMessageId !== 'function') return;
  for (const control of GetControlByMessageId(e.detail.tag)) control.setValue(e.detail.value);
});

window.addEventListener('ControlSetup', () => {
  if (controlSetupDone) return;
  controlSetupDone = true;
  const bypass = document.getElementById('btn-bypass');
  if (bypass) bypass.addEventListener('change', syncBypassState);
  syncBypassState();
  const autoTime = document.getElementById('auto-time');
  if (autoTime) autoTime.addEventListener('change', syncAutoTimeState);
  syncAutoTimeState();
  setupSpectrumLayers();
  setupResizeHandle();
  if (typeof IPlugSendMsg !== 'function') startSpectrumSimulator();
});

function onDocumentParsed() {
  wirePreferences();
  wirePresets();
  if (typeof IPlugSendMsg === 'function') {
    sendTagged(PRESET_LIST_MSG_TAG, '');
    sendTagged(PRESET_LIST_FACTORY_MSG_TAG, '');
  }
  handleUIModeChange(document.plugInfo.dark ?? 0);
  if (typeof IPlugSendMsg !== 'function') {
    setTimeout(() => {
      try {
        SetupControls();
      } catch (err) {
        console.error('dravelune: SetupControls failed', err);
      }
      if (!controlSetupDone) window.dispatchEvent(new CustomEvent('ControlSetup'));
    }, 0);
  }
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onDocumentParsed, { once: true });
else onDocumentParsed();
