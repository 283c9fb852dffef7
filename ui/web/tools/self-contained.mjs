// Finds every reference of a document to something outside itself: src, href, srcset,
// poster, data and action attributes of its markup, and url() and @import in its style
// sheets, other than data: URLs and the addresses allowed by the caller.
const ATTRIBUTE = /\s(src|href|srcset|poster|data|action|formaction|background)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+))/gi;
const CSS_URL = /url\(\s*("([^"]*)"|'([^']*)'|[^)]*?)\s*\)/gi;
const CSS_IMPORT = /@import\b/i;

function splitElements(html) {
  // Markup outside <script> and <style>, and the text of the <style> elements.
  const markup = [];
  const styles = [];
  const re = /<(script|style)\b[^>]*>([\s\S]*?)<\/\1\s*>/gi;
  let last = 0;
  let m;
  while ((m = re.exec(html))) {
    markup.push(html.slice(last, m.index) + html.slice(m.index, m.index + m[0].indexOf('>') + 1));
    if (m[1].toLowerCase() === 'style') styles.push(m[2]);
    last = m.index + m[0].length;
  }
  markup.push(html.slice(last));
  return { markup: markup.join(''), styles };
}

export function findExternalReferences(html, allowed = []) {
  const found = [];
  const ok = (value) => value.trim().toLowerCase().startsWith('data:') || allowed.includes(value.trim());
  const { markup, styles } = splitElements(html);
  for (const m of markup.matchAll(ATTRIBUTE)) {
    const value = m[3] ?? m[4] ?? m[5] ?? '';
    if (!ok(value)) found.push(`${m[1]}="${value.slice(0, 80)}"`);
  }
  const styleAttributes = [...markup.matchAll(/\sstyle\s*=\s*"([^"]*)"/gi)].map((m) => m[1]);
  for (const css of [...styles, ...styleAttributes]) {
    for (const m of css.matchAll(CSS_URL)) {
      const value = m[2] ?? m[3] ?? m[1];
      if (!ok(value)) found.push(`url(${value.slice(0, 80)})`);
    }
    if (CSS_IMPORT.test(css)) found.push('@import');
  }
  return found;
}
