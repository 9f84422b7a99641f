// The chart on one canvas with its pulse circle, hint box and candle
// readout: data in, frames out, pointer input wired. The window and the
// price scale belong to the caller, which keeps them between charts.
import { uebersetze } from '../uebersetzung.js';
import { zeichne } from './zeichnung.js';
import { handelsIndex } from './suche.js';
import { leseFarben, preisText, tagUhrText } from './format.js';
import { verdrahteEingabe } from './eingabe.js';

export { neuesFenster, neueSkala } from './fenster.js';

const HINWEIS_BREITE = 230;
const TREFFER_PX = 16;

// The trade index is built once per data set, not per chart or frame.
const indizes = new WeakMap();
function indexVon(daten) {
  if (!daten) return handelsIndex(null);
  let index = indizes.get(daten);
  if (!index) {
    index = handelsIndex(daten);
    indizes.set(daten, index);
  }
  return index;
}

// "+1.23 %": two decimals at most, a plus from zero up.
export function ergebnisText(rendite) {
  const prozent = Number((Number(rendite) * 100).toFixed(2));
  return `${prozent >= 0 ? '+' : ''}${prozent} %`;
}

function zeile(text, farbe) {
  const div = document.createElement('div');
  div.textContent = text;
  if (farbe) div.style.color = farbe;
  return div;
}

// `teile`: {canvas, puls, hinweis, auslesung}; `fenster`, `skala` as in fenster.js.
export function kerzenChart({ canvas, puls, hinweis, auslesung }, { fenster, skala }) {
  let daten = null;
  let intervall = 3600;
  let kreuz = null;
  let letztes = { pfeile: [], puls: null, geo: null, auslesung: '' };
  let bild = 0;

  const kerzen = () => (Array.isArray(daten?.kerzen) ? daten.kerzen : []);

  function hinweisZeigen(farben) {
    if (!hinweis) return;
    const geo = letztes.geo;
    let naechster = null;
    if (kreuz && geo) {
      let bester = TREFFER_PX;
      for (const p of letztes.pfeile) {
        const d = Math.hypot(p.x - kreuz.x, p.y - kreuz.y);
        if (d <= bester) {
          bester = d;
          naechster = p;
        }
      }
    }
    if (!naechster) {
      hinweis.hidden = true;
      hinweis.replaceChildren();
      return;
    }
    const { trade, offen, lang } = naechster;
    const richtungsFarbe = lang ? farben.hoch : farben.tief;
    const teile = [
      zeile(lang ? '▲ Long' : '▼ Short', richtungsFarbe),
      zeile(`${uebersetze('chartb.einstieg')}: ${tagUhrText(Number(trade.eingestiegen))}, ${preisText(Number(trade.einstieg_preis))}`),
    ];
    if (offen) {
      teile.push(zeile(uebersetze('chartb.noch_offen')));
    } else {
      teile.push(zeile(`${uebersetze('chartb.ausstieg')}: ${tagUhrText(Number(trade.ausgestiegen))}, ${preisText(Number(trade.ausstieg_preis))}`));
      const rendite = Number(trade.rendite);
      teile.push(zeile(`${uebersetze('chartb.ergebnis')}: ${ergebnisText(rendite)}`, rendite >= 0 ? farben.hoch : farben.tief));
    }
    hinweis.replaceChildren(...teile);
    let links = naechster.x + 14;
    if (links + HINWEIS_BREITE > geo.pw) links = naechster.x - (HINWEIS_BREITE + 14);
    links = Math.max(4, links);
    const oben = Math.min(geo.ph - 120, Math.max(4, naechster.y - 20));
    hinweis.style.left = `${links}px`;
    hinweis.style.top = `${Math.max(4, oben)}px`;
    hinweis.hidden = false;
  }

  function jetztZeichnen() {
    if (!canvas.isConnected) return;
    const farben = leseFarben(canvas);
    letztes = zeichne(canvas, {
      kerzen: kerzen(), index: indexVon(daten), intervall, fenster, skala, kreuz, farben,
    });
    canvas.dataset.start = String(fenster.start);
    canvas.dataset.anzahl = String(fenster.anzahl);
    canvas.dataset.streckung = String(skala.streckung);
    if (puls) {
      if (letztes.puls) {
        puls.hidden = false;
        puls.style.left = `${letztes.puls.x}px`;
        puls.style.top = `${letztes.puls.y}px`;
        puls.classList.toggle('kurz', letztes.puls.kurz);
      } else {
        puls.hidden = true;
      }
    }
    if (auslesung) auslesung.textContent = letztes.auslesung;
    hinweisZeigen(farben);
  }

  const chart = {
    canvas,
    fenster,
    skala,
    geo: () => letztes.geo,
    anzahlKerzen: () => kerzen().length,
    setzeKreuz(punkt) {
      kreuz = punkt;
    },
    neu: () => jetztZeichnen(),
    // At the next animation frame, once however often asked.
    imNaechstenBild() {
      if (bild) return;
      bild = requestAnimationFrame(() => {
        bild = 0;
        jetztZeichnen();
      });
    },
    setzeDaten(neu, sekunden) {
      daten = neu;
      intervall = sekunden;
    },
  };
  const eingabe = verdrahteEingabe(chart);
  chart.losgelassen = eingabe.losgelassen;
  chart.loesen = () => {
    eingabe.loesen();
    if (bild) cancelAnimationFrame(bild);
    bild = 0;
  };
  return chart;
}

