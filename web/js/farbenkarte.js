// The colour card of the setup view: scheme choice, two colour inputs for
// "custom", a preview line.
import { uebersetze } from './uebersetzung.js';
import { maskiere } from './maskiere.js';
import { richtungsfarben, speichereRichtungsfarben, wendeRichtungsfarbenAn, SCHEMATA } from './richtungsfarben.js';
import { zeigeFehler, zeigeMeldung } from './meldungen.js';

function inhalt() {
  const { schema, up, down } = richtungsfarben();
  const optionen = SCHEMATA.map(
    (s) => `<option value="${s}"${s === schema ? ' selected' : ''}>${maskiere(uebersetze(`setup.colors_${s}`))}</option>`,
  ).join('');
  const eigene =
    schema === 'custom'
      ? `<div class="farben-eigene">
          <label class="farbe-feld"><input type="color" id="direction-up" value="${maskiere(up.toLowerCase())}"> <span>${maskiere(uebersetze('setup.colors_up'))}</span></label>
          <label class="farbe-feld"><input type="color" id="direction-down" value="${maskiere(down.toLowerCase())}"> <span>${maskiere(uebersetze('setup.colors_down'))}</span></label>
        </div>`
      : '';
  return `<h3>${maskiere(uebersetze('setup.colors'))}</h3>
    <p class="hint">${maskiere(uebersetze('setup.colors_hint'))}</p>
    <select id="direction-schema" aria-label="${maskiere(uebersetze('setup.colors'))}">${optionen}</select>
    ${eigene}
    <p class="farben-vorschau">
      <span class="text-up">▲ ${maskiere(uebersetze('setup.colors_up'))}</span>
      <span class="text-down">▼ ${maskiere(uebersetze('setup.colors_down'))}</span>
    </p>
    <p class="hint quiet">${maskiere(uebersetze('setup.colors_report_hint'))}</p>`;
}

export function farbenKarte() {
  return `<section class="card" id="karte-farben" data-karte="farben">${inhalt()}</section>`;
}

// Wires the card inside `wurzel`; answers the function that unwires it.
export function verdrahteFarbenKarte(wurzel) {
  const karte = wurzel.querySelector('#karte-farben');
  if (!karte) return () => {};
  const neuZeichnen = () => {
    karte.innerHTML = inhalt();
  };
  const speichere = async (neu) => {
    try {
      await speichereRichtungsfarben(neu);
      neuZeichnen();
      zeigeMeldung(uebersetze('setup.colors_saved'), 'ok');
    } catch (fehler) {
      wendeRichtungsfarbenAn(richtungsfarben());
      neuZeichnen();
      zeigeFehler(String(fehler));
    }
  };
  const feld = (ziel) => (ziel.id === 'direction-up' ? 'up' : ziel.id === 'direction-down' ? 'down' : null);
  const beiAenderung = (ereignis) => {
    if (ereignis.target.id === 'direction-schema') return speichere({ schema: ereignis.target.value });
    const welche = feld(ereignis.target);
    if (welche) return speichere({ schema: 'custom', [welche]: ereignis.target.value });
    return undefined;
  };
  const beiEingabe = (ereignis) => {
    const welche = feld(ereignis.target);
    if (welche) wendeRichtungsfarbenAn({ schema: 'custom', [welche]: ereignis.target.value });
  };
  karte.addEventListener('change', beiAenderung);
  karte.addEventListener('input', beiEingabe);
  return () => {
    karte.removeEventListener('change', beiAenderung);
    karte.removeEventListener('input', beiEingabe);
  };
}
