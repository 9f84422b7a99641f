// The closing report as one HTML fragment (`baueBericht`), the glossary
// buttons other views use too (`begriffMitKnopf`), and what the report's
// buttons do once a view has mounted it (`bindeBericht`).
import { rufeAuf } from './aufrufe.js';
import { uebersetze } from './uebersetzung.js';
import { zeigeFehler, zeigeMeldung } from './meldungen.js';
import { begriffMitKnopf } from './bericht/begriffe.js';
import { kopf, kopfstreifen, ergebnis, urteilsBlock } from './bericht/kopf.js';
import { aufwand, zukunft } from './bericht/scan.js';
import { bewertung } from './bericht/bewertung.js';
import { kapitalverlauf, risiko, empfehlung, grenzen, blick } from './bericht/kapital.js';
import { berichtsDatum, maskiere, marktName, setzeWaehrung, startkapital, t, zeitrahmenName } from './bericht/werte.js';

export { begriffMitKnopf };

function fuss(bericht) {
  const zeitraum = bericht.zeitraum_text ? maskiere(bericht.zeitraum_text) : zeitrahmenName(bericht.timeframe);
  return `<footer class="bericht-fuss"><p>${t('fuss', { instrument: marktName(bericht.symbol), zeitraum })}</p><p>${t('fuss2', { datum: berichtsDatum(bericht.erstellt) })}</p></footer>`;
}

function aktionen() {
  return `<div class="bericht-aktionen"><button type="button" class="bericht-knopf bericht-knopf-primaer" data-action="bericht-datei">${t('als_datei')}</button><button type="button" class="bericht-knopf nur-rechner" data-action="bericht-drucken">${t('drucken')}</button><span class="bericht-versenden">${t('versenden_hinweis_v')}</span><button type="button" class="bericht-knopf" data-action="close-report">${t('verwerfen')}</button></div>`;
}

export function baueBericht(bericht) {
  if (!bericht || typeof bericht !== 'object') return '';
  setzeWaehrung(bericht.waehrung);
  const start = startkapital(bericht);
  return [
    '<article id="bericht" class="bericht">',
    kopf(bericht),
    kopfstreifen(bericht),
    ergebnis(bericht, start),
    urteilsBlock(bericht, start),
    aufwand(bericht),
    zukunft(bericht),
    bewertung(bericht),
    kapitalverlauf(bericht),
    risiko(bericht, start),
    empfehlung(bericht, start),
    grenzen(bericht),
    blick(bericht, start),
    fuss(bericht),
    aktionen(),
    '</article>',
  ].join('');
}

// Style rules the saved file needs: the report's own, :root's variables,
// the chips, and width-dependent media rules that speak of the report.
export function berichtsRegeln(blaetter = document.styleSheets) {
  const regeln = [];
  for (const blatt of blaetter) {
    let liste;
    try {
      liste = blatt.cssRules;
    } catch {
      continue;
    }
    for (const regel of liste ?? []) {
      const text = regel.cssText;
      if (regel.selectorText !== undefined) {
        const s = regel.selectorText;
        if (s.includes('bericht') || s === ':root' || s.includes('chip')) regeln.push(text);
      } else if (regel.media !== undefined) {
        const bedingung = regel.conditionText ?? regel.media.mediaText;
        if (bedingung.includes('width') && !bedingung.includes('print') && text.includes('bericht')) regeln.push(text);
      }
    }
  }
  return regeln.join('\n');
}

// "Documents › Berichte" from the Documents folder on, else the folder's name.
export function ordnerName(pfad) {
  const teile = String(pfad).split(/[\\/]/).filter(Boolean);
  teile.pop();
  const dokumente = teile.indexOf('Documents');
  if (dokumente >= 0) return teile.slice(dokumente).join(' › ');
  return teile[teile.length - 1] ?? '';
}

export const dateiName = (pfad) => String(pfad).split(/[\\/]/).pop();

// The line under a saved report: where it lies and the button that opens it.
export function gespeichertInhalt(pfad) {
  return `<span>${uebersetze('bericht.datei_gespeichert', { ordner: maskiere(ordnerName(pfad)), name: maskiere(dateiName(pfad)) })}</span> <button type="button" class="bericht-knopf" data-action="bericht-oeffnen">${uebersetze('bericht.oeffnen')}</button>`;
}

// The one open glossary tooltip.
let blase = null;
let blasenKnopf = null;

export function schliesseBegriff() {
  blase?.remove();
  blase = null;
  blasenKnopf = null;
}

function zeigeBegriff(knopf) {
  const gleich = blasenKnopf === knopf;
  schliesseBegriff();
  if (gleich) return;
  blase = document.createElement('div');
  blase.className = 'begriff-blase';
  blase.setAttribute('role', 'tooltip');
  blase.textContent = uebersetze(`begriffe.${knopf.dataset.begriff}`);
  document.body.append(blase);
  blasenKnopf = knopf;
  const k = knopf.getBoundingClientRect();
  const b = blase.getBoundingClientRect();
  const rand = 8;
  let links = k.left + k.width / 2 - b.width / 2;
  links = Math.max(rand, Math.min(links, window.innerWidth - rand - b.width));
  let oben = k.bottom + rand;
  if (oben + b.height > window.innerHeight - rand) oben = k.top - rand - b.height;
  blase.style.left = `${Math.round(links)}px`;
  blase.style.top = `${Math.round(Math.max(rand, oben))}px`;
}

// Glossary buttons anywhere in `wurzel`; answers the unbind function.
export function bindeBegriffe(wurzel = document) {
  const klick = (ereignis) => {
    const knopf = ereignis.target.closest?.('.begriff-knopf');
    if (knopf && wurzel.contains(knopf)) {
      ereignis.preventDefault();
      zeigeBegriff(knopf);
    } else if (blase && !blase.contains(ereignis.target)) {
      schliesseBegriff();
    }
  };
  const taste = (ereignis) => {
    if (ereignis.key === 'Escape') schliesseBegriff();
  };
  const zu = () => schliesseBegriff();
  document.addEventListener('click', klick);
  document.addEventListener('keydown', taste);
  window.addEventListener('scroll', zu, true);
  window.addEventListener('resize', zu);
  return () => {
    document.removeEventListener('click', klick);
    document.removeEventListener('keydown', taste);
    window.removeEventListener('scroll', zu, true);
    window.removeEventListener('resize', zu);
    schliesseBegriff();
  };
}

// `element` holds the fragment of `baueBericht` (or is the report itself).
// A view that draws itself anew hands in the file saved before (`datei`) and
// learns of a new one through `beiGespeichert`.
export function bindeBericht(element, bericht, {
  beiVerwerfen = () => {}, scanSymbol = '', datei = null, beiGespeichert = () => {},
} = {}) {
  const berichtsElement = () => (element.id === 'bericht' ? element : element.querySelector('#bericht'));
  let gespeichert = datei;

  function zeigeGespeichert(pfad) {
    gespeichert = pfad;
    const bericht_ = berichtsElement();
    let zeile = bericht_?.nextElementSibling?.classList.contains('bericht-gespeichert') ? bericht_.nextElementSibling : null;
    if (!zeile) {
      zeile = document.createElement('div');
      zeile.className = 'bericht-gespeichert';
      bericht_?.after(zeile);
    }
    zeile.innerHTML = gespeichertInhalt(pfad);
  }

  async function speichere() {
    const ziel = berichtsElement();
    if (!ziel) return;
    try {
      const pfad = await rufeAuf('bericht_als_datei', {
        html: ziel.outerHTML,
        css: berichtsRegeln(),
        titel: bericht?.symbol || scanSymbol || 'Bericht',
      });
      zeigeMeldung(uebersetze('bericht.datei_da', { pfad }), 'ok');
      zeigeGespeichert(pfad);
      beiGespeichert(pfad);
    } catch (fehler) {
      zeigeFehler(String(fehler?.message ?? fehler));
    }
  }

  async function oeffne() {
    if (!gespeichert) return;
    try {
      await rufeAuf('bericht_oeffnen', { pfad: gespeichert });
    } catch (fehler) {
      zeigeFehler(String(fehler?.message ?? fehler));
    }
  }

  function drucke() {
    for (const details of berichtsElement()?.querySelectorAll('details:not([open])') ?? []) details.open = true;
    window.print();
  }

  const klick = (ereignis) => {
    const knopf = ereignis.target.closest?.('[data-action]');
    if (!knopf) return;
    const aktion = knopf.dataset.action;
    if (aktion === 'bericht-datei') speichere();
    else if (aktion === 'bericht-drucken') drucke();
    else if (aktion === 'bericht-oeffnen') oeffne();
    else if (aktion === 'close-report') beiVerwerfen();
  };
  // The saved-file line sits beside the report, so listen on the holder.
  const halter = element.id === 'bericht' ? element.parentElement ?? element : element;
  halter.addEventListener('click', klick);
  const loeseBegriffe = bindeBegriffe(halter);
  return () => {
    halter.removeEventListener('click', klick);
    loeseBegriffe();
  };
}
