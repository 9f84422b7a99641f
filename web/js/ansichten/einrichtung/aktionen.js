// What the wizard's buttons do (`data-einr`), and the hand-over of a
// prepared question to the assistant.
import { zeigeMeldung } from '../../meldungen.js';
import { rufeSicher, schreibeEinstellung } from '../../aufrufe.js';
import { frageAssistenten } from '../../haken.js';
import { SCHRITTE, BOERSE_OK, ZURUECK, HERKUNFT } from './stationen.js';
import { wegOeffnen } from './weg.js';
import {
  ez, et, claudeErledigt, ersterOffener, gezeigt, ENDE, ANBIETER,
} from './zustand.js';

function geheZu(view, anker = null) {
  document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view, anker } }));
}

// Without Claude there is nobody to hand the question to: say so, send nothing.
export function uebergib(frage) {
  if (!claudeErledigt()) {
    zeigeMeldung(et('claude_zuerst'), 'warn');
    return false;
  }
  frageAssistenten(frage);
  return true;
}

function oeffneLink(ziel) {
  return rufeSicher('einrichtung_link', { ziel }, null);
}

function merkeRueckweg(herkunft) {
  sessionStorage.setItem(ZURUECK, '1');
  sessionStorage.setItem(HERKUNFT, JSON.stringify(herkunft));
}

async function kopiere(text, gut, schlecht) {
  try {
    await navigator.clipboard.writeText(text);
    zeigeMeldung(gut, 'ok');
  } catch {
    schlecht();
  }
}

const zeige = (index) => {
  ez.zeige = index;
  ez.alle = false;
  return { oben: true };
};

// Each action answers what to do next: { oben } scrolls to the top after
// drawing, { fokus } focuses an element, { bleibt } leaves the view alone.
export const AKTIONEN = {
  spaeter: () => {
    sessionStorage.removeItem(ZURUECK);
    geheZu('uebersicht');
    return { bleibt: true };
  },
  alle: () => {
    ez.alle = true;
    return { oben: true };
  },
  gehe: ({ element }) => zeige(Math.min(ENDE, Math.max(0, Number(element.dataset.nr) - 1))),
  weiter: () => zeige(null),
  zurueck: () => zeige(Math.max(0, gezeigt() - 1)),
  vor: () => zeige(Math.min(ENDE, gezeigt() + 1)),
  hin: () => {
    const index = gezeigt();
    merkeRueckweg({ i: index });
    wegOeffnen(SCHRITTE[index]?.ziel);
    return { bleibt: true };
  },
  link: ({ element }) => {
    oeffneLink(element.dataset.ziel);
    return { bleibt: true };
  },
  'boerse-ok': () => {
    const hier = gezeigt();
    const schonBestaetigt = ez.boerseOk;
    ez.boerseOk = true;
    schreibeEinstellung(BOERSE_OK, '1');
    if (schonBestaetigt) return zeige(Math.min(ENDE, hier + 1));
    return zeige(ersterOffener(hier + 1) ?? ersterOffener(0) ?? ENDE);
  },
  claude: () => {
    uebergib(et('frage_schritt', { titel: et(`${SCHRITTE[gezeigt()].id}_titel`) }));
    return { bleibt: true };
  },
  anbieter: ({ element }) => {
    const anbieter = ANBIETER.find((a) => a.id === element.dataset.anbieter);
    if (!anbieter) return { bleibt: true };
    ez.anbieter = anbieter.id;
    oeffneLink(anbieter.id);
    uebergib(et('frage_server', { anbieter: anbieter.name }));
    return {};
  },
  sonstige: () => {
    ez.sonstige = true;
    return { fokus: 'einr-anbieter' };
  },
  'anbieter-eigen': ({ feld }) => {
    const name = feld('einr-anbieter').trim();
    if (!name) zeigeMeldung(et('anbieter_fehlt'), 'warn');
    else uebergib(et('frage_server', { anbieter: name }));
    return { bleibt: true };
  },
  'frage-eigen': () => {
    uebergib(et(`${SCHRITTE[gezeigt()].id}_claude_frage`));
    return { bleibt: true };
  },
  'ssh-kopieren': async () => {
    await kopiere(ez.schluessel, et('ssh_kopiert'), () => zeigeMeldung(et('ssh_nicht_kopiert'), 'warn'));
    return { bleibt: true };
  },
  'claude-erst': () => zeige(0),
  kopieren: async () => {
    await kopiere(ez.host, et('kopiert'), () => zeigeMeldung(ez.host, 'info'));
    return { bleibt: true };
  },
  selbst: () => {
    ez.selbst = !ez.selbst;
    return {};
  },
  land: () => {
    uebergib(et('frage_land'));
    return { bleibt: true };
  },
  freiwillig: () => {
    merkeRueckweg({ i: ENDE, ok: true });
    geheZu('bots', 'karte-panel');
    return { bleibt: true };
  },
  'zu-bots': () => {
    sessionStorage.removeItem(ZURUECK);
    geheZu('bots');
    return { bleibt: true };
  },
};
