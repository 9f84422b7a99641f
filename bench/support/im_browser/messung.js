// Page-side timing of the page benchmarks, loaded by the page itself under
// /bench/ (see seite.mjs).

// Median time to write `main` from empty and lay it out, over `laeufe` runs.
function miss(main, laeufe, schreibe) {
  const zeiten = [];
  for (let i = 0; i < laeufe; i++) {
    main.innerHTML = '';
    void main.offsetHeight;
    const start = performance.now();
    schreibe();
    void main.offsetHeight;
    main.getBoundingClientRect();
    zeiten.push(performance.now() - start);
  }
  zeiten.sort((a, b) => a - b);
  return zeiten[Math.floor(zeiten.length / 2)];
}

// A view's `render` against setting its finished markup alone: both once
// before timing, then each measured in full.
export function renderGegenHtml(main, laeufe, render) {
  const html = render();
  const zeichne = () => { main.innerHTML = render(); };
  const setze = () => { main.innerHTML = html; };
  miss(main, laeufe, zeichne);
  miss(main, laeufe, setze);
  return { render: miss(main, laeufe, zeichne), nurHtml: miss(main, laeufe, setze), laenge: html.length };
}
