// The scripts that the Windows (WebView2) and macOS (WebKit) web views inject, taken from the
// C++ hosts and run in the page in each platform's order: the platform's IPlugSendMsg carries
// every message, key presses in the preset name field post nothing, a space key-down outside
// text fields posts one key message where the platform forwards keys, and the macOS ready
// script reports ready again after the load.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchBrowser, openEditor, settle } from './browser.mjs';

const injected = JSON.parse(execFileSync(process.env.DRAVELUNE_INJECTED_SCRIPTS, { encoding: 'utf8' }));

// What each platform gives the page to post with (window.chrome.webview, the "callback" script
// message handler), handing the messages to the test. The bridge also notes when each message
// came, relative to the load event.
function bridge(platform) {
  let loadedAt;
  window.addEventListener('load', () => { loadedAt = Date.now(); });
  window.__posts = [];
  const post = (m) => {
    const when = loadedAt === undefined ? 'before load' : Date.now() - loadedAt >= 100 ? '100 ms after load or later' : 'within 100 ms of load';
    window.__posts.push({ msg: m.msg, when });
    window.__dravelunePost(JSON.stringify(m));
  };
  if (platform === 'windows') window.chrome = { webview: { postMessage: post } };
  else window.webkit = { messageHandlers: { callback: { postMessage: post } } };
}

// Each script as the platform runs it: a global script (Playwright wraps init scripts in a
// function; indirect eval runs the text in the global scope again), at document creation or
// start, or once the document is parsed (WebKit's document end).
function initScript({ source, injection }) {
  const run = `(0, eval)(${JSON.stringify(source)});`;
  if (injection === 'documentEnd') return `document.addEventListener('DOMContentLoaded', () => { ${run} }, { once: true });`;
  return run;
}

const SPACE_DOWN = { msg: 'SKPFUI', keyCode: 32, utf8: ' ', S: false, C: false, A: false, isUp: false };

// Per platform: the key messages a space key-down outside text fields posts (the WebKit view
// injects no key listener), the ready reports the page posts with the platform's scripts, and
// the page's viewport metas (WebKit's document-end script adds one that cannot zoom).
const PLATFORMS = {
  windows: {
    spaceOutsideTextFields: [SPACE_DOWN],
    viewports: ['width=device-width, initial-scale=1.0, viewport-fit=cover'],
    ready: [{ msg: 'JSREADY', when: 'before load' }],
  },
  macos: {
    spaceOutsideTextFields: [],
    viewports: ['width=device-width, initial-scale=1.0, viewport-fit=cover',
      'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, shrink-to-fit=YES'],
    ready: [{ msg: 'JSREADY', when: 'before load' }, { msg: 'JSREADY', when: '100 ms after load or later' }],
  },
};

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

for (const [platform, expected] of Object.entries(PLATFORMS)) {
  test(`${platform}: the injected scripts post through the platform, keys only outside text fields, ready after load`, async () => {
    const scripts = injected[platform];
    assert.ok(scripts.length >= 2, `${platform} injects its scripts`);
    const { page, sent, consoleErrors } = await openEditor(browser, {
      clock: false,
      navigate: true,
      initScript: [{ content: `(${bridge})(${JSON.stringify(platform)});` }, ...scripts.map(initScript)],
    });
    // Real time: the ready script's timer runs as it would in the web view.
    const posts = () => page.evaluate(() => window.__posts);
    await page.waitForFunction((n) => window.__posts.filter((p) => p.msg === 'JSREADY').length >= n, expected.ready.length, { timeout: 10000 });
    await page.waitForTimeout(300);
    assert.deepEqual((await posts()).filter((p) => p.msg === 'JSREADY'), expected.ready);
    assert.deepEqual((await posts()).map((p) => p.msg), sent.map((m) => m.msg), 'every message went through the platform');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('meta[name=viewport]')].map((m) => m.content)), expected.viewports);

    const keyDowns = async (key) => {
      sent.length = 0;
      await page.keyboard.down(key);
      await settle(page);
      const messages = sent.filter((m) => m.msg === 'SKPFUI');
      await page.keyboard.up(key);
      return messages;
    };
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    assert.deepEqual(await keyDowns(' '), expected.spaceOutsideTextFields, 'space outside text fields');

    await page.click('#btn-save-preset');
    await page.waitForFunction(() => document.activeElement.id === 'preset-name-input');
    for (const key of [' ', 'a', 'Shift']) assert.deepEqual(await keyDowns(key), [], `${JSON.stringify(key)} in the preset name field`);
    assert.equal(await page.inputValue('#preset-name-input'), ' a');
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });
}
