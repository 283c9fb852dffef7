// Start-up appearance. A host that shows the page only once it is complete says so before
// the document runs, with window.draveluneStart = {dark: N} (the preferences' theme: 0
// follow the system, 1 light, 2 dark). The theme is then applied before the first paint and
// the page's content stays unshown over its ground colour until the plug-in's values and
// information have arrived and the fonts are ready: the editor appears once, complete and
// in its theme. Without such a host nothing changes here.
'use strict';

// The theme the page starts in: the host's word, else 0 (follow the system).
function draveluneStartDark() {
  const start = window.draveluneStart;
  const dark = start && typeof start === 'object' ? Number(start.dark) : 0;
  return dark === 1 || dark === 2 ? dark : 0;
}

(function holdUntilComplete() {
  const start = window.draveluneStart;
  if (!start || typeof start !== 'object') return;
  const root = document.documentElement;
  const dark = draveluneStartDark();
  const systemDark = !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  root.setAttribute('data-bs-theme', dark === 2 || (dark === 0 && systemDark) ? 'dark' : 'light');
  root.classList.add('dravelune-starting');
  let shown = false;
  const show = () => {
    if (shown) return;
    shown = true;
    root.classList.remove('dravelune-starting');
  };
  // The plug-in sends its information after every parameter value (the ready sequence): the
  // page is complete once the information has been applied. The reveal waits one animation
  // frame so that the chart's first frame is drawn with it.
  window.addEventListener('ArbitraryMessage', (e) => {
    if (Number(e.detail && e.detail.tag) !== -2) return;
    const fonts = document.fonts ? document.fonts.ready : Promise.resolve();
    fonts.then(() => requestAnimationFrame(show), show);
  });
  // A page that hears nothing still shows.
  setTimeout(show, 3000);
})();
