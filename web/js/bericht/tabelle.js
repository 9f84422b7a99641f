// Tables and chips of the closing report. Tables are labelled as they are
// built: `hat-kopf` (and `viele-spalten` from six columns), `data-label` with
// the column's header text on every body cell, `leer` on an empty cell and
// the content of every other cell wrapped in `zelle`, so the narrow layout
// can show each row as a labelled block.
const ohneMarkup = (html) =>
  String(html).replace(/<[^>]*>/g, '').replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

const attribut = (text) => String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// A cell is markup, or { html, spalten, klasse }.
function zelle(wert) {
  return typeof wert === 'object' && wert !== null ? wert : { html: wert };
}

function istLeer(html) {
  const text = String(html ?? '');
  return text.trim() === '' && !/<(svg|img)\b/i.test(text);
}

// `kopf`: header cells (markup) or null for a table without a header row.
export function tabelle(kopf, zeilen, { klasse = '', zeilenKlassen = [] } = {}) {
  const klassen = ['bericht-tabelle'];
  if (klasse) klassen.push(klasse);
  const beschriftungen = [];
  let kopfHtml = '';
  if (kopf) {
    klassen.push('hat-kopf');
    for (const k of kopf.map(zelle)) {
      const text = ohneMarkup(k.html).trim();
      for (let i = 0; i < (k.spalten ?? 1); i += 1) beschriftungen.push(text);
    }
    if (beschriftungen.length >= 6) klassen.push('viele-spalten');
    kopfHtml = `<thead><tr>${kopf
      .map(zelle)
      .map((k) => `<th${k.spalten > 1 ? ` colspan="${k.spalten}"` : ''}>${k.html}</th>`)
      .join('')}</tr></thead>`;
  }
  const koerper = zeilen
    .map((zeile, z) => {
      let spalte = 0;
      const zellen = zeile.map(zelle).map((c) => {
        const label = beschriftungen[spalte];
        spalte += c.spalten ?? 1;
        const attrs = [];
        const cls = [c.klasse, istLeer(c.html) ? 'leer' : ''].filter(Boolean).join(' ');
        if (cls) attrs.push(`class="${cls}"`);
        if (c.spalten > 1) attrs.push(`colspan="${c.spalten}"`);
        if (label !== undefined) attrs.push(`data-label="${attribut(label)}"`);
        const inhalt = istLeer(c.html) ? '' : `<span class="zelle">${c.html}</span>`;
        return `<td${attrs.length ? ` ${attrs.join(' ')}` : ''}>${inhalt}</td>`;
      });
      const zk = zeilenKlassen[z];
      return `<tr${zk ? ` class="${zk}"` : ''}>${zellen.join('')}</tr>`;
    })
    .join('');
  return `<table class="${klassen.join(' ')}">${kopfHtml}<tbody>${koerper}</tbody></table>`;
}

// Compact two-column rows: label and value.
export function paare(zeilen, klasse = '') {
  return tabelle(null, zeilen.map(([a, b]) => [a, b]), { klasse: ['bericht-paare', klasse].filter(Boolean).join(' ') });
}

// A chip's colour class is its level: top, gut, ok, schwach, kritisch.
export function chip(stufe, text) {
  return `<span class="chip chip-${stufe}">${text}</span>`;
}

export function breitUndHandy(breit, handy) {
  return `<div class="nur-breit">${breit}</div><div class="nur-handy">${handy}</div>`;
}

export function abschnitt(nummer, titel, inhalt, klasse = '') {
  return `<section class="bericht-abschnitt${klasse ? ` ${klasse}` : ''}"><h3 class="bericht-abschnitt-titel"><span class="bericht-nummer">${nummer}.</span> ${titel}</h3>${inhalt}</section>`;
}

export function absatz(html, klasse = '') {
  return `<p${klasse ? ` class="${klasse}"` : ''}>${html}</p>`;
}
