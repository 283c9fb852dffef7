// Shared set-up of the page tests: Debian's Chromium driven by playwright-core, a fresh
// profile, no network, the page loaded as an HTML string with IPlugSendMsg posting JSON text
// to the test, and the page clock in the test's hands.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(path.join(path.resolve(process.env.DRAVELUNE_NODE_MODULES ?? 'ui/web/node_modules'), 'resolve-from-here.js'));
const { chromium } = require('playwright-core');

export const PAGE_HTML = process.env.DRAVELUNE_PAGE_HTML;
export const ARTIFACTS = process.env.DRAVELUNE_ARTIFACTS ?? path.join(os.tmpdir(), 'dravelune-artifacts');
const CHROMIUM = process.env.DRAVELUNE_CHROMIUM ?? '/usr/bin/chromium';

export function pageHtml() {
  return fs.readFileSync(PAGE_HTML, 'utf8');
}

// One browser per test file. webgl: false starts it without WebGL (the chart's grid-only path).
export async function launchBrowser({ webgl = true } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dravelune-chromium-'));
  const args = [
    '--no-sandbox',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-dev-shm-usage',
    webgl ? '--enable-unsafe-swiftshader' : '--disable-webgl',
  ];
  if (!webgl) args.push('--disable-3d-apis');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args,
    viewport: { width: 1024, height: 768 },
    deviceScaleFactor: 1,
  });
  // Nothing leaves the machine, popups included; what was asked for is recorded.
  const requests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('data:') || url.startsWith('about:')) return route.continue();
    requests.push(url);
    return route.abort();
  });
  return {
    context,
    requests,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page with the editor loaded. plugin: true defines IPlugSendMsg (the page runs as in the
// plug-in) and window.__dravelunePost(jsonText); messages it posts are collected in `sent` as
// parsed JSON. initScript is one script or a list, added in order after that. navigate: true
// loads the page by a navigation instead of writing it into a blank document. Any request
// other than data: or about: is recorded in `blocked` (and aborted).
export async function openEditor(browser, { plugin = true, colorScheme = 'dark', width = 1024, height = 768, clock = true, frozen = false, html, initScript, navigate = false } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme });
  const sent = [];
  const blocked = [];
  const consoleErrors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  page.on('pageerror', (err) => consoleErrors.push(String(err)));
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('data:') || url.startsWith('about:')) return route.continue();
    blocked.push(url);
    return route.abort();
  });
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith('data:') && !url.startsWith('about:') && !blocked.includes(url)) blocked.push(url);
  });
  if (clock) await page.clock.install({ time: new Date('2026-07-01T12:00:00Z') });
  // frozen: no time passes while the page loads either (its start-up timers wait for the test).
  if (clock && frozen) await page.clock.pauseAt(new Date('2026-07-01T12:00:00Z'));
  if (plugin) {
    await page.exposeBinding('__dravelunePost', (_source, text) => sent.push(JSON.parse(text)));
    await page.addInitScript(() => {
      window.IPlugSendMsg = (message) => window.__dravelunePost(JSON.stringify(message));
    });
  }
  for (const script of [initScript ?? []].flat()) await page.addInitScript(script);
  if (navigate) {
    // The page as a document of its own, as a web view loads an HTML string: listeners that
    // init scripts add stay (the document.open of setContent would remove them).
    await page.goto(`data:text/html;base64,${Buffer.from(html ?? pageHtml(), 'utf8').toString('base64')}`, { waitUntil: 'load' });
  } else {
    // Init scripts run at navigation: start from a fresh blank document that has them.
    await page.goto('about:blank');
    await page.setContent(html ?? pageHtml(), { waitUntil: 'load' });
  }
  // From here on time moves only when the test says so (page.clock.runFor).
  if (clock && !frozen) await page.clock.pauseAt(new Date('2026-07-01T12:00:10Z'));
  return { page, sent, blocked, consoleErrors };
}

// The plug-in's side of the calls, as scripts run in the page.
const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
export const calls = {
  samfd: (tag, value) => {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    const data = b64(text);
    return `SAMFD(${tag}, ${Math.ceil(Buffer.byteLength(text) / 3) * 4 + 1}, "${data}")`;
  },
  spvfd: (index, value) => `SPVFD(${index}, ${value.toFixed(6)})`,
  scvfd: (tag, value) => `SCVFD(${tag}, ${value.toFixed(6)})`,
};

// The plug-in's parameter list (as the plug-in sends it).
export const PARAM_LIST = {
  id: 'params',
  params: [
    [0, 'Amount', 'int', 0, 100, 100, 1, 0, '%'],
    [1, 'Range', 'float', 0, 24, 24, 0.1, 0, 'dB'],
    [2, 'Sharpness', 'int', 0, 100, 30, 1, 0, '%'],
    [3, 'Mix', 'int', 0, 100, 100, 1, 0, '%'],
    [4, 'HP Detector', 'float', 20, 1000, 20, 1, 1, 'Hz'],
    [5, 'LP Detector', 'float', 2000, 20000, 20000, 1, 1, 'Hz'],
    [6, 'Attack', 'int', 0, 200, 8, 1, 0, 'ms'],
    [7, 'Release', 'float', 5, 2000, 90, 1, 0, 'ms'],
    [8, 'Auto Time', 'bool', 0, 1, 1, 1, 0, ''],
    [9, 'Lookahead', 'enum', 0, 1, 0, 1, 0, ''],
    [10, 'MSMode', 'enum', 0, 2, 0, 1, 0, ''],
    [11, 'Listen Mode', 'enum', 0, 2, 0, 1, 0, ''],
    [12, 'Output Gain', 'float', -12, 12, 0, 0.1, 0, 'dB'],
    [13, 'Bypass', 'bool', 0, 1, 0, 1, 0, ''],
  ].map(([id, name, type, min, max, def, step, displayType, label]) => ({
    default: def, displayType, id, label, max, min, name, rate: 'control', step, type,
  })),
};

// Runs the plug-in's ready answer: the parameter list, every default value, the information.
export async function sendReadySequence(page, info = {}) {
  await page.evaluate(calls.samfd(-1, PARAM_LIST));
  for (const p of PARAM_LIST.params) {
    const norm = p.displayType === 1 ? Math.log(p.default / p.min) / Math.log(p.max / p.min) : (p.default - p.min) / (p.max - p.min);
    await page.evaluate(calls.spvfd(p.id, norm));
  }
  await page.evaluate(calls.samfd(-2, { buildDate: 'Jul 27 2026', copyright: '(c) 2026 Brenix Audio', dark: 2, dbRange: -120,
    height: 768, manufacturer: 'Brenix', name: 'BrenixDravelune', numChans: 2, runtimeContract: 'dravelune-mvp-v1', sampleRate: 48000.0,
    schemaVersion: 2, sidechain: 0, tilt: 0.0, trackname: '', version: '1.0.1', width: 1024, ...info }));
}

// The tagged messages the page posted, decoded.
export function taggedMessages(sent, tag) {
  return sent
    .filter((m) => m.msg === 'SAMFUI' && (tag === undefined || m.msgTag === tag))
    .map((m) => ({ tag: m.msgTag, ctrlTag: m.ctrlTag, text: Buffer.from(m.data, 'base64').toString('utf8') }));
}

export function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// The normalized value of the control on the element with this id.
export function controlValue(page, id) {
  return page.evaluate((elementId) => document.getElementById(elementId)._iControlInstance.getValue(), id);
}

export function spvfuiSent(sent, paramIdx) {
  return sent.filter((m) => m.msg === 'SPVFUI' && (paramIdx === undefined || m.paramIdx === paramIdx));
}

export async function centreOf(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, height: box.height };
}

// Messages the page posted before this point have reached the test.
export function settle(page) {
  return page.evaluate(() => 0);
}
