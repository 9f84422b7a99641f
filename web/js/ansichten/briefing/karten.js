// The cards of one briefing and of the history. Every value from outside is
// escaped before it reaches the markup.
import { uebersetze, maskiere, fmt } from '../../seite.js';
import { zeitText, preisStellen, anfang } from './werte.js';

const t = (key, werte) => maskiere(uebersetze(key, werte));
const STRICH = '—';
export const HISTORIE_ZEICHEN = 90;

const STATUS = Object.freeze({
  not_configured: { pill: 'briefing.not_configured', stil: 'pill-idle', hinweis: () => t('briefing.not_configured_hint') },
  pending: { pill: 'briefing.pending', stil: 'pill-idle', hinweis: () => t('briefing.databento_pending') },
  error: { pill: 'briefing.error', stil: 'pill-off', hinweis: null },
});

// A section that is not "ok": its pill and its hint.
export function statusKarte(titel, section) {
  const art = STATUS[section.status];
  const stil = art?.stil ?? 'pill-idle';
  const pill = art?.pill ?? 'briefing.error';
  const hinweis = art?.hinweis
    ? art.hinweis()
    : `${t('briefing.source_error')}: ${maskiere(section.message ?? '')}`;
  return `<div class="card briefing-karte" data-status="${maskiere(section.status)}">
      <div class="card-kopf"><h3>${t(titel)}</h3><span class="pill ${stil}">${t(pill)}</span></div>
      <p class="hint">${hinweis}</p>
    </div>`;
}

function zusammenfassung(briefing) {
  const text = typeof briefing.summary === 'string' ? briefing.summary : '';
  if (!text) {
    return `<div class="card briefing-einordnung"><h3>${t('briefing.summary')}</h3>
      <p class="hint warn">${t('briefing.no_claude')}</p></div>`;
  }
  const absaetze = maskiere(text).replace(/\n/g, '<br>');
  return `<div class="card briefing-einordnung briefing-akzent">
      <div class="card-kopf"><h3>${t('briefing.summary')}</h3><span class="quiet briefing-zeit">${maskiere(zeitText(briefing.generated_at))}</span></div>
      <p class="briefing-text">${absaetze}</p>
    </div>`;
}

function kachel(quote) {
  const preis = typeof quote.price === 'number' ? fmt.number(quote.price, preisStellen(quote.price)) : STRICH;
  const richtung = fmt.colorClass(quote.change_pct);
  return `<div class="kpi briefing-kachel" data-symbol="${maskiere(quote.symbol)}">
      <div class="kpi-label">${maskiere(quote.label ?? quote.symbol)}</div>
      <div class="kpi-value briefing-preis">${maskiere(preis)}</div>
      <div class="briefing-aenderung ${richtung}">${maskiere(fmt.percent(quote.change_pct, 2, true))}</div>
    </div>`;
}

function kurse(section) {
  if (section.status !== 'ok') return statusKarte('briefing.quotes', section);
  const items = Array.isArray(section.items) ? section.items : [];
  return `<div class="card briefing-kurse"><h3>${t('briefing.quotes')}</h3>
      <div class="kpi-grid">${items.map(kachel).join('')}</div></div>`;
}

const ZEILEN = {
  earnings: (item) => {
    const eps = typeof item.eps_estimate === 'number' ? `EPS ${fmt.number(item.eps_estimate, 2)}` : STRICH;
    return `<li><span class="mono">${maskiere(item.symbol)}</span> <span class="quiet">${maskiere(item.time ?? STRICH)}</span> <span>${maskiere(eps)}</span></li>`;
  },
  macro_data: (item) => `<li><span>${maskiere(item.label)}</span> <span class="quiet">${maskiere(`${item.value} · ${item.date}`)}</span></li>`,
  news: (item) => `<li><span class="briefing-titel">${maskiere(item.title)}</span> <span class="quiet">${maskiere(`${item.site ?? ''} ${anfang(item.published ?? '', 16)}`)}</span></li>`,
};

function liste(titel, art, section) {
  if (!section) return '';
  if (section.status !== 'ok') return statusKarte(titel, section);
  const items = Array.isArray(section.items) ? section.items : [];
  const inhalt = items.length === 0
    ? `<p class="hint">${t('briefing.no_entries')}</p>`
    : `<ul class="briefing-liste">${items.map(ZEILEN[art]).join('')}</ul>`;
  return `<div class="card briefing-${art}"><h3>${t(titel)}</h3>${inhalt}</div>`;
}

// The briefing on screen; futures are not shown.
export function briefingKarten(briefing) {
  const daten = briefing.raw_data && typeof briefing.raw_data === 'object' ? briefing.raw_data : {};
  return `${zusammenfassung(briefing)}
    ${daten.quotes ? kurse(daten.quotes) : ''}
    <div class="briefing-spalten">${liste('briefing.earnings', 'earnings', daten.earnings)}${liste('briefing.macro', 'macro_data', daten.macro_data)}</div>
    ${liste('briefing.news', 'news', daten.news)}`;
}

export function historieKarte(history, gezeigt) {
  if (!Array.isArray(history) || history.length === 0) return '';
  const knoepfe = history.map((eintrag) => {
    const summary = typeof eintrag.summary === 'string' ? eintrag.summary : '';
    const text = summary ? anfang(summary, HISTORIE_ZEICHEN) : uebersetze('briefing.no_summary');
    const aktiv = gezeigt && gezeigt.id === eintrag.id;
    return `<button type="button" class="briefing-eintrag${aktiv ? ' ist-aktiv' : ''}" data-action="show" data-id="${maskiere(eintrag.id)}"${aktiv ? ' aria-current="true"' : ''}>
        <span class="briefing-eintrag-text">${maskiere(text)}</span>
        <span class="quiet">${maskiere(zeitText(eintrag.generated_at))}</span>
      </button>`;
  });
  return `<div class="card briefing-historie"><h3>${t('briefing.history')}</h3><div class="briefing-eintraege">${knoepfe.join('')}</div></div>`;
}
