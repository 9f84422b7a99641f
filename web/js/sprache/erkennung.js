// The page's one live speech recogniser, driven by the web view's speech
// service ("web") or the native dictation ("lokal"). Starting a recognition
// aborts the one running; the loser learns of it through `beiVerlust`.
import { hoere, leseEinstellung, rufeAuf, rufeSicher, schreibeEinstellung } from '../aufrufe.js';
import { korrigiereErkannt } from './korrektur.js';
import { bieteLaufzeitAn, sichereSprachmodell } from './ladedialog.js';

const AKTIV_MS = 30_000;
const TEMPO_TON_MS = 12_000;
const TEMPO_GRENZE = 0.35;
const EDGE_DIENST_AB = 153;
const HARTE_FEHLER = new Set(['not-allowed', 'service-not-allowed', 'audio-capture', 'language-not-supported']);
const SPRACHTAGS = {
  de: 'de-DE', en: 'en-US', fr: 'fr-FR', es: 'es-ES', it: 'it-IT', pt: 'pt-PT', tr: 'tr-TR', ru: 'ru-RU', zh: 'zh-CN',
};

const zustand = {
  engine: null,
  tempo: { ton: 0, rechnen: 0, fertig: false },
  aktuell: null,
  bindung: null,
  letzteId: 0,
  gehoert: false,
};

const erkennerKlasse = () => window.SpeechRecognition ?? window.webkitSpeechRecognition ?? null;
// Only a Windows web view carries the page's audio to a speech service.
const webMoeglich = () => /windows/i.test(navigator.userAgent) && erkennerKlasse() !== null;
const seitenSprache = () => (document.documentElement.lang || 'de').slice(0, 2).toLowerCase();
const zahl = (text) => {
  const wert = Number.parseInt(String(text ?? '').trim(), 10);
  return Number.isFinite(wert) ? wert : 0;
};
const verbinde = (a, b) => [a, b].map((t) => String(t ?? '').trim()).filter(Boolean).join(' ');
const fehlerCode = (fehler) => {
  if (fehler === null || fehler === undefined) return null;
  const text = String(fehler?.message ?? fehler);
  return text.startsWith('mikrofon') ? 'mikrofon' : text;
};

export async function waehleErkenner() {
  if (zustand.engine) return zustand.engine;
  let wahl = 'lokal';
  if (webMoeglich()) wahl = (await rufeSicher('sprach_weg', {}, 'web')) === 'lokal' ? 'lokal' : 'web';
  zustand.engine ??= wahl;
  return zustand.engine;
}

export async function erkennerBereit() {
  return (await waehleErkenner()) === 'web' ? true : sichereSprachmodell();
}

// After every local result: a computer too slow for the local engine moves
// to the web engine, unless that engine's service has failed before.
export async function pruefeTempo(tonMs, rechenMs) {
  const tempo = zustand.tempo;
  if (tempo.fertig || !webMoeglich()) return;
  tempo.ton += Number(tonMs) || 0;
  tempo.rechnen += Number(rechenMs) || 0;
  if (tempo.ton < TEMPO_TON_MS) return;
  tempo.fertig = true;
  if (tempo.rechnen / tempo.ton <= TEMPO_GRENZE) return;
  if (zahl(await leseEinstellung('sprach_web_fehler')) > 0) return;
  await schreibeEinstellung('sprach_engine', 'web');
  zustand.engine = 'web';
}

// `beiZustand` (text), `beiText` ({fertig, vorlaeufig}), `beiEnde` ({grund,
// fehler}); `beiVerlust` when another recognition took the recogniser.
export async function starteErkennung({ einzeln = false, beiZustand, beiText, beiEnde, beiVerlust } = {}) {
  const vorige = zustand.aktuell;
  if (vorige) {
    vorige.abbruch();
    vorige.beiVerlust();
  }
  const sitzung = {
    einzeln,
    beiZustand: beiZustand ?? (() => {}),
    beiText: beiText ?? (() => {}),
    beiEnde: beiEnde ?? (() => {}),
    beiVerlust: beiVerlust ?? (() => {}),
    lebt: true,
    halt: () => {},
  };
  const loese = () => {
    sitzung.lebt = false;
    if (zustand.aktuell === sitzung) zustand.aktuell = null;
  };
  sitzung.ende = (grund, fehler = null) => {
    if (!sitzung.lebt) return;
    loese();
    sitzung.beiEnde({ grund, fehler });
  };
  sitzung.abbruch = () => {
    // A dead session no longer owns the recogniser: halting it would stop another's.
    if (!sitzung.lebt) return;
    loese();
    sitzung.halt(true);
  };
  sitzung.stopp = () => {
    if (sitzung.lebt) sitzung.halt(false);
  };
  zustand.aktuell = sitzung;
  if ((await waehleErkenner()) === 'web') webErkennung(sitzung);
  else await lokaleErkennung(sitzung);
  return { stopp: sitzung.stopp, abbruch: sitzung.abbruch };
}

function webErkennung(sitzung) {
  const Klasse = erkennerKlasse();
  const erkenner = new Klasse();
  erkenner.lang = SPRACHTAGS[seitenSprache()] ?? 'de-DE';
  erkenner.continuous = !sitzung.einzeln;
  erkenner.interimResults = !sitzung.einzeln;
  erkenner.maxAlternatives = 1;
  let halten = false;
  let grund = 'gestoppt';
  let code = null;
  let fehler = 0;
  let ergebnis = false;
  let ausfall = false;
  let zuletzt = Date.now();

  sitzung.halt = (abbrechen) => {
    halten = true;
    try {
      if (abbrechen) erkenner.abort();
      else erkenner.stop();
    } catch {
      // a recogniser that has already ended
    }
  };
  erkenner.onstart = () => {
    if (sitzung.lebt) sitzung.beiZustand('hoert');
  };
  erkenner.onspeechstart = () => {
    if (!sitzung.lebt) return;
    zuletzt = Date.now();
    sitzung.beiZustand('spricht');
  };
  erkenner.onspeechend = () => {
    if (sitzung.lebt) sitzung.beiZustand('hoert');
  };
  erkenner.onresult = (ereignis) => {
    if (!sitzung.lebt) return;
    let fertig = '';
    let vorlaeufig = '';
    for (let i = ereignis.resultIndex; i < ereignis.results.length; i += 1) {
      const teil = String(ereignis.results[i][0]?.transcript ?? '').trim();
      if (ereignis.results[i].isFinal) fertig = verbinde(fertig, korrigiereErkannt(teil));
      else vorlaeufig = verbinde(vorlaeufig, teil);
    }
    ergebnis = true;
    fehler = 0;
    zuletzt = Date.now();
    sitzung.beiText({ fertig, vorlaeufig });
    if (sitzung.einzeln && fertig) {
      halten = true;
      grund = 'einzeln';
    }
  };
  erkenner.onerror = (ereignis) => {
    const name = ereignis.error;
    if (name === 'aborted') return;
    if (name === 'no-speech') {
      if (sitzung.einzeln) {
        halten = true;
        grund = 'stille';
      }
      return;
    }
    // A service that fails before it ever answered is the old web view's fault.
    if (name === 'network' && !ergebnis) {
      ausfall = true;
      halten = true;
      return;
    }
    fehler += 1;
    if (HARTE_FEHLER.has(name) || fehler >= 3) {
      halten = true;
      grund = 'fehler';
      code = name === 'audio-capture' ? 'mikrofon' : name;
    }
  };
  erkenner.onend = () => {
    if (ausfall) {
      webAusfall(sitzung);
      return;
    }
    if (sitzung.lebt && !halten && !sitzung.einzeln) {
      if (Date.now() - zuletzt < AKTIV_MS) {
        try {
          erkenner.start();
          return;
        } catch {
          // ends below
        }
      } else {
        grund = 'stille';
      }
    }
    if (sitzung.einzeln && grund === 'gestoppt' && !halten) grund = 'stille';
    sitzung.ende(grund, code);
  };
  try {
    erkenner.start();
  } catch (fehlerBeimStart) {
    sitzung.ende('fehler', String(fehlerBeimStart));
  }
}

async function webAusfall(sitzung) {
  if (!sitzung.lebt) return;
  if (navigator.onLine === false) {
    sitzung.ende('fehler', 'offline');
    return;
  }
  const stand = await rufeSicher('edge_stand');
  if (stand?.moeglich === true && stand.angeheftet !== true) {
    const treffer = /Edg\/(\d+)/.exec(navigator.userAgent);
    const version = treffer ? Number(treffer[1]) : 0;
    if (version !== 0 && version < EDGE_DIENST_AB) {
      sitzung.ende('fehler', 'dienst');
      return;
    }
    sitzung.ende('abbruch');
    bieteLaufzeitAn(stand.bytes);
    return;
  }
  zustand.engine = 'lokal';
  const fehlschlaege = zahl(await leseEinstellung('sprach_web_fehler')) + 1;
  await schreibeEinstellung('sprach_web_fehler', String(fehlschlaege));
  if (fehlschlaege >= 2) await schreibeEinstellung('sprach_engine', 'lokal');
  if (!sitzung.lebt) return;
  if (!(await sichereSprachmodell())) {
    sitzung.ende('abbruch');
    return;
  }
  await lokaleErkennung(sitzung);
}

async function lokaleErkennung(sitzung) {
  diktatEreignisse();
  if (!sitzung.lebt) return;
  // Milliseconds since the epoch, never the same number twice in one page.
  const id = Math.max(Date.now(), zustand.letzteId + 1);
  zustand.letzteId = id;
  zustand.bindung = { id, sitzung };
  sitzung.halt = (abbrechen) => {
    const gebunden = zustand.bindung?.sitzung === sitzung;
    // Only the bound session's native run is ours to stop.
    if (gebunden) rufeSicher('diktat_stop');
    if (abbrechen && gebunden) zustand.bindung = null;
  };
  try {
    await rufeAuf('diktat_start', { sprache: seitenSprache(), einzeln: sitzung.einzeln, sitzung: id });
  } catch (fehler) {
    if (zustand.bindung?.sitzung === sitzung) zustand.bindung = null;
    sitzung.ende('fehler', fehlerCode(fehler));
  }
}

function gebundeneSitzung(ereignis) {
  const bindung = zustand.bindung;
  return bindung && ereignis?.sitzung === bindung.id ? bindung.sitzung : null;
}

// The native dictation's events, heard once per page.
function diktatEreignisse() {
  if (zustand.gehoert) return;
  zustand.gehoert = true;
  hoere('diktat-zustand', (ereignis) => {
    const sitzung = gebundeneSitzung(ereignis);
    if (sitzung?.lebt) sitzung.beiZustand(ereignis.zustand);
  });
  hoere('diktat-text', (ereignis) => {
    const sitzung = gebundeneSitzung(ereignis);
    if (!sitzung?.lebt) return;
    sitzung.beiText({ fertig: ereignis.text, vorlaeufig: '' });
    pruefeTempo(ereignis.ton_ms, ereignis.rechen_ms);
  });
  hoere('diktat-ende', (ereignis) => {
    const sitzung = gebundeneSitzung(ereignis);
    if (!sitzung) return;
    zustand.bindung = null;
    sitzung.ende(ereignis.grund, fehlerCode(ereignis.fehler));
  });
}
