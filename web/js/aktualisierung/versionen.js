// Version texts compared as the release notes need it: only the first three
// parts count, a missing or unreadable part counts as 0.

function teile(text) {
  const stuecke = String(text ?? '').split('.');
  return [0, 1, 2].map((i) => {
    const stueck = stuecke[i] ?? '';
    const zahl = Number(stueck);
    return stueck.trim() !== '' && Number.isFinite(zahl) ? zahl : 0;
  });
}

// Whether version a is older than version b.
export function istAelter(a, b) {
  const x = teile(a);
  const y = teile(b);
  for (let i = 0; i < 3; i += 1) if (x[i] !== y[i]) return x[i] < y[i];
  return false;
}
