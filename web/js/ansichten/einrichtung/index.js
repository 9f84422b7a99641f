// The guided set-up: one screen per step on the way to the first bot, with
// buttons to the place where each step is done, the outside pages the
// trader needs and a hand-over of prepared questions to the assistant.
// The checklist is read once per opening; a step done elsewhere shows as
// done the next time the wizard opens.
import { rufeSicher, leseEinstellung, schreibeEinstellung } from '../../aufrufe.js';
import { SYMBOLE } from '../symbole.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import { BOERSE_OK } from './stationen.js';
import { wegLesen } from './weg.js';
import {
  ez, gueltigeBoerse, offeneIndizes, leseHerkunft,
} from './zustand.js';
import { ansichtHtml } from './bildschirme.js';
import { AKTIONEN } from './aktionen.js';

export const ID = 'einrichtung';

// What the overview and the other views use of the set-up, from one place.
export {
  stationen, fortschritt, ladeFortschritt, oeffneSchritt, BOERSE_OK, ZURUECK,
} from './stationen.js';
export {
  wegOeffnen, wegLesen, wegSchritt, kartenKopf, kartenKlasse,
} from './weg.js';
export { aktualisiereSeitenZustand } from '../../seitenzustand.js';

function render() {
  ez.weg = null;
  ez.zeige = null;
  ez.alle = false;
  return ansichtHtml();
}

function zeichne() {
  const wurzel = ez.container;
  if (!wurzel || aktuelleAnsicht() !== ID) return;
  const alt = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
  if (!alt) return;
  const feld = alt.querySelector('#einr-anbieter');
  const getippt = feld ? feld.value : null;
  alt.outerHTML = ansichtHtml();
  const neu = wurzel.querySelector('#einr-anbieter');
  if (neu && getippt !== null) neu.value = getippt;
}

async function lade(herkunft) {
  const [weg, ok, zugang, boerse] = await Promise.all([
    wegLesen(),
    leseEinstellung(BOERSE_OK),
    rufeSicher('get_server_zugang', {}, null),
    leseEinstellung('einrichtung_boerse'),
  ]);
  ez.boerseOk = ok === '1';
  ez.host = typeof zugang?.host === 'string' ? zugang.host.trim() : '';
  const schluessel = zugang?.public_key ?? zugang?.publicKey;
  ez.schluessel = typeof schluessel === 'string' ? schluessel.trim() : '';
  ez.boerse = gueltigeBoerse(boerse);
  if (!weg || typeof weg !== 'object') return;
  ez.weg = weg;
  if (herkunft !== null) ez.zeige = herkunft;
  else if (!offeneIndizes().length) ez.alle = true;
}

function verdrahte(wurzel) {
  const finde = (id) => {
    const el = document.getElementById(id);
    return el && wurzel.contains(el) ? el : null;
  };
  const klick = async (ereignis) => {
    const element = ereignis.target.closest('[data-einr]');
    if (!element || !wurzel.contains(element) || element.disabled) return;
    const aktion = AKTIONEN[element.dataset.einr];
    if (!aktion) return;
    const folge = (await aktion({ element, feld: (id) => String(finde(id)?.value ?? '') })) ?? {};
    if (folge.bleibt) return;
    zeichne();
    if (folge.oben) wurzel.scrollTop = 0;
    if (folge.fokus) finde(folge.fokus)?.focus();
  };
  const wechsel = (ereignis) => {
    const wahl = ereignis.target;
    if (!(wahl instanceof HTMLSelectElement) || wahl.dataset.einrWahl !== 'boerse' || !wurzel.contains(wahl)) return;
    ez.boerse = gueltigeBoerse(wahl.value);
    schreibeEinstellung('einrichtung_boerse', ez.boerse ?? '');
    zeichne();
  };
  wurzel.addEventListener('click', klick);
  wurzel.addEventListener('change', wechsel);
  return () => {
    wurzel.removeEventListener('click', klick);
    wurzel.removeEventListener('change', wechsel);
  };
}

function mount(container) {
  ez.container = container;
  const herkunft = leseHerkunft();
  const loesen = verdrahte(container);
  lade(herkunft).then(zeichne, (fehler) => console.error('[korvex-core] einrichtung:', fehler));
  return () => {
    loesen();
    if (ez.container === container) ez.container = null;
  };
}

export const einrichtungAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.einrichtung, render, mount });
export default einrichtungAnsicht;
