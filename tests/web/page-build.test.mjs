// The page build's own checks: fonts must be TrueType faces that exist, and the document
// must not refer to anything outside itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const web = path.resolve(process.env.DRAVELUNE_WEB_SOURCES ?? 'ui/web');
const { fontFacesCss, FONT_FACES, buildPage } = await import(pathToFileURL(path.join(web, 'tools/build-page.mjs')).href);
const { woffToSfnt, isTrueType } = await import(pathToFileURL(path.join(web, 'tools/woff.mjs')).href);

test('the five faces become TrueType data with swap display', () => {
  const css = fontFacesCss();
  const faces = [...css.matchAll(/@font-face\{font-family:"([^"]+)";font-style:normal;font-weight:(\d+);font-display:swap;src:url\(data:font\/ttf;base64,([A-Za-z0-9+/=]+)\) format\("truetype"\)\}/g)];
  assert.deepEqual(faces.map((m) => `${m[1]} ${m[2]}`), ['Exo 2 400', 'Exo 2 600', 'Exo 2 800', 'JetBrains Mono 400', 'JetBrains Mono 700']);
  for (const m of faces) assert.ok(isTrueType(Buffer.from(m[3], 'base64')));
});

test('a missing face or one that is not TrueType fails the build', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dravelune-fonts-'));
  const woff = fs.readFileSync(path.join(web, 'node_modules', FONT_FACES[0].file));
  const cff = Buffer.from(woff);
  cff.write('OTTO', 4, 'latin1');
  fs.writeFileSync(path.join(dir, 'cff.woff'), cff);
  assert.throws(() => fontFacesCss([{ family: 'Exo 2', weight: 400, file: path.join(dir, 'absent.woff') }]), /font face missing/);
  assert.throws(() => fontFacesCss([{ family: 'Exo 2', weight: 400, file: path.join(dir, 'cff.woff') }]), /not TrueType/);
  assert.throws(() => woffToSfnt(Buffer.from('not a font at all, not even close to one')), /not a WOFF/);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the build gives the same bytes every time', () => {
  assert.ok(buildPage().equals(buildPage()));
});
