// Joins the page sources into one self-contained document and, on request, writes it as a
// base64 C++ source for the module.
//
//   node tools/build-page.mjs --out page.html [--cpp EmbeddedPageData.cpp]
//
// Every <link rel="stylesheet" href> becomes an inline <style>, every <script src> an inline
// <script>, every <img src> a data URL. The font faces are generated from the Fontsource WOFF
// files, decompressed into TrueType. The result is UTF-8 and byte for byte the same on every
// build; the build fails when the document still refers to anything outside itself.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { woffToSfnt, isTrueType } from './woff.mjs';
import { findExternalReferences } from './self-contained.mjs';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const repoDir = path.resolve(webDir, '..', '..');

export const FONT_FACES = [
  { family: 'Exo 2', weight: 400, file: '@fontsource/exo-2/files/exo-2-latin-400-normal.woff' },
  { family: 'Exo 2', weight: 600, file: '@fontsource/exo-2/files/exo-2-latin-600-normal.woff' },
  { family: 'Exo 2', weight: 800, file: '@fontsource/exo-2/files/exo-2-latin-800-normal.woff' },
  { family: 'JetBrains Mono', weight: 400, file: '@fontsource/jetbrains-mono/files/jetbrains-mono-latin-400-normal.woff' },
  { family: 'JetBrains Mono', weight: 700, file: '@fontsource/jetbrains-mono/files/jetbrains-mono-latin-700-normal.woff' },
];

// The About link's address lives in one C++ header, shared with the web views' allow-list.
export function readAboutLink() {
  const header = fs.readFileSync(path.join(repoDir, 'ui', 'AboutLink.h'), 'utf8');
  const match = header.match(/kAboutLinkUrl\[\]\s*=\s*"(https:\/\/[^"\\]+)"/);
  if (!match) throw new Error('ui/AboutLink.h: kAboutLinkUrl not found');
  return match[1];
}

export function fontFacesCss(faces = FONT_FACES) {
  return faces.map(({ family, weight, file }) => {
    const woffPath = path.resolve(webDir, 'node_modules', file);
    if (!fs.existsSync(woffPath)) throw new Error(`font face missing: ${family} ${weight} (${file})`);
    const ttf = woffToSfnt(fs.readFileSync(woffPath));
    if (!isTrueType(ttf)) throw new Error(`font face is not TrueType: ${family} ${weight} (${file})`);
    return `@font-face{font-family:"${family}";font-style:normal;font-weight:${weight};font-display:swap;` +
      `src:url(data:font/ttf;base64,${ttf.toString('base64')}) format("truetype")}`;
  }).join('\n');
}

function resolveSource(ref) {
  if (ref.startsWith('node_modules/')) return path.join(webDir, ref);
  const full = path.resolve(webDir, ref);
  if (!full.startsWith(webDir + path.sep)) throw new Error(`source outside ui/web: ${ref}`);
  return full;
}

const stripSourceMaps = (text) =>
  text.replace(/\/\*#\s*sourceMappingURL=[^*]*\*\//g, '').replace(/^\s*\/\/[#@]\s*sourceMappingURL=.*$/gm, '');

const MIME = { '.svg': 'image/svg+xml', '.png': 'image/png' };

function dataUrl(file) {
  const mime = MIME[path.extname(file)];
  if (!mime) throw new Error(`no data URL type for ${file}`);
  return `data:${mime};base64,${fs.readFileSync(file).toString('base64')}`;
}

export function buildPage() {
  let html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
  const aboutLink = readAboutLink();
  html = html.replaceAll('{{ABOUT_LINK}}', aboutLink);

  html = html.replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, ref) => {
    const css = ref === 'generated:font-faces' ? fontFacesCss() : stripSourceMaps(fs.readFileSync(resolveSource(ref), 'utf8'));
    return `<style>\n${css.trim().replace(/<\/style/gi, '<\\/style')}\n</style>`;
  });
  html = html.replace(/<script src="([^"]+)"><\/script>/g, (_, ref) => {
    const js = stripSourceMaps(fs.readFileSync(resolveSource(ref), 'utf8'));
    return `<script>\n${js.trim().replace(/<\/script/gi, '<\\/script')}\n</script>`;
  });
  html = html.replace(/(<img\b[^>]*\bsrc=")([^"]+)"/g, (_, head, ref) =>
    ref.startsWith('data:') ? `${head}${ref}"` : `${head}${dataUrl(resolveSource(ref))}"`);

  if (!html.endsWith('</html>\n')) html = html.replace(/\s*$/, '\n');
  const external = findExternalReferences(html, [aboutLink]);
  if (external.length) throw new Error(`the page refers to resources outside itself:\n  ${external.join('\n  ')}`);
  return Buffer.from(html, 'utf8');
}

export function embeddedPageSource(page) {
  const b64 = page.toString('base64');
  const lines = [];
  for (let i = 0; i < b64.length; i += 120) lines.push(`    "${b64.slice(i, i + 120)}"`);
  return `// Generated from ui/web by ui/web/tools/build-page.mjs. Do not edit.
#include "ui/EmbeddedPage.h"

extern const char EmbeddedPageBase64[] =
${lines.join('\n')};

extern const std::size_t kEmbeddedPageLength = ${page.length};
`;
}

function write(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  try {
    const page = buildPage();
    write(option('--out') ?? path.join(webDir, 'dist', 'dravelune.html'), page);
    const cpp = option('--cpp');
    if (cpp) write(cpp, embeddedPageSource(page));
  } catch (err) {
    console.error(`build-page: ${err.message}`);
    process.exit(1);
  }
}
