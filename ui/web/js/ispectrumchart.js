// Spectrum chart: a log-frequency grid with dB scales on a 2D canvas, and the curves (layers)
// on a WebGL canvas above it, redrawn in every animation frame in which they change, so that
// decaying curves fall back smoothly. Without WebGL only the grid (and the tooltip) is shown.
'use strict';

const SPECTRUM_FMIN = 20;
const SPECTRUM_FMAX = 20000;

// What the chart can draw, whatever it is given: scale bounds within +-240 dB spanning 1 to
// 240 dB (so a scale has at most about 80 labels), curves of at most 16384 values and plots of
// at most that many pixels, falls of at most a minute.
const SPECTRUM_DB_LIMIT = 240;
const SPECTRUM_MIN_SPAN_DB = 1;
const SPECTRUM_MAX_SPAN_DB = 240;
const SPECTRUM_MAX_POINTS = 16384;
const SPECTRUM_MAX_DECAY_MS = 60000;

function _clampNumber(value, lo, hi) {
  return Math.min(hi, Math.max(lo, value));
}

// The number in value, or fallback when it is none; infinities stay for the clamps.
function _numberOr(value, fallback) {
  const n = Number(value);
  return Number.isNaN(n) ? fallback : n;
}

function _drawableMaxDb(maxDb) {
  return _clampNumber(_numberOr(maxDb, 0), -SPECTRUM_DB_LIMIT + SPECTRUM_MIN_SPAN_DB, SPECTRUM_DB_LIMIT);
}

function _drawableMinDb(minDb, maxDb, fallback) {
  return _clampNumber(_numberOr(minDb, fallback), maxDb - SPECTRUM_MAX_SPAN_DB, maxDb - SPECTRUM_MIN_SPAN_DB);
}

function _drawableDecayTime(ms) {
  return Math.min(ms, SPECTRUM_MAX_DECAY_MS);
}

function _samePoints(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function _parseColour(text) {
  const s = String(text || '').trim();
  let m = s.match(/^rgba\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*\)$/i);
  if (m) return [m[1] / 255, m[2] / 255, m[3] / 255, Number(m[4])];
  m = s.match(/^rgb\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*\)$/i);
  if (m) return [m[1] / 255, m[2] / 255, m[3] / 255, 1];
  m = s.match(/^#([0-9a-f]{6})$/i);
  if (m) {
    const n = parseInt(m[1], 16);
    return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, 1];
  }
  return [0, 0, 0, 1];
}

function _isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function _mergeDeep(target, source) {
  for (const [key, value] of Object.entries(source || {})) {
    if (_isPlainObject(value) && _isPlainObject(target[key])) _mergeDeep(target[key], value);
    else target[key] = _isPlainObject(value) ? _mergeDeep({}, value) : value;
  }
  return target;
}

function _logSpacedFrequencies(count) {
  const out = new Array(count);
  const ratio = Math.log(SPECTRUM_FMAX / SPECTRUM_FMIN);
  for (let i = 0; i < count; i++) out[i] = SPECTRUM_FMIN * Math.exp((count > 1 ? i / (count - 1) : 0) * ratio);
  return out;
}

const _VERTEX_SHADER = `
attribute vec2 a_position;
attribute float a_edge;
uniform vec2 u_resolution;
varying float v_edge;
void main() {
  vec2 clip = (a_position / u_resolution) * 2.0 - 1.0;
  gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
  v_edge = a_edge;
}`;

const _FRAGMENT_SHADER = `
precision mediump float;
uniform vec4 u_color;
varying float v_edge;
void main() {
  gl_FragColor = vec4(u_color.rgb, u_color.a * smoothstep(0.0, 1.0, 1.0 - v_edge));
}`;

class iSpectrumChart extends iControl {
  constructor(options = {}) {
    super(options);
    const decay = Number(options.decayTime);
    this.decayTime = _drawableDecayTime(isFinite(decay) && decay !== 0 ? decay : 5000);
    const maxDb = Number(options.maxDb);
    this.maxDb = _drawableMaxDb(options.maxDb !== undefined && options.maxDb !== null && options.maxDb !== '' && isFinite(maxDb) ? maxDb : 0);
    const minDb = Number(options.minDb);
    this.minDb = _drawableMinDb(isFinite(minDb) && minDb !== 0 ? minDb : -120, this.maxDb, -120);
    this.defaultTilt = isFinite(Number(options.tilt)) ? Number(options.tilt) : 0;
    this.tilts = new Map();
    this.preferences = {
      grid: {
        normal: { width: 0.5, color: '#ccc' },
        emphasized: { width: 2, color: '#999' },
        frequencyMarker: { color: '#999' },
      },
      text: {
        color: '#000',
        normal: { font: 'Arial', size: 12, weight: 'normal' },
        emphasized: { font: 'Arial', size: 14, weight: 'bold' },
      },
      background: '#ffffff',
    };
    if (_isPlainObject(options.preferences)) _mergeDeep(this.preferences, options.preferences);
    this.scales = new Map();
    this.scales.set('default', { minDb: this.minDb, maxDb: this.maxDb, side: 'left', color: this.preferences.text.color });
    this.layers = new Map();
    this.margin = { top: 30, bottom: 30, left: 40, right: 20 };
    this.pixelRatio = window.devicePixelRatio || 1;
    this.gridStep = null;
    this.gridLabels = new Map();
    this.clearCaches();
    this.cssWidth = 0;
    this.cssHeight = 0;
    this.frameRequested = false;
    this.repaintNeeded = true;

    const container = this.element;
    container.style.position = 'relative';
    container.style.background = this.preferences.background;
    this.gridCanvas = document.createElement('canvas');
    this.curveCanvas = document.createElement('canvas');
    for (const canvas of [this.gridCanvas, this.curveCanvas]) {
      Object.assign(canvas.style, { position: 'absolute', left: '0', top: '0', width: '100%', height: '100%', display: 'block' });
      container.appendChild(canvas);
    }
    this.gridContext = this.gridCanvas.getContext('2d');
    this.gl = this.curveCanvas.getContext('webgl', { antialias: true, alpha: true }) ||
      this.curveCanvas.getContext('experimental-webgl', { antialias: true, alpha: true });
    if (!this.gl) {
      this.curveCanvas.style.display = 'none';
      console.log('WebGL not available for spectrum chart');
    } else if (!this.setUpWebGl()) {
      this.gl = null;
    }

    if (typeof ResizeObserver !== 'undefined') {
      this.chartResizeObserver = new ResizeObserver(() => this.resize());
      this.chartResizeObserver.observe(container);
    }
    this.watchPixelRatio();
    // A hidden page draws nothing; shown again, it draws the picture of that moment.
    document.addEventListener('visibilitychange', () => {
      if (!this.pageHidden()) this.requestFrame(true);
    });
    this.resize();
    this.createTooltip();
  }

  clearCaches() {
    this.xCache = new Map();
    this.freqCache = new Map();
    this.yCache = new Map();
    this.indexFreqCache = new Map();
  }

  setUpWebGl() {
    const gl = this.gl;
    gl.clearColor(0, 0, 0, 0);
    const compile = (type, source) => {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
        console.error('Shader compile error:', gl.getShaderInfoLog(shader));
        return null;
      }
      return shader;
    };
    const vs = compile(gl.VERTEX_SHADER, _VERTEX_SHADER);
    const fs = compile(gl.FRAGMENT_SHADER, _FRAGMENT_SHADER);
    if (!vs || !fs) return false;
    const program = gl.createProgram();
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      console.error('Program link error:', gl.getProgramInfoLog(program));
      return false;
    }
    this.program = program;
    this.loc = {
      position: gl.getAttribLocation(program, 'a_position'),
      edge: gl.getAttribLocation(program, 'a_edge'),
      resolution: gl.getUniformLocation(program, 'u_resolution'),
      color: gl.getUniformLocation(program, 'u_color'),
    };
    if (this.loc.position < 0 || this.loc.edge < 0 || !this.loc.resolution || !this.loc.color) return false;
    this.buffer = gl.createBuffer();
    this.vertexData = new Float32Array(4096);
    return true;
  }

  watchPixelRatio() {
    if (!window.matchMedia) return;
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    const onChange = () => {
      this.pixelRatio = window.devicePixelRatio || 1;
      console.log('Device pixel ratio changed to: ' + this.pixelRatio);
      this.resize();
      this.watchPixelRatio();
    };
    if (query.addEventListener) query.addEventListener('change', onChange, { once: true });
  }

  // --- Mapping ------------------------------------------------------------------------------

  plotWidth() { return Math.max(0, this.cssWidth - this.margin.left - this.margin.right); }
  plotHeight() { return Math.max(0, this.cssHeight - this.margin.top - this.margin.bottom); }

  xForFrequency(f) {
    let x = this.xCache.get(f);
    if (x === undefined) {
      x = this.margin.left + ((Math.log10(f) - Math.log10(SPECTRUM_FMIN)) / (Math.log10(SPECTRUM_FMAX) - Math.log10(SPECTRUM_FMIN))) * this.plotWidth();
      this.xCache.set(f, x);
    }
    return x;
  }

  frequencyForX(x) {
    let f = this.freqCache.get(x);
    if (f === undefined) {
      const t = (x - this.margin.left) / (this.plotWidth() || 1);
      f = Math.pow(10, Math.log10(SPECTRUM_FMIN) + t * (Math.log10(SPECTRUM_FMAX) - Math.log10(SPECTRUM_FMIN)));
      this.freqCache.set(x, f);
    }
    return f;
  }

  scale(id) { return this.scales.get(id) || this.scales.get('default'); }

  yForDb(db, scaleId = 'default') {
    const key = `${scaleId}:${Math.round(db * 10) / 10}`;
    let y = this.yCache.get(key);
    if (y === undefined) {
      const s = this.scale(scaleId);
      y = this.margin.top + (1 - (db - s.minDb) / (s.maxDb - s.minDb)) * (this.cssHeight - 2 * this.margin.top);
      this.yCache.set(key, y);
    }
    return y;
  }

  dbForY(y, scaleId = 'default') {
    const s = this.scale(scaleId);
    const t = 1 - (y - this.margin.top) / ((this.cssHeight - 2 * this.margin.top) || 1);
    return s.minDb + t * (s.maxDb - s.minDb);
  }

  // --- Sizing and grid ----------------------------------------------------------------------

  resize() {
    const rect = this.element.getBoundingClientRect();
    this.cssWidth = rect.width;
    this.cssHeight = rect.height;
    this.margin.right = [...this.scales.values()].some((s) => s.side === 'right') ? 40 : 20;
    for (const canvas of [this.gridCanvas, this.curveCanvas]) {
      canvas.width = Math.round(this.cssWidth * this.pixelRatio);
      canvas.height = Math.round(this.cssHeight * this.pixelRatio);
    }
    this.gridContext.setTransform(this.pixelRatio, 0, 0, this.pixelRatio, 0, 0);
    this.clearCaches();
    for (const layer of this.layers.values()) layer.dirty = true;
    this.drawGrid();
    // The new size cleared the curves: draw them before the page shows the empty canvas.
    this.repaint();
  }

  font(kind) {
    const f = this.preferences.text[kind];
    return `${f.weight} ${f.size}px ${f.font}`;
  }

  chooseGridStep() {
    const range = Math.abs(this.maxDb - this.minDb);
    const fit = Math.floor((this.cssHeight - 60) / 20);
    for (const step of [3, 6, 9, 12, 15, 18, 21, 24]) {
      if (Math.ceil(range / step) <= fit) return step;
    }
    return 24;
  }

  scaleLabels(s, step) {
    const labels = [];
    if (s.minDb === -s.maxDb && s.maxDb > 0) {
      const n = Math.max(1, Math.floor(s.maxDb / step));
      const inc = s.maxDb / n;
      for (let i = 0; i <= 2 * n; i++) labels.push(Math.round((s.maxDb - i * inc) * 100) / 100);
      return labels;
    }
    for (let db = s.maxDb; db >= s.minDb - 0.0001; db -= step) labels.push(Math.round(db * 100) / 100);
    if (s.minDb < 0 && s.maxDb > 0 && !labels.includes(0)) labels.push(0);
    return labels;
  }

  drawGrid() {
    const ctx = this.gridContext;
    const w = this.cssWidth;
    const h = this.cssHeight;
    ctx.clearRect(0, 0, w, h);
    if (w <= 0 || h <= 0) return;
    if (this.gridStep === null) this.gridStep = this.chooseGridStep();
    const grid = this.preferences.grid;
    const top = this.margin.top;
    const bottom = h - this.margin.bottom;
    const left = this.margin.left;
    const right = w - this.margin.right;

    const vline = (f, color, width) => {
      const x = this.xForFrequency(f);
      ctx.beginPath();
      ctx.strokeStyle = color;
      ctx.lineWidth = width;
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
      ctx.stroke();
    };
    const flabel = (f, text) => {
      ctx.font = this.font('emphasized');
      ctx.fillStyle = this.preferences.text.color;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'alphabetic';
      ctx.fillText(text, this.xForFrequency(f), h - this.preferences.text.normal.size);
    };
    const emphasized = { 100: '100', 1000: '1K', 10000: '10K' };
    const lines = [];
    for (let f = 20; f <= 100; f += 10) lines.push(f);
    for (let f = 200; f <= 900; f += 100) lines.push(f);
    for (let f = 1000; f <= 10000; f += 1000) lines.push(f);
    for (const f of lines) {
      if (f === 20) continue;
      if (emphasized[f]) vline(f, grid.emphasized.color, grid.emphasized.width);
      else vline(f, grid.normal.color, grid.normal.width);
    }
    vline(20, grid.frequencyMarker.color, grid.emphasized.width);
    vline(20000, grid.frequencyMarker.color, grid.emphasized.width);
    flabel(20, '20');
    for (const [f, text] of Object.entries(emphasized)) flabel(Number(f), text);
    flabel(20000, '20K');

    this.gridLabels = new Map();
    for (const [id, s] of this.scales) {
      const labels = this.scaleLabels(s, this.gridStep);
      this.gridLabels.set(id, labels);
      for (const db of labels) {
        const y = this.yForDb(db, id);
        ctx.beginPath();
        ctx.strokeStyle = db === 0 ? '#888' : grid.normal.color;
        ctx.lineWidth = db === 0 ? grid.emphasized.width : 0.5;
        ctx.moveTo(left, y);
        ctx.lineTo(right, y);
        ctx.stroke();
        ctx.font = db === 0 ? this.font('emphasized') : this.font('normal');
        ctx.fillStyle = s.color;
        ctx.textBaseline = 'middle';
        if (s.side === 'right') {
          ctx.textAlign = 'left';
          ctx.fillText(String(db), right + 5, y);
        } else {
          ctx.textAlign = 'right';
          ctx.fillText(String(db), left - 5, y);
        }
      }
    }
    const def = this.scale('default');
    for (const db of [def.minDb, def.maxDb]) {
      const y = this.yForDb(db, 'default');
      ctx.beginPath();
      ctx.strokeStyle = grid.frequencyMarker.color;
      ctx.lineWidth = grid.emphasized.width;
      ctx.moveTo(left, y);
      ctx.lineTo(this.xForFrequency(20000), y);
      ctx.stroke();
    }
  }

  // --- Configuration ------------------------------------------------------------------------

  addSpectrum(id, options = {}) {
    const layer = {
      id,
      zIndex: this.layers.size,
      isDecayEnabled: true,
      scaleId: 'default',
      preferences: { lineColor: '#2196F3', fillColor: 'rgba(33, 150, 243, 0.3)', showFill: true },
      frequencies: null,
      points: [],
      tiltedValues: [],
      dirty: true,
    };
    for (const [key, value] of Object.entries(options)) {
      if (key === 'preferences' && _isPlainObject(value)) layer.preferences = { ...value };
      else layer[key] = value;
    }
    if (!this.scales.has(layer.scaleId)) layer.scaleId = 'default';
    // Before the first values: a line on the scale's floor.
    const freqs = _logSpacedFrequencies(8192);
    layer.frequencies = freqs;
    layer.points = freqs.map(() => ({ value: -120, start: -120, startTime: -Infinity }));
    layer.tiltedValues = freqs.map(() => -120);
    layer.lastFallStart = -Infinity;
    this.layers.set(id, layer);
    this.requestFrame();
    return layer;
  }

  addScale(id, options = {}) {
    const maxDb = _drawableMaxDb(options.maxDb !== undefined ? options.maxDb : 0);
    this.scales.set(id, {
      minDb: _drawableMinDb(options.minDb !== undefined ? options.minDb : -120, maxDb, -120),
      maxDb,
      side: options.side || 'right',
      color: options.color || this.preferences.text.color,
    });
    this.resize();
  }

  // The same floor again changes nothing, and is not drawn again.
  setMindB(db, scaleId = 'default') {
    const s = this.scales.get(scaleId) || this.scales.get('default');
    const minDb = _drawableMinDb(db, s.maxDb, s.minDb);
    if (minDb === s.minDb) return;
    s.minDb = minDb;
    this.resize();
  }

  setTilt(dbPerOctave, layerId) {
    if (layerId === undefined || layerId === null) this.defaultTilt = Number(dbPerOctave);
    else this.tilts.set(layerId, Number(dbPerOctave));
  }

  tiltOf(layerId) { return this.tilts.has(layerId) ? this.tilts.get(layerId) : this.defaultTilt; }

  // What the preferences decide of the picture, to tell a change from the same preferences
  // given again (the application re-applies its theme with every plug-in information).
  appearance() {
    const layers = [...this.layers.entries()].map(([id, layer]) => [id, layer.preferences, this.tiltOf(id)]);
    const scales = [...this.scales.entries()].map(([id, s]) => [id, s.color]);
    return JSON.stringify([this.preferences, this.decayTime, this.defaultTilt, layers, scales]);
  }

  updatePreferences(preferences = {}) {
    const before = this.appearance();
    const { decayTime, spectrumPreferences, ...rest } = preferences;
    _mergeDeep(this.preferences, rest);
    this.element.style.background = this.preferences.background;
    if (decayTime !== undefined && Number(decayTime) !== 0 && isFinite(Number(decayTime))) this.decayTime = _drawableDecayTime(Number(decayTime));
    if (rest.text && rest.text.color !== undefined) for (const s of this.scales.values()) s.color = this.preferences.text.color;
    if (_isPlainObject(spectrumPreferences)) {
      for (const [layerId, prefs] of Object.entries(spectrumPreferences)) {
        const layer = this.layers.get(layerId);
        if (!layer || !_isPlainObject(prefs)) continue;
        const { tilt, ...layerPrefs } = prefs;
        _mergeDeep(layer.preferences, layerPrefs);
        if (tilt !== undefined) this.setTilt(tilt, layerId);
      }
    }
    if (this.appearance() === before) return;
    this.drawGrid();
    this.repaint();
  }

  // --- Values -------------------------------------------------------------------------------

  updateSpectrum(layerId, values, frequencies) {
    const layer = this.layers.get(layerId);
    if (!layer || !values || typeof values.length !== 'number') return;
    const count = _clampNumber(Math.floor(values.length) || 0, 0, SPECTRUM_MAX_POINTS);
    let vals = Array.from({ length: count }, (_, i) => Number(values[i]));
    let freqs = frequencies && frequencies.length === values.length
      ? Array.from({ length: count }, (_, i) => Number(frequencies[i])) : _logSpacedFrequencies(count);
    const target = this.pointTarget();
    if (target >= 100 && vals.length > target) {
      const n = vals.length;
      const rv = new Array(target);
      const rf = new Array(target);
      for (let i = 0; i < target; i++) {
        const from = Math.floor((i / target) * n);
        const to = Math.min(n - 1, Math.floor(((i + 1) / target) * n) - 1);
        const mid = from + Math.floor((Math.max(to, from) - from) / 2);
        rv[i] = vals[mid];
        rf[i] = freqs[mid];
      }
      vals = rv;
      freqs = rf;
    }
    if (layer.points.length !== vals.length) {
      layer.points = vals.map(() => ({ value: -120, start: -120, startTime: -Infinity }));
    }
    layer.frequencies = freqs;
    const tilt = this.tiltOf(layerId);
    const now = performance.now();
    layer.tiltedValues = new Array(vals.length);
    for (let i = 0; i < vals.length; i++) {
      let v = vals[i];
      if (tilt !== 0 && v > this.minDb) v += tilt * Math.log2(freqs[i] / 20);
      layer.tiltedValues[i] = v;
      const p = layer.points[i];
      if (layer.isDecayEnabled) {
        const current = this.decayedValue(layer, p, now);
        if (v > current) {
          p.value = v;
          p.start = v;
          p.startTime = now;
          layer.lastFallStart = now;
        }
      } else {
        p.value = v;
        p.start = v;
        p.startTime = now;
      }
    }
    layer.dirty = true;
    this.requestFrame();
  }

  decayedValue(layer, point, now) {
    if (!layer.isDecayEnabled) return point.value;
    const floor = this.scale(layer.scaleId).minDb;
    const elapsed = now - point.startTime;
    if (!(elapsed < this.decayTime)) return floor;
    return point.start + (floor - point.start) * (elapsed / this.decayTime);
  }

  // The values a layer shows at this moment, clamped to its scale.
  currentValues(layerId, now = performance.now()) {
    const layer = this.layers.get(layerId);
    if (!layer) return [];
    const s = this.scale(layer.scaleId);
    return layer.points.map((p) => {
      const v = this.decayedValue(layer, p, now);
      return Math.min(s.maxDb, Math.max(s.minDb, v));
    });
  }

  // --- Drawing ------------------------------------------------------------------------------

  pageHidden() {
    return document.hidden === true;
  }

  // At most one animation frame is asked for at a time, and none while the page is hidden.
  // repaint: draw the next frame even if no curve moved (the canvas was cleared or restyled).
  requestFrame(repaint = false) {
    if (repaint) this.repaintNeeded = true;
    if (!this.gl || this.frameRequested || this.pageHidden()) return;
    this.frameRequested = true;
    requestAnimationFrame(() => this.animationPass());
  }

  // One frame; another follows only while a curve is still falling. When drawing took more
  // than 16 ms the next one waits 16 ms.
  animationPass() {
    this.frameRequested = false;
    if (this.pageHidden()) return;
    const began = performance.now();
    try {
      this.renderFrame(began);
    } catch (err) {
      console.error(err);
    }
    if (!this.isFalling(began)) return;
    this.frameRequested = true;
    if (performance.now() - began > 16) setTimeout(() => this.animationPass(), 16);
    else requestAnimationFrame(() => this.animationPass());
  }

  // Draws now (or, while the page is hidden, when it is shown), and keeps a fall going.
  repaint() {
    this.repaintNeeded = true;
    if (!this.gl || this.pageHidden()) return;
    const now = performance.now();
    try {
      this.renderFrame(now);
    } catch (err) {
      console.error(err);
    }
    if (this.isFalling(now)) this.requestFrame();
  }

  // Whether a decaying point was still on its way to the floor at that time; after the last
  // fall has ended every value stays on its floor, and the picture stays as last drawn.
  isFalling(now) {
    for (const layer of this.layers.values()) {
      if (layer.isDecayEnabled && now - layer.lastFallStart < this.decayTime) return true;
    }
    return false;
  }

  // The frame of the every-frame redraw at that time, drawn only when it differs from the
  // one on the canvas: same curve positions and nothing restyled or cleared mean the same
  // pixels. Returns whether it drew.
  renderFrame(now) {
    const layers = [...this.layers.values()].sort((a, b) => a.zIndex - b.zIndex);
    let changed = this.repaintNeeded;
    for (const layer of layers) {
      if (layer.isDecayEnabled || layer.dirty || !layer.screen) {
        const screen = this.screenPoints(layer, now);
        if (!changed && !_samePoints(screen, layer.screen)) changed = true;
        layer.screen = screen;
        layer.dirty = false;
      }
    }
    if (!changed) return false;
    this.repaintNeeded = false;
    this.paint(layers);
    return true;
  }

  // A layer's curve in CSS pixels at that time, x and y interleaved.
  screenPoints(layer, now) {
    const values = this.currentValues(layer.id, now);
    const indices = this.drawIndices(values.length);
    const screen = new Float64Array(indices.length * 2);
    for (let k = 0; k < indices.length; k++) {
      const i = indices[k];
      screen[2 * k] = this.xForFrequency(layer.frequencies[i]);
      screen[2 * k + 1] = this.yForDb(values[i], layer.scaleId);
    }
    return screen;
  }

  // Values are reduced to the plot's width in CSS pixels, when that is at least 100.
  pointTarget() {
    return Math.min(Math.floor(this.plotWidth()), SPECTRUM_MAX_POINTS);
  }

  // Point indices to draw: all of them, or the middle of each bucket when there are more
  // points than the plot is wide (the placeholder curve has 8192).
  drawIndices(count) {
    const target = this.pointTarget();
    if (target < 100 || count <= target) return Array.from({ length: count }, (_, i) => i);
    if (this.drawIndexCache && this.drawIndexCache.count === count && this.drawIndexCache.target === target) return this.drawIndexCache.indices;
    const indices = new Array(target);
    for (let i = 0; i < target; i++) {
      const from = Math.floor((i / target) * count);
      const to = Math.min(count - 1, Math.floor(((i + 1) / target) * count) - 1);
      indices[i] = from + Math.floor((Math.max(to, from) - from) / 2);
    }
    this.drawIndexCache = { count, target, indices };
    return indices;
  }

  ensureVertexCapacity(floats) {
    if (this.vertexData.length < floats) {
      let size = this.vertexData.length;
      while (size < floats) size *= 2;
      this.vertexData = new Float32Array(size);
    }
  }

  paint(layers) {
    const gl = this.gl;
    gl.viewport(0, 0, this.curveCanvas.width, this.curveCanvas.height);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    gl.useProgram(this.program);
    gl.uniform2f(this.loc.resolution, this.curveCanvas.width, this.curveCanvas.height);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    gl.enableVertexAttribArray(this.loc.position);
    gl.enableVertexAttribArray(this.loc.edge);
    gl.vertexAttribPointer(this.loc.position, 2, gl.FLOAT, false, 12, 0);
    gl.vertexAttribPointer(this.loc.edge, 1, gl.FLOAT, false, 12, 8);
    const r = this.pixelRatio;
    for (const layer of layers) {
      const pts = layer.screen;
      const count = pts.length / 2;
      if (count < 2) continue;
      const prefs = layer.preferences;
      if (prefs.showFill) {
        const floorY = this.yForDb(this.scale(layer.scaleId).minDb, layer.scaleId);
        this.ensureVertexCapacity(count * 6);
        const data = this.vertexData;
        let k = 0;
        for (let p = 0; p < count; p++) {
          const x = pts[2 * p];
          const y = pts[2 * p + 1];
          data[k++] = x * r; data[k++] = y * r; data[k++] = 0;
          data[k++] = x * r; data[k++] = floorY * r; data[k++] = 0;
        }
        gl.bufferData(gl.ARRAY_BUFFER, data.subarray(0, k), gl.DYNAMIC_DRAW);
        gl.uniform4fv(this.loc.color, _parseColour(prefs.fillColor));
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, k / 3);
      }
      const w = (prefs.lineWidth || 2) * r;
      const half = w / 2;
      const outer = half + 1;
      this.ensureVertexCapacity(count * 18 * 3);
      const data = this.vertexData;
      let k = 0;
      const vertex = (x, y, edge) => {
        data[k++] = x * r; data[k++] = y * r; data[k++] = edge;
      };
      const quad = (ax, ay, bx, by, nx, ny, d0, d1, e0, e1) => {
        vertex(ax + nx * d0, ay + ny * d0, e0);
        vertex(bx + nx * d0, by + ny * d0, e0);
        vertex(ax + nx * d1, ay + ny * d1, e1);
        vertex(ax + nx * d1, ay + ny * d1, e1);
        vertex(bx + nx * d0, by + ny * d0, e0);
        vertex(bx + nx * d1, by + ny * d1, e1);
      };
      for (let p = 1; p < count; p++) {
        const ax = pts[2 * p - 2];
        const ay = pts[2 * p - 1];
        const bx = pts[2 * p];
        const by = pts[2 * p + 1];
        const dx = bx - ax;
        const dy = by - ay;
        const len = Math.hypot(dx, dy);
        if (len < 0.000001) continue;
        const nx = -dy / len;
        const ny = dx / len;
        quad(ax, ay, bx, by, nx, ny, -half, half, 0, 0);
        quad(ax, ay, bx, by, nx, ny, half, outer, 0, 1);
        quad(ax, ay, bx, by, nx, ny, -half, -outer, 0, 1);
      }
      if (k === 0) continue;
      gl.bufferData(gl.ARRAY_BUFFER, data.subarray(0, k), gl.DYNAMIC_DRAW);
      gl.uniform4fv(this.loc.color, _parseColour(prefs.lineColor));
      gl.drawArrays(gl.TRIANGLES, 0, k / 3);
    }
  }

  // --- Tooltip ------------------------------------------------------------------------------

  createTooltip() {
    const tip = document.createElement('div');
    tip.className = 'dravelune-chart-tooltip';
    Object.assign(tip.style, {
      position: 'absolute', display: 'none', background: 'rgba(0, 0, 0, 0.8)', color: 'white', padding: '8px',
      borderRadius: '4px', fontSize: '12px', pointerEvents: 'none', zIndex: '10', whiteSpace: 'nowrap',
    });
    this.element.appendChild(tip);
    this.tooltip = tip;
    this.tooltipTimer = null;
    const cancel = () => {
      if (this.tooltipTimer !== null) clearTimeout(this.tooltipTimer);
      this.tooltipTimer = null;
    };
    this.element.addEventListener('mousemove', (e) => {
      const rect = this.element.getBoundingClientRect();
      const x = e.clientX - rect.left;
      const y = e.clientY - rect.top;
      cancel();
      const inside = x >= this.margin.left && x <= this.cssWidth - this.margin.right &&
        y >= this.margin.top && y <= this.cssHeight - this.margin.bottom;
      if (!inside) return;
      this.tooltipTimer = setTimeout(() => {
        this.tooltipTimer = null;
        tip.textContent = this.tooltipText(x, y);
        tip.style.left = `${x + 10}px`;
        tip.style.top = `${y + 10}px`;
        tip.style.display = 'block';
      }, 500);
    });
    this.element.addEventListener('mouseleave', () => {
      cancel();
      tip.style.display = 'none';
    });
  }

  tooltipText(x, y) {
    const f = this.frequencyForX(x);
    const freq = f < 1000 ? `${Math.round(f)}Hz` : `${(f / 1000).toFixed(1)}kHz`;
    return `${freq}, ${this.dbForY(y, 'default').toFixed(1)}dB`;
  }
}
