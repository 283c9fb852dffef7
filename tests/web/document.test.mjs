// The document and its styles: layout at the editor's size and below, role colours, the state
// before the controls exist, the embedded fonts, and the page's self-containment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, openEditor, sendReadySequence, calls, pageHtml } from './browser.mjs';

const { findExternalReferences } = await import(
  pathToFileURL(path.resolve(process.env.DRAVELUNE_WEB_SOURCES ?? 'ui/web', 'tools/self-contained.mjs')).href);
const { readAboutLink } = await import(
  pathToFileURL(path.resolve(process.env.DRAVELUNE_WEB_SOURCES ?? 'ui/web', 'tools/build-page.mjs')).href);

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const layout = () => {
  const columns = (selector) => getComputedStyle(document.querySelector(selector)).gridTemplateColumns.split(' ').length;
  const root = document.documentElement;
  return {
    controls: columns('.dravelune-controls'),
    spectrum: columns('.dravelune-spectrum-main'),
    footer: columns('.dravelune-footer'),
    statusDirection: getComputedStyle(document.querySelector('.dravelune-status')).flexDirection,
    scrolls: root.scrollHeight > root.clientHeight || root.scrollWidth > root.clientWidth ||
      document.body.scrollHeight > document.body.clientHeight,
  };
};

test('at 1024 x 768 nothing scrolls; narrower editors change the layout at 1023, 991 and 767 pixels', async () => {
  const table = [
    { width: 1024, controls: 3, spectrum: 2, footer: 3, statusDirection: 'column' },
    { width: 1023, controls: 2, spectrum: 2, footer: 3, statusDirection: 'column' },
    { width: 991, controls: 2, spectrum: 1, footer: 3, statusDirection: 'row' },
    { width: 767, controls: 1, spectrum: 1, footer: 1, statusDirection: 'column' },
  ];
  for (const row of table) {
    const { page } = await openEditor(browser, { width: row.width, height: 768 });
    await sendReadySequence(page);
    await page.clock.runFor(100);
    const got = await page.evaluate(layout);
    assert.equal(got.controls, row.controls, `controls columns at ${row.width}`);
    assert.equal(got.spectrum, row.spectrum, `spectrum columns at ${row.width}`);
    assert.equal(got.footer, row.footer, `footer columns at ${row.width}`);
    assert.equal(got.statusDirection, row.statusDirection, `status cards at ${row.width}`);
    if (row.width === 1024) assert.equal(got.scrolls, false, 'the editor scrolls at 1024 x 768');
    await page.close();
  }
});

// Every element with its own text whose effective background is a role colour.
const textOnRoleFills = () => {
  const roles = ['rgb(255, 205, 67)', 'rgb(67, 205, 255)', 'rgb(255, 67, 205)'];
  const background = (el) => {
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
      const bg = getComputedStyle(node).backgroundColor;
      if (bg && bg !== 'rgba(0, 0, 0, 0)' && bg !== 'transparent') return bg;
    }
    return 'none';
  };
  const found = [];
  for (const el of document.querySelectorAll('body *')) {
    if (el.offsetParent === null && getComputedStyle(el).position !== 'fixed') continue;
    const ownText = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '') ||
      (el.tagName === 'INPUT' && el.value !== '');
    if (!ownText) continue;
    const bg = background(el);
    if (roles.includes(bg)) found.push({ text: (el.value || el.textContent).trim().slice(0, 20), bg, color: getComputedStyle(el).color });
  }
  return found;
};

test('in both themes every text on a yellow, cyan or magenta fill is black', async () => {
  for (const dark of [2, 1]) {
    const { page } = await openEditor(browser);
    await sendReadySequence(page, { dark });
    await page.evaluate(calls.spvfd(13, 1)); // Bypass on: the impact button lit
    await page.evaluate(calls.spvfd(9, 1)); // Lookahead on
    await page.evaluate(calls.samfd(304, { presets: [{ index: 0, name: 'Classic Kick-Bass' }] }));
    await page.click('#btn-load-preset');
    await page.clock.runFor(1000); // the backdrop's fade, then the dialog's
    const found = await page.evaluate(textOnRoleFills);
    const fills = new Set(found.map((f) => f.bg));
    assert.equal(fills.size, 3, `all three role fills carry text (${[...fills]})`);
    for (const f of found) assert.equal(f.color, 'rgb(0, 0, 0)', `"${f.text}" on ${f.bg} in theme ${dark}`);
    await page.close();
  }
});

test('before the controls exist every indicator points up and only the readout and the badge show text', async () => {
  const { page } = await openEditor(browser);
  const state = await page.evaluate(() => ({
    transforms: [...document.querySelectorAll('.rotator')].map((r) => getComputedStyle(r).transform),
    fields: [...document.querySelectorAll('.bx-knob-value__readout input')].map((i) => i.value),
    readout: document.getElementById('gr-meter-value').textContent,
    badge: document.getElementById('sidechain-status').textContent,
    about: ['about-version', 'about-build-date', 'about-copyright'].map((id) => document.getElementById(id).textContent),
    lit: document.querySelectorAll('.meter-on, .on').length,
  }));
  assert.equal(state.transforms.length, 8);
  for (const t of state.transforms) assert.equal(t, 'none');
  assert.deepEqual(state.fields, Array(8).fill(''));
  assert.equal(state.readout, '0.0 dB');
  assert.equal(state.badge, 'No SC');
  assert.deepEqual(state.about, ['', '', '']);
  assert.equal(state.lit, 0);
  await page.close();
});

test('the five faces load from the document and nothing comes from the network', async () => {
  const { page, blocked } = await openEditor(browser);
  const faces = await page.evaluate(async () => {
    const wanted = [['Exo 2', '400'], ['Exo 2', '600'], ['Exo 2', '800'], ['JetBrains Mono', '400'], ['JetBrains Mono', '700']];
    for (const [family, weight] of wanted) await document.fonts.load(`${weight} 16px "${family}"`);
    if ([...document.fonts].some((f) => f.status === 'error')) return 'a face failed';
    return wanted.map(([family, weight]) => [...document.fonts].some((f) => f.family.replace(/"/g, '') === family && f.weight === weight && f.status === 'loaded'));
  });
  assert.deepEqual(faces, [true, true, true, true, true]);
  assert.deepEqual(blocked, []);
  await page.close();
});

test('the built document passes the self-containment check and links only to the About address', async () => {
  const html = pageHtml();
  assert.deepEqual(findExternalReferences(html, [readAboutLink()]), []);
  assert.ok(html.endsWith('</html>\n'));
  const markup = html.replace(/<script\b[^>]*>[\s\S]*?<\/script>/gi, '');
  const links = [...markup.matchAll(/<a\b[^>]*>/g)].map((m) => m[0]);
  assert.equal(links.length, 1);
  assert.match(links[0], new RegExp(`href="${readAboutLink().replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}"`));
  assert.match(links[0], /target="_blank"/);
  assert.match(links[0], /rel="noopener noreferrer"/);
  // The check itself finds what it must.
  const sample = '<html><head><link rel="stylesheet" href="x.css"><style>a{background:url(http://e/x.png)}</style></head>' +
    '<body><img src="data:image/png;base64,AA"><script src="app.js"></script><script>var s = "src=\\"http://x\\"";</script></body></html>';
  assert.deepEqual(findExternalReferences(sample), ['href="x.css"', 'src="app.js"', 'url(http://e/x.png)']);
});
