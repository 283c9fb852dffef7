// Control library: page elements bound to a plug-in parameter or a message tag. Input moves a
// normalized value (0..1), which is drawn, sent with SPVFUI and shared with the other
// controls of the same parameter; values from the plug-in are taken without echo. A drag is
// framed by BPCFUI and EPCFUI, so that the host hears it as one edit; any other change is a
// lone SPVFUI.
'use strict';

if (!Element.prototype.matches) {
  Element.prototype.matches = Element.prototype.msMatchesSelector || Element.prototype.webkitMatchesSelector;
}
if (!Element.prototype.closest) {
  Element.prototype.closest = function (selector) {
    let el = this;
    while (el && el.nodeType === 1) {
      if (el.matches(selector)) return el;
      el = el.parentElement || el.parentNode;
    }
    return null;
  };
}

// Drag state of the draggable number fields.
var _activeDraggableId = null;

function _endDrag(control) {
  control.setCaptured(false);
  control.getDomElement().classList.remove('captured-control');
  if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
  control.getDomElement().blur();
}

function _setActiveDraggable(identity) {
  document.querySelectorAll('.draggable-input').forEach((el) => {
    const control = el._iControlInstance;
    if (control && control.identity !== identity && control.isCaptured()) _endDrag(control);
  });
  _activeDraggableId = identity;
}

function _resetAllDraggableStates() {
  document.querySelectorAll('.draggable-input').forEach((el) => {
    const control = el._iControlInstance;
    if (control && control.isCaptured()) _endDrag(control);
  });
  _activeDraggableId = null;
}

function _resetDraggableControl(identity) {
  document.querySelectorAll('.draggable-input').forEach((el) => {
    const control = el._iControlInstance;
    if (control && control.identity === identity && control.isCaptured()) _endDrag(control);
  });
  if (_activeDraggableId === identity) _activeDraggableId = null;
}

document.addEventListener('mousedown', (e) => {
  if (_activeDraggableId !== null && !(e.target.closest && e.target.closest('.draggable-input'))) _resetAllDraggableStates();
});
document.addEventListener('mouseup', (e) => {
  if (_activeDraggableId !== null && !(e.target.closest && e.target.closest('.draggable-input'))) _resetAllDraggableStates();
});

function _registeredControls() {
  return typeof controls !== 'undefined' && Array.isArray(controls) ? controls : [];
}

function _isDropDownTarget(target) {
  return !!(target && target.closest && (target.closest('select') || target.closest('option')));
}

class iControl {
  constructor(options = {}) {
    this.element = typeof options.id === 'string' ? document.getElementById(options.id) : options.element;
    if (!this.element) throw new Error(`iControl: no element "${options.id}"`);
    this.element._iControlInstance = this;
    this.readElementSize();
    this.captured = false;
    this.informHost = true;
    this.paramIdx = -1;
    this.identity = `control_${Date.now()}_${Math.random().toString(36).slice(2, 11).padEnd(9, '0')}`;
    this.min = 0;
    this.max = 1;
    this.defaultValue = 0;
    this.value = 0;
    this.stepCount = 10;
    this.plainStep = 0;
    this.displayType = 0;
    this.label = '';
    this.changeCallback = () => {};
    this.suppressChangeEvent = false;
    this.framePending = false;
    this.pendingValue = undefined;
    this.deferWhileCaptured = true;
    this.dragThresholdFactor = 0.25;
    this.messageId = -1;
    this.disabled = false;
    this.gestureParam = -1; // the parameter whose drag the plug-in was told of; -1 when none

    if (options.paramData) this.applyParamData(options.paramData);
    if (options.value !== undefined && isFinite(Number(options.value))) this.value = Math.min(1, Math.max(0, Number(options.value)));
    if (options.messageId !== undefined && options.messageId !== null && options.messageId !== '') this.messageId = Number(options.messageId);

    this.element.addEventListener('dblclick', (e) => {
      e.stopPropagation();
      if (this.disabled) return;
      this.setValue(this.toNormalized(this.defaultValue));
    });
    this.observeLayout();
  }

  readElementSize() {
    const style = window.getComputedStyle(this.element);
    this.width = parseFloat(style.width) || this.element.offsetWidth || 0;
    this.height = parseFloat(style.height) || this.element.offsetHeight || 0;
    this.left = parseFloat(style.left) || 0;
    this.top = parseFloat(style.top) || 0;
  }

  // Draws the current value again after the element's layout changed.
  redrawLayout() {
    this.setValue(this.value);
  }

  observeLayout() {
    const redraw = () => {
      if (this.element.offsetParent !== null) this.redrawLayout();
    };
    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(redraw);
      this.resizeObserver.observe(this.element);
    } else {
      window.addEventListener('resize', redraw);
      document.addEventListener('transitionend', redraw);
      document.addEventListener('animationend', redraw);
    }
  }

  getDomElement() { return this.element; }
  getParamIdx() { return this.paramIdx; }
  getMessageIdx() { return this.messageId; }
  setMessageIdx(tag) { this.messageId = Number(tag); }
  getValue() { return this.value; }
  isCaptured() { return this.captured; }
  // However a drag ends (release, another control pressed, a draggable field reset), its
  // gesture ends with it.
  setCaptured(captured) {
    const wasCaptured = this.captured;
    this.captured = !!captured;
    if (wasCaptured && !this.captured) this.endGesture();
  }
  setInformHostOfParamChange(inform) { this.informHost = !!inform; }
  setChangeCallback(callback) { this.changeCallback = typeof callback === 'function' ? callback : () => {}; }
  setDefault(plain) { this.defaultValue = Number(plain); }
  getDefault() { return this.defaultValue; }
  isDisabled() { return this.disabled; }
  setDisabled(disabled) {
    this.disabled = !!disabled;
    this.element.classList.toggle('disabled', this.disabled);
  }
  redraw() { this.changeCallback(this.fromNormalized(this.value)); }

  applyParamData(data) {
    this.paramIdx = Number(data.id);
    this.min = Number(data.min);
    this.max = Number(data.max);
    this.defaultValue = Number(data.default);
    const step = Number(data.step);
    this.plainStep = isFinite(step) && step > 0 ? step : 0;
    this.stepCount = this.plainStep > 0 ? 1 / this.plainStep : 1;
    this.displayType = Number(data.displayType ?? data.displaytype ?? 0) || 0;
    this.label = data.label ?? '';
    this.value = this.toNormalized(this.defaultValue);
  }

  setParamData(data) {
    this.applyParamData(data);
    this.changeCallback(this.fromNormalized(this.value));
  }

  fromNormalized(v) {
    const { min, max } = this;
    switch (this.displayType) {
      case 1: {
        const m = Math.max(min, 0.000001);
        return Math.exp(Math.log(m) + v * Math.log(max / m));
      }
      case 2: return undefined;
      case 3: return min + Math.pow(v, 0.5) * (max - min);
      case 4: return min + Math.pow(v, 2) * (max - min);
      case 5: return min + Math.pow(v, 0.3) * (max - min);
      case 6: return min + Math.pow(v, 3) * (max - min);
      default: return min + (max - min) * v;
    }
  }

  toNormalized(x) {
    const { min, max } = this;
    const t = (x - min) / (max - min);
    switch (this.displayType) {
      case 1: {
        const m = Math.max(min, 0.000001);
        return (Math.log(x) - Math.log(m)) / Math.log(max / m);
      }
      case 2: return undefined;
      case 3: return Math.pow(t, 2);
      case 4: return Math.pow(t, 0.5);
      case 5: return Math.pow(t, 1 / 0.3);
      case 6: return Math.pow(t, 1 / 3);
      default: return t;
    }
  }

  clampPlain(x) { return Math.min(this.max, Math.max(this.min, x)); }

  dragThreshold() {
    if (!this.captured) return 0;
    const plain = this.fromNormalized(this.value);
    const next = this.toNormalized(this.clampPlain(plain + 1 / this.stepCount));
    const threshold = Math.abs(next - this.value) * this.dragThresholdFactor;
    return isFinite(threshold) ? threshold : 0;
  }

  setValue(value) {
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    const request = Math.min(1, Math.max(0, value));
    const threshold = this.dragThreshold();
    const difference = Math.abs(request - this.value);
    if (difference < threshold) {
      this.pendingValue = request;
    } else if (difference > 0) {
      this.value = request;
      this.pendingValue = request;
    }
    if (this.captured && this.deferWhileCaptured) {
      if (!this.framePending) {
        this.framePending = true;
        requestAnimationFrame(() => {
          this.framePending = false;
          if (this.pendingValue !== undefined) {
            const pending = this.pendingValue;
            this.pendingValue = undefined;
            this.flushChange(pending);
          }
        });
      }
      return;
    }
    if (this.pendingValue !== undefined) {
      const pending = this.pendingValue;
      this.pendingValue = undefined;
      this.flushChange(pending);
    }
  }

  beginGesture() {
    if (this.gestureParam >= 0 || !this.informHost || this.paramIdx < 0 || typeof BPCFUI !== 'function') return;
    this.gestureParam = this.paramIdx;
    BPCFUI(this.gestureParam);
  }

  // The drag's last value goes out before its end, not in the next animation frame.
  endGesture() {
    if (this.gestureParam < 0) return;
    if (this.pendingValue !== undefined) {
      const pending = this.pendingValue;
      this.pendingValue = undefined;
      this.flushChange(pending);
    }
    const index = this.gestureParam;
    this.gestureParam = -1;
    if (typeof EPCFUI === 'function') EPCFUI(index);
  }

  flushChange(pending) {
    if (this.informHost && typeof SPVFUI === 'function' && this.paramIdx >= 0) SPVFUI(this.paramIdx, this.value);
    this.changeCallback(this.fromNormalized(this.value));
    if (!this.suppressChangeEvent) this.element.dispatchEvent(new Event('change'));
    if (this.informHost && this.paramIdx >= 0) {
      for (const other of _registeredControls()) {
        if (other === this || other.getParamIdx() != this.paramIdx) continue;
        const inform = other.informHost;
        const suppress = other.suppressChangeEvent;
        other.informHost = false;
        other.suppressChangeEvent = true;
        try {
          other.setValue(pending);
        } finally {
          other.informHost = inform;
          other.suppressChangeEvent = suppress;
        }
      }
    }
  }
}

class iDraggable extends iControl {
  constructor(options = {}) {
    super(options);
    this.horizontal = !!options.horizontal;
    this.baseGearing = options.gearing !== undefined ? Number(options.gearing) : this.horizontal ? 2 : 4;
    this.startX = -1;
    this.startY = -1;
    this.ownTouchMove = !!options.ownTouchMove;
    this.installDragHandlers();
    if (typeof MutationObserver !== 'undefined') {
      new MutationObserver(() => this.readElementSize()).observe(this.element, { attributes: true, childList: true, subtree: true });
    }
  }

  gearing(shift) { return this.baseGearing * (shift ? 4 : 1); }

  installDragHandlers() {
    const el = this.element;
    const press = (x, y) => {
      if (this.disabled) return;
      _setActiveDraggable(this.identity);
      for (const other of _registeredControls()) {
        if (other !== this && other.isCaptured()) {
          other.setCaptured(false);
          other.getDomElement().classList.remove('captured-control');
        }
      }
      this.startX = x;
      this.startY = y;
      this.setCaptured(true);
      el.classList.add('captured-control');
      // Only a press that can drag (primary button, touch) is a gesture for the host.
      if (x >= 0 && y >= 0) this.beginGesture();
    };
    el.addEventListener('mousedown', (e) => {
      const primary = (e.buttons & 1) === 1;
      press(primary ? e.clientX : -1, primary ? e.clientY : -1);
    });
    el.addEventListener('touchstart', (e) => {
      const t = e.touches[0];
      if (t) press(t.clientX, t.clientY);
    }, { passive: true });

    document.addEventListener('mousemove', (e) => {
      if (!this.captured || (e.buttons & 1) !== 1) return;
      e.preventDefault();
      this.applyMove(e.clientX, e.clientY, e.shiftKey);
    });
    if (!this.ownTouchMove) {
      document.addEventListener('touchmove', (e) => {
        if (!this.captured) return;
        const t = e.touches[0];
        if (t) this.applyMove(t.clientX, t.clientY, false);
      }, { passive: true });
    }

    const release = (e) => {
      if (_isDropDownTarget(e.target)) return;
      // A control disabled during its drag keeps its capture, but the host hears the end.
      if (this.disabled) {
        this.endGesture();
        return;
      }
      if (!this.captured) return;
      this.setCaptured(false);
      el.classList.remove('captured-control');
      if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
      el.blur();
    };
    document.addEventListener('mouseup', release);
    el.addEventListener('touchend', release);

    el.addEventListener('wheel', (e) => {
      e.preventDefault();
      if (this.disabled) return;
      const sign = this.horizontal ? -1 : 1;
      this.setValue(this.value + sign * -(e.deltaY / 100) * 0.05 / this.gearing(e.shiftKey));
    }, { passive: false });

    el.addEventListener('mouseenter', () => {
      if (!this.captured && !this.disabled) el.style.cursor = this.horizontal ? 'ew-resize' : 'ns-resize';
    });
    el.addEventListener('mouseleave', () => {
      el.style.cursor = '';
    });
  }

  applyMove(x, y, shift) {
    const gearing = this.gearing(shift);
    let delta;
    if (this.horizontal) {
      if (this.startX < 0) return;
      delta = ((this.startX - x) / (this.width || 1)) * 0.5 / gearing;
    } else {
      if (this.startY < 0) return;
      delta = ((this.startY - y) / (this.height || 1)) * 0.5 / gearing;
    }
    this.setValue(this.value + delta);
    this.startX = x;
    this.startY = y;
  }
}

// Knobs and faders show their value in a readout field (id + "-val"): a number field, or a
// drop-down list.
function _bindReadout(control, options) {
  const field = options.readout || document.getElementById(`${control.element.id}-val`);
  control.readout = field;
  if (!field) return;
  if (field.tagName === 'SELECT') {
    control.dragThresholdFactor = 0;
    control.baseGearing = 1;
    field.addEventListener('change', () => {
      const plain = Number(field.value);
      if (isFinite(plain)) control.setValue(control.toNormalized(control.clampPlain(plain)));
    });
    return;
  }
  const commit = () => {
    if (control.disabled || field.readOnly) return;
    const text = String(field.value).trim();
    let plain = text === '' ? 0 : Number(text);
    if (!isFinite(plain)) plain = control.fromNormalized(control.value);
    control.setValue(control.toNormalized(control.clampPlain(plain)));
    control.showReadout();
  };
  field.addEventListener('click', () => field.select());
  field.addEventListener('blur', commit);
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      field.blur();
    }
  });
}

// Writes that would only repeat what is shown are left out: each one restyles the page.
function _writeTransform(el, transform) {
  if (!el || el._shownTransform === transform) return;
  el._shownTransform = transform;
  el.style.transform = transform;
}

function _writeValue(field, text) {
  if (field.value !== text) field.value = text;
}

function _readoutText(control) {
  const plain = control.fromNormalized(control.value);
  if (typeof plain !== 'number' || !isFinite(plain)) return '';
  return String(Math.round(plain * control.stepCount) / control.stepCount);
}

class iRotatingKnob extends iDraggable {
  constructor(options = {}) {
    super({ gearing: 2, ...options });
    _bindReadout(this, options);
    if (this.readout && this.readout.tagName === 'SELECT') this.baseGearing = 1;
    const root = this.element.tagName === 'OBJECT' && this.element.contentDocument ? this.element.contentDocument : this.element;
    // The rotator keeps its style sheet background, so that it follows theme changes.
    this.rotator = root.querySelector('.rotator');
  }

  showReadout() {
    if (this.readout && document.activeElement !== this.readout) _writeValue(this.readout, _readoutText(this));
  }

  setValue(value) {
    super.setValue(value);
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    const angle = Math.min(135, Math.max(-135, -135 + 270 * this.value));
    _writeTransform(this.rotator, `rotate(${angle}deg)`);
    this.showReadout();
  }
}

class iVerticalFader extends iDraggable {
  constructor(options = {}) {
    super({ gearing: 0.5, ...options });
    _bindReadout(this, options);
    this.cursor = this.element.querySelector('.cursor');
    window.addEventListener('resize', () => this.setValue(this.value));
  }

  showReadout() {
    if (this.readout && document.activeElement !== this.readout) _writeValue(this.readout, _readoutText(this));
  }

  setValue(value) {
    super.setValue(value);
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    if (this.cursor) {
      const travel = this.element.clientHeight - this.cursor.offsetHeight;
      _writeTransform(this.cursor, `translateY(${-this.value * travel}px)`);
    }
    this.showReadout();
  }
}

class iDraggableInput extends iDraggable {
  constructor(options = {}) {
    super({ ...options, ownTouchMove: true });
    this.element.classList.add('draggable-input');
    const el = this.element;
    let touchStart = null;
    el.addEventListener('touchstart', (e) => {
      const t = e.touches[0];
      if (!t) return;
      e.preventDefault();
      touchStart = { x: t.clientX, y: t.clientY, time: Date.now(), moved: false };
    }, { passive: false });
    el.addEventListener('touchmove', (e) => {
      const t = e.touches[0];
      if (!t || !touchStart) return;
      if (Math.abs(t.clientX - touchStart.x) > 5 || Math.abs(t.clientY - touchStart.y) > 5) touchStart.moved = true;
      if (touchStart.moved && this.captured) this.applyMove(t.clientX, t.clientY, false);
    }, { passive: true });
    el.addEventListener('touchend', () => {
      if (touchStart && !touchStart.moved && Date.now() - touchStart.time <= 200) {
        el.focus();
        setTimeout(() => el.select(), 10);
      }
      touchStart = null;
    });
    el.addEventListener('click', () => el.select());
    const commit = () => {
      const text = String(el.value).trim();
      let plain = text === '' ? 0 : Number(text);
      if (!isFinite(plain)) return;
      this.setValue(this.toNormalized(this.clampPlain(plain)));
    };
    el.addEventListener('blur', commit);
    el.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        el.blur();
      }
    });
  }

  setValue(value) {
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    let request = Math.min(1, Math.max(0, value));
    const lo = this.element.getAttribute('min');
    const hi = this.element.getAttribute('max');
    const plain = this.fromNormalized(request);
    if (lo !== null && isFinite(Number(lo)) && plain < Number(lo)) request = this.toNormalized(Number(lo));
    if (hi !== null && isFinite(Number(hi)) && plain > Number(hi)) request = this.toNormalized(Number(hi));
    super.setValue(request);
    if (document.activeElement !== this.element) _writeValue(this.element, _readoutText(this));
  }
}

class iSwitch extends iControl {
  constructor(options = {}) {
    super(options);
    this.element.addEventListener('click', (e) => {
      e.stopPropagation();
      if (this.disabled) return;
      this.setValue(this.value === 1 ? 0 : 1);
      this.element.blur();
    });
  }

  setValue(value) {
    super.setValue(value);
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    if (this.element.type === 'checkbox') this.element.checked = this.value === 1;
    else this.element.classList.toggle('on', this.value === 1);
  }
}

class iSelect extends iControl {
  constructor(options = {}) {
    super(options);
    this.element.addEventListener('change', () => {
      if (this.drawing || this.disabled) return;
      const plain = Number(this.element.value);
      if (isFinite(plain)) this.setValue(this.toNormalized(this.clampPlain(plain)));
      this.element.blur();
    });
  }

  setValue(value) {
    super.setValue(value);
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    const plain = Math.round(this.fromNormalized(this.value));
    this.drawing = true;
    for (const option of this.element.options) {
      if (Number(option.value) === plain) {
        if (this.element.value !== option.value) this.element.value = option.value;
        break;
      }
    }
    this.drawing = false;
  }

  flushChange(pending) {
    this.drawing = true;
    try {
      super.flushChange(pending);
    } finally {
      this.drawing = false;
    }
  }
}

class iRadio extends iControl {
  constructor(options = {}) {
    super(options);
    const name = this.element.getAttribute('name');
    this.radios = name ? [...document.querySelectorAll(`input[type="radio"][name="${CSS.escape(name)}"]`)] : [this.element];
    for (const radio of this.radios) {
      radio._iControlInstance = this;
      if (radio.labels) for (const label of radio.labels) label._iControlInstance = this;
      radio.addEventListener('click', () => {
        if (this.disabled) return;
        const plain = Number(radio.value);
        if (isFinite(plain)) this.setValue(this.toNormalized(this.clampPlain(plain)));
      });
    }
  }

  setValue(value) {
    super.setValue(value);
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    const plain = this.fromNormalized(this.value);
    for (const radio of this.radios) radio.checked = Number(radio.value) === Math.round(plain);
  }
}

class iText extends iControl {
  constructor(options = {}) {
    super(options);
    this.element.addEventListener('input', () => {
      const plain = Number(this.element.value);
      if (isFinite(plain)) this.setValue(this.toNormalized(this.clampPlain(plain)));
    });
  }

  setValue(value) {
    super.setValue(value);
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    if (document.activeElement !== this.element) this.element.value = String(this.fromNormalized(this.value));
  }
}

class iButton extends iControl {
  constructor(options = {}) {
    super(options);
    this.element.addEventListener('click', () => {
      if (this.disabled) return;
      this.setValue(1);
      this.setValue(0);
    });
  }
}

class iSegmentMeter extends iControl {
  constructor(options = {}) {
    super(options);
    const num = (v, d) => (v !== undefined && v !== null && v !== '' && isFinite(Number(v)) ? Number(v) : d);
    this.meterMin = num(options.min, 0);
    this.meterMax = num(options.max, 1);
    this.zero = num(options.zero, this.meterMin);
    this.decayTime = num(options.decayTime, 100);
    this.peakHold = options.peakHold === undefined ? true : String(options.peakHold) !== 'false';
    this.segmentCount = num(options.nrSegments, this.element.children.length);
    this.bidirectional = String(options.bidirectional) === '1' || String(options.bidirectional) === 'true';
    this.meterValue = this.meterMin - 1;
    this.peak = this.meterMin;
    this.drawPending = false;
    if (this.decayTime > 0) {
      setInterval(() => {
        if (this.meterValue > this.meterMin) {
          this.meterValue -= 1;
          this.scheduleDraw();
        }
      }, this.decayTime);
      setInterval(() => {
        this.peak = this.meterMin;
        this.scheduleDraw();
      }, 3000);
    }
  }

  setValue(v) {
    if (typeof v !== 'number' || Number.isNaN(v)) return;
    const value = Math.floor(v);
    const before = [this.meterValue, this.peak];
    if (this.decayTime === 0 || this.bidirectional) {
      this.meterValue = value;
      this.peak = value;
    } else {
      if (value > this.meterValue) this.meterValue = value;
      if (value > this.peak) this.peak = value;
    }
    if (this.meterValue !== before[0] || this.peak !== before[1]) this.scheduleDraw();
  }

  // The meter's value is its own, not the base class's normalized one.
  redrawLayout() {
    this.scheduleDraw();
  }

  scheduleDraw() {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      this.drawPending = false;
      this.draw();
    });
  }

  draw() {
    const lo = Math.min(this.zero, this.meterValue);
    const hi = Math.max(this.zero, this.meterValue);
    const segments = [...this.element.children].slice(0, this.segmentCount);
    for (const segment of segments) {
      const v = Number(segment.getAttribute('data-value'));
      let lit = v >= lo && v <= hi;
      if (this.peakHold && this.peak > this.meterMin && v === this.peak) lit = true;
      segment.classList.toggle('meter-on', lit);
    }
  }
}

class iNeedleVUMeter extends iControl {
  constructor(options = {}) {
    super(options);
    const ticks = options.ticks
      ? String(options.ticks).split(',').map((t) => parseInt(t, 10)).filter((t) => isFinite(t))
      : [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3];
    this.ticks = ticks;
    this.vuMin = ticks[0];
    this.vuMax = ticks[ticks.length - 1];
    this.linear = String(options.shape || '') === 'lin';
    const redIfAbove = options.redIfAbove !== undefined && isFinite(Number(options.redIfAbove)) ? Number(options.redIfAbove) : 0;
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 400 220');
    for (const db of ticks) {
      const x = this.tickX(db);
      const alert = db > redIfAbove;
      const line = document.createElementNS(ns, 'line');
      line.setAttribute('x1', x); line.setAttribute('x2', x);
      line.setAttribute('y1', 40); line.setAttribute('y2', 60);
      line.setAttribute('stroke-width', 4);
      line.setAttribute('stroke', alert ? 'red' : 'black');
      line.setAttribute('class', alert ? 'tick-alert' : 'tick');
      svg.appendChild(line);
      const label = document.createElementNS(ns, 'text');
      label.setAttribute('x', x); label.setAttribute('y', 95);
      label.setAttribute('text-anchor', 'middle');
      label.setAttribute('font-family', 'Arial');
      label.setAttribute('font-size', 22);
      label.setAttribute('fill', alert ? 'red' : 'black');
      label.setAttribute('class', alert ? 'label-alert' : 'label');
      label.textContent = String(db);
      svg.appendChild(label);
    }
    this.needle = document.createElementNS(ns, 'line');
    this.needle.setAttribute('x1', 200); this.needle.setAttribute('y1', 220);
    this.needle.setAttribute('x2', 200); this.needle.setAttribute('y2', 20);
    this.needle.setAttribute('stroke', 'black');
    this.needle.setAttribute('stroke-width', 4);
    svg.appendChild(this.needle);
    const pivot = document.createElementNS(ns, 'circle');
    pivot.setAttribute('cx', 200); pivot.setAttribute('cy', 220); pivot.setAttribute('r', 30);
    svg.appendChild(pivot);
    this.element.appendChild(svg);
    this.level = this.vuMin;
    this.env = this.vuMin;
    const a = Math.pow(0.001, 1 / (0.3 * 60));
    const frame = () => {
      for (let i = 0; i < 2; i++) this.env = a * (this.env - this.level) + this.level;
      this.env = Math.min(this.vuMax, Math.max(this.vuMin, this.env));
      const x = this.tickX(this.env);
      const angle = Math.asin(Math.min(1, Math.max(-1, (x - 200) / 200)));
      this.needle.setAttribute('x2', 200 + 200 * Math.sin(angle));
      this.needle.setAttribute('y2', 220 - 200 * Math.cos(angle));
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  tickX(db) {
    if (this.linear) return 70 + ((db - this.vuMin) / (this.vuMax - this.vuMin)) * 260;
    return (Math.exp(Math.log(1.055) * 2.1 * db) * 400) / 1.5;
  }

  setValue(db) {
    if (typeof db !== 'number' || Number.isNaN(db)) return;
    this.level = db;
  }
}
