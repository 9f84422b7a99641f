// The overview, the page's home: the way to a running bot at a glance.
// Its state lives as long as the page; opening the view loads the overview
// state, every answer redraws the view, and a quiet reload runs every minute.
// As the home view it is part of the page's first draw, so it takes the shell
// helpers from their own modules and not the whole of seite.js.
import { istHandheld } from '../../geraet.js';
import { leseEinstellung } from '../../aufrufe.js';
import { aktualisiereSeitenZustand } from '../../seitenzustand.js';
import { aktuelleAnsicht, geheZu } from '../../ansichtsstand.js';
import { SYMBOLE } from '../symbole.js';
import { BOERSE_OK, ladeFortschritt, oeffneSchritt } from '../einrichtung/stationen.js';
import { wegOeffnen } from '../einrichtung/weg.js';
import {
  neuesSchaubild, ladeSchaubildEinstellung, schaubildKarte, verdrahteSchaubild,
} from './schaubild.js';
import { uebersichtZustand as z, ladeStand, bots } from './zustand.js';
import { fortschrittKarte, einmalKarte } from './einrichtung_karten.js';
import { botsKarte } from './bots_karte.js';
import { detailKarte } from './detail_karte.js';
import {
  startseite, ladeStartseite, istSchmal, SCHMAL,
} from './startseite.js';
import { t } from './texte.js';

export const ID = 'uebersicht';
export const NEU_LADEN_MS = 60_000;

const sb = neuesSchaubild();
let behaelter = null;
let oeffnungen = 0; // counts the openings; a timer of an earlier one does nothing

function legende() {
  return `<p class="ue-legende">
    <span><span class="ue-dot ist-ok"></span>${t('uebersicht.legende_ok')}</span>
    <span><span class="ue-dot"></span>${t('uebersicht.legende_offen')}</span>
    <span class="hint">${t('uebersicht.legende_klick')}</span>
  </p>`;
}

function kopf() {
  const auffrischen = z.busy
    ? `<button type="button" class="btn" data-aktion="refresh" disabled>${t('common.loading')}</button>`
    : `<button type="button" class="btn" data-aktion="refresh">${t('uebersicht.aktualisieren')}</button>`;
  return `<div class="row-between ue-kopf"><h1>${t('module.uebersicht.title')}</h1>
      <span class="knopfzeile"><button type="button" class="btn" data-aktion="gehe-zu" data-ziel="einrichtung">${t('einrichtung.weg_titel')}</button>${auffrischen}</span>
    </div>
    <p class="view-desc">${t('module.uebersicht.desc')}</p>`;
}

function weiteInhalte(handheld) {
  const fehler = z.error ? `<p class="hint hint-warn ue-fehler">${t('uebersicht.laden_fehlgeschlagen')}</p>` : '';
  if (!z.daten) return `${fehler}<p class="hint ue-laedt">${t('common.loading')}</p>`;
  return `${fehler}
    ${schaubildKarte(sb, { botsDa: bots(z.daten).length > 0, handheld })}
    ${einmalKarte(z.daten.weg, z.boerseOk, handheld)}
    ${botsKarte(z)}
    ${detailKarte(z)}
    ${legende()}`;
}

// The navigation hands in how the view was reached: only the way back keeps
// the whole overview on a narrow screen.
function render(aufruf) {
  if (aufruf && !globalThis.__korvexZurueckLaeuft) z.start.alles = false;
  const handheld = istHandheld();
  if (istSchmal() && !z.start.alles) {
    return `<section class="view" data-ansicht="${ID}" data-layout="start">
      <h1>${t('nav_kurz.uebersicht')}</h1>
      ${fortschrittKarte(z.fortschritt)}
      ${startseite(z)}
    </section>`;
  }
  return `<section class="view" data-ansicht="${ID}" data-layout="weit">
    ${kopf()}
    ${fortschrittKarte(z.fortschritt)}
    ${weiteInhalte(handheld)}
  </section>`;
}

function zeichne() {
  if (!behaelter || aktuelleAnsicht() !== ID) return;
  const alt = behaelter.querySelector(`section[data-ansicht="${ID}"]`);
  if (alt) alt.outerHTML = render();
}

const AKTIONEN = {
  refresh: () => ladeStand(z, { zeichne }),
  'gehe-zu': (el) => geheZu(el.dataset.ziel),
  'einrichtung-schritt': (el) => oeffneSchritt(Number(el.dataset.index)),
  hin: (el) => {
    if (el.dataset.bot !== undefined && el.dataset.schritt !== 'waechter') geheZu('bots', `bot-karte-${el.dataset.bot}`);
    else wegOeffnen(el.dataset.schritt, el.dataset.bot !== undefined ? 'bot' : z.daten?.naechster?.quelle ?? null);
  },
  'bot-karte': (el) => geheZu('bots', `bot-karte-${el.dataset.bot}`),
  alles: () => {
    z.start.alles = true;
    zeichne();
  },
  'analyse-oeffnen': (el) => {
    aktualisiereSeitenZustand({ analyseOeffnen: el.dataset.id });
    geheZu('optuna');
  },
};

function klick(ereignis) {
  const wahl = ereignis.target.closest('[data-waehle]');
  if (wahl && behaelter?.contains(wahl)) {
    if (z.sel !== wahl.dataset.waehle) z.schritt = null;
    z.sel = wahl.dataset.waehle;
    zeichne();
    return;
  }
  const schritt = ereignis.target.closest('[data-schritt-waehle]');
  if (schritt && behaelter?.contains(schritt)) {
    z.schritt = schritt.dataset.schrittWaehle;
    zeichne();
    return;
  }
  // The diagram's own actions (sb-…) are its module's.
  const el = ereignis.target.closest('[data-aktion]');
  if (!el || !behaelter?.contains(el) || !Object.hasOwn(AKTIONEN, el.dataset.aktion)) return;
  AKTIONEN[el.dataset.aktion](el);
}

// The state is asked for together with the two settings, not after them;
// nothing is drawn before the settings are in, so no card shows a guess.
async function oeffne(container) {
  let einstellungenDa = false;
  const zeichneMitEinstellungen = () => {
    if (einstellungenDa) zeichne();
  };
  const einstellungen = Promise.all([leseEinstellung(BOERSE_OK), ladeSchaubildEinstellung(sb)]).then(([boerseOk]) => {
    z.boerseOk = boerseOk === '1';
    einstellungenDa = true;
    zeichne();
  });
  const schmal = istSchmal();
  await Promise.all([
    einstellungen,
    ladeStand(z, { zeichne: zeichneMitEinstellungen }),
    schmal ? ladeStartseite(z) : ladeFortschritt().then((f) => { if (f) z.fortschritt = f; }),
  ]);
  if (behaelter === container) zeichne();
}

function mount(container) {
  behaelter = container;
  oeffnungen += 1;
  const meine = oeffnungen;
  container.addEventListener('click', klick);
  const schaubildWeg = verdrahteSchaubild(container, sb, {
    get botsDa() { return bots(z.daten).length > 0; },
    get handheld() { return istHandheld(); },
  });
  // Only the start page shows the signal service; the wide layout would
  // otherwise be drawn anew with every status tick.
  const neuZeichnen = () => {
    if (behaelter?.querySelector(`section[data-ansicht="${ID}"][data-layout="start"]`)) zeichne();
  };
  globalThis.addEventListener('app-stand', neuZeichnen);
  // Crossing 700 px switches between the start page and the wide layout.
  const schmal = globalThis.matchMedia?.(SCHMAL);
  const breiteWechsel = () => {
    if (istSchmal() && z.start.boersen === null) ladeStartseite(z).then(zeichne);
    else zeichne();
  };
  schmal?.addEventListener('change', breiteWechsel);
  // The quiet reload leaves the view usable; a load still running is not doubled.
  const uhr = setInterval(() => {
    if (meine === oeffnungen && behaelter === container && !z.laedt) ladeStand(z, { still: true, zeichne });
  }, NEU_LADEN_MS);
  oeffne(container).catch((fehler) => console.error('[korvex-core] uebersicht:', fehler));
  return () => {
    clearInterval(uhr);
    globalThis.removeEventListener('app-stand', neuZeichnen);
    schmal?.removeEventListener('change', breiteWechsel);
    container.removeEventListener('click', klick);
    schaubildWeg?.();
    if (behaelter === container) behaelter = null;
  };
}

export const uebersichtAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.uebersicht, render, mount });
export default uebersichtAnsicht;
