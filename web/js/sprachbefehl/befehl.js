// Spoken navigation: the header button `mic-toggle`, Ctrl+M and the panel
// `voice-panel`. A press checks the microphone and, for an engine that sends
// audio away, the trader's consent; then one utterance is heard, matched by
// the native side and carried out through the shell's handlers. All of it
// lives only as long as the loaded page.
import { rufeAuf, rufeSicher } from '../aufrufe.js';
import { zeigeMeldung } from '../meldungen.js';
import { uebersetze } from '../uebersetzung.js';
import { erkennerBereit, starteErkennung } from '../sprache/erkennung.js';
import { zeichneKnopf, zeichnePanel } from './zeichnung.js';

const BLITZ_MS = 400;

const zustand = {
  modus: 'idle', // idle, working or listening
  einstellungen: null,
  diagnose: null,
  einmalErlaubt: false, // consent given since this page was loaded
  ansicht: null, // the panel's view while it is shown
  hoeren: null, // the panel's listening: {erkennung}
  handler: {},
  blitzUhr: null,
};

const panel = () => document.getElementById('voice-panel');
const panelOffen = () => panel()?.hidden === false;

function setzeModus(modus) {
  zustand.modus = modus;
  zeichneKnopf(modus);
}

function oeffnePanel(ansicht) {
  zustand.ansicht = ansicht;
  const el = panel();
  if (el) el.hidden = false;
  zeichnePanel(ansicht, zustand);
}

function schliessePanel() {
  zustand.ansicht = null;
  const el = panel();
  if (el) el.hidden = true;
  if (zustand.modus === 'listening') brichBefehlAb();
}

export function brichBefehlAb() {
  const hoeren = zustand.hoeren;
  zustand.hoeren = null;
  hoeren?.erkennung?.abbruch();
  setzeModus('idle');
  schliessePanel();
}

function blitze() {
  const knopf = document.getElementById('mic-toggle');
  if (!knopf) return;
  knopf.classList.add('is-flash');
  clearTimeout(zustand.blitzUhr);
  zustand.blitzUhr = setTimeout(() => knopf.classList.remove('is-flash'), BLITZ_MS);
}

// Ends of the panel's listening that are told; the others pass silently.
const ENDE_WARNUNG = {
  stille: () => 'voice.no_speech',
  fehler: (code) => (code === 'offline' ? 'speech.offline' : 'voice.error'),
};

export async function hoereBefehl() {
  setzeModus('listening');
  oeffnePanel('listening');
  const hoeren = { erkennung: null };
  zustand.hoeren = hoeren;
  const nochMeins = () => zustand.hoeren === hoeren;
  const vergiss = () => {
    zustand.hoeren = null;
    setzeModus('idle');
    schliessePanel();
  };
  const erkennung = await starteErkennung({
    einzeln: true,
    beiText: ({ fertig }) => {
      if (!nochMeins() || !fertig) return;
      zustand.hoeren = null;
      fuehreBefehlAus(fertig);
    },
    beiEnde: ({ grund, fehler }) => {
      if (!nochMeins()) return;
      vergiss();
      const schluessel = ENDE_WARNUNG[grund]?.(fehler);
      if (schluessel) zeigeMeldung(uebersetze(schluessel), 'warn');
    },
    // A dictation took the recogniser: the panel must not go on waiting on a dead one.
    beiVerlust: () => {
      if (nochMeins()) vergiss();
    },
  });
  if (!nochMeins()) {
    erkennung.abbruch();
    return;
  }
  hoeren.erkennung = erkennung;
}

export async function fuehreBefehlAus(text) {
  setzeModus('working');
  const antwort = await rufeSicher('match_voice_command', {
    transcript: text,
    language: document.documentElement.lang || 'de',
  });
  setzeModus('idle');
  schliessePanel();
  const befehl = antwort?.command;
  if (!befehl) {
    zeigeMeldung(`${uebersetze('voice.unknown')}: „${text}"`, 'warn');
    return;
  }
  blitze();
  const { show, refresh, close } = zustand.handler;
  if (befehl === 'refresh') refresh?.();
  else if (befehl === 'close') close?.();
  else if (antwort.view) show?.(antwort.view);
  zeigeMeldung(`${uebersetze('voice.recognized')}: ${uebersetze(`voice.cmd.${befehl}`)}`, 'ok');
}

export async function schalteSprachbefehl() {
  if (zustand.modus === 'listening') {
    brichBefehlAb();
    return;
  }
  setzeModus('working');
  const diagnose = await rufeSicher('diagnose_microphone');
  const einstellungen = await rufeSicher('voice_settings');
  zustand.diagnose = diagnose;
  if (einstellungen) zustand.einstellungen = einstellungen;
  setzeModus('idle');
  if (diagnose?.status !== 'ok') {
    oeffnePanel('diagnostic');
    return;
  }
  const s = zustand.einstellungen;
  if (s?.sends_audio && !s.enabled && !zustand.einmalErlaubt) {
    oeffnePanel('consent');
    return;
  }
  if (await erkennerBereit()) await hoereBefehl();
}

const AKTIONEN = {
  cancel: () => schliessePanel(),
  retry: async () => {
    zustand.diagnose = await rufeSicher('diagnose_microphone');
    if (zustand.diagnose?.status === 'ok') {
      schliessePanel();
      zeigeMeldung(uebersetze('mic.ok'), 'ok');
    } else if (panelOffen()) {
      zeichnePanel(zustand.ansicht, zustand);
    }
  },
  setup: () => {
    schliessePanel();
    zustand.handler.show?.('setup');
  },
  once: () => {
    zustand.einmalErlaubt = true;
    schliessePanel();
    hoereBefehl();
  },
  always: async () => {
    try {
      zustand.einstellungen = await rufeAuf('set_voice_enabled', { enabled: true });
    } catch (fehler) {
      zeigeMeldung(String(fehler?.message ?? fehler), 'warn');
    }
    zustand.einmalErlaubt = true;
    zeichneKnopf(zustand.modus);
    schliessePanel();
    hoereBefehl();
  },
};

function beiTaste(ereignis) {
  if (ereignis.ctrlKey && !ereignis.altKey && (ereignis.key === 'm' || ereignis.key === 'M')) {
    ereignis.preventDefault();
    schalteSprachbefehl();
    return;
  }
  if (ereignis.key === 'Escape' && panelOffen()) schliessePanel();
}

// `handler`: {show (view id), refresh, close} of the page shell.
export async function richteSprachbefehlEin(handler) {
  zustand.handler = handler ?? {};
  const knopf = document.getElementById('mic-toggle');
  knopf?.addEventListener('click', () => schalteSprachbefehl());
  document.getElementById('voice-close')?.addEventListener('click', () => schliessePanel());
  document.getElementById('voice-body')?.addEventListener('click', (ereignis) => {
    const aktion = ereignis.target.closest?.('[data-voice]')?.dataset.voice;
    AKTIONEN[aktion]?.();
  });
  // On the window, so the shell's Escape rule on the document still sees
  // the panel shown and leaves the banners alone.
  window.addEventListener('keydown', beiTaste);
  zeichneKnopf(zustand.modus);
  if (knopf) knopf.hidden = false;
  zustand.einstellungen = await rufeSicher('voice_settings');
  zeichneKnopf(zustand.modus);
}

// After a language change.
export function sprachbefehlNeuZeichnen() {
  zeichneKnopf(zustand.modus);
  if (panelOffen() && zustand.ansicht) zeichnePanel(zustand.ansicht, zustand);
}

// The microphone card switched the consent.
export function sprachEinstellungenGeaendert(einstellungen) {
  zustand.einstellungen = einstellungen;
  zeichneKnopf(zustand.modus);
}
