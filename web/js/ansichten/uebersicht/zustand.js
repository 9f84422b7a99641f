// The overview's state and the rules that pick from it: which bot is
// complete, the six steps of a bot, the next step of a list and the
// selection. The state lives as long as the page.
import { rufeSicher, rufeAuf } from '../../aufrufe.js';

export const uebersichtZustand = {
  boerseOk: false,
  daten: null, // the last overview state
  status: {}, // per bot id: the last status answer, null when it failed; missing while asked
  logos: {}, // per coin: an image address or null
  gefragt: new Set(), // coins whose logo was asked in this page
  sel: null, // "b:<id>", "n" or null
  schritt: null, // a step chosen in the detail card
  busy: false,
  error: false,
  fortschritt: null, // the wizard's progress
  start: { alles: false, boersen: null, scan: null, geladen: false },
  laedt: false,
};

export const BOT_SCHRITTE = Object.freeze(['konto', 'strategie', 'bot', 'start', 'waechter', 'alarm']);

export function istKomplett(bot) {
  return bot?.gestartet === true && bot?.alarme === true && bot?.ueberwacht === true;
}

// The six steps of an existing bot; the first three are done by its existence.
export function botSchritte(bot) {
  const erledigt = {
    konto: true, strategie: true, bot: true, start: bot?.gestartet === true, waechter: bot?.ueberwacht === true, alarm: bot?.alarme === true,
  };
  return BOT_SCHRITTE.map((id) => ({ id, erledigt: erledigt[id], fehlt: null, empfohlen: false, ruhend: false }));
}

export function listeVon(wert) {
  return Array.isArray(wert) ? wert.filter((e) => e && typeof e === 'object') : [];
}

// The first step neither done nor optional nor resting; else the first open
// optional one; else the first open one; else none.
export function naechsterSchritt(schritte) {
  const offen = listeVon(schritte).filter((s) => s.erledigt !== true);
  return offen.find((s) => s.empfohlen !== true && s.ruhend !== true)
    ?? offen.find((s) => s.empfohlen === true)
    ?? offen[0]
    ?? null;
}

export function bots(daten) {
  return listeVon(daten?.bots);
}

export function naechsterBot(daten) {
  const n = daten?.naechster;
  return n && typeof n === 'object' ? n : null;
}

// Keeps a selection that still exists; else the first incomplete bot, else
// the next bot, else nothing.
export function waehleAus(daten, sel) {
  const liste = bots(daten);
  if (sel === 'n' && naechsterBot(daten)) return sel;
  if (typeof sel === 'string' && sel.startsWith('b:') && liste.some((b) => `b:${b.id}` === sel)) return sel;
  const offen = liste.find((b) => !istKomplett(b));
  if (offen) return `b:${offen.id}`;
  return naechsterBot(daten) ? 'n' : null;
}

// The selected bot or next bot with its step list; null without a selection.
export function auswahl(daten, sel) {
  if (sel === 'n') {
    const n = naechsterBot(daten);
    return n ? { art: 'naechster', naechster: n, schritte: listeVon(n.schritte) } : null;
  }
  const bot = bots(daten).find((b) => `b:${b.id}` === sel);
  return bot ? { art: 'bot', bot, schritte: botSchritte(bot) } : null;
}

// The shown step: the chosen one when the list has it, else the next one.
export function gezeigterSchritt(schritte, gewaehlt) {
  return listeVon(schritte).find((s) => s.id === gewaehlt) ?? naechsterSchritt(schritte);
}

// "Laufen" counts bots running and not paused; "in Arbeit" the incomplete
// bots and the next bot once begun.
export function zaehle(daten, status) {
  const liste = bots(daten);
  const laufen = liste.filter((b) => status[b.id]?.running === true && status[b.id]?.paused !== true).length;
  const arbeit = liste.filter((b) => !istKomplett(b)).length + (naechsterBot(daten)?.begonnen === true ? 1 : 0);
  return { laufen, arbeit };
}

export function logoAdresse(svg) {
  return typeof svg === 'string' && svg.trim() ? `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}` : null;
}

// Loads the overview state; `zeichne` is called whenever something new shows.
export async function ladeStand(z, { still = false, zeichne }) {
  if (z.laedt) return;
  z.laedt = true;
  try {
    if (!still) {
      z.busy = true;
      zeichne();
    }
    const antwort = await rufeSicher('uebersicht_stand', {}, null);
    const ok = antwort !== null && typeof antwort === 'object';
    if (ok) {
      z.daten = antwort;
      z.error = false;
    } else {
      z.error = true;
    }
    z.busy = false;
    if (z.daten) {
      const neu = waehleAus(z.daten, z.sel);
      if (neu !== z.sel) z.schritt = null;
      z.sel = neu;
    }
    zeichne();
    if (!ok) return;
    ladeLogos(z, zeichne);
    await ladeStatus(z, zeichne);
  } finally {
    z.busy = false;
    z.laedt = false;
  }
}

function ladeLogos(z, zeichne) {
  const muenzen = [...bots(z.daten).map((b) => b.coin), naechsterBot(z.daten)?.coin];
  for (const coin of muenzen) {
    if (typeof coin !== 'string' || !coin || z.gefragt.has(coin)) continue;
    z.gefragt.add(coin);
    rufeSicher('muenz_logo', { coin }, null).then((svg) => {
      z.logos[coin] = logoAdresse(svg);
      zeichne();
    });
  }
}

// Every bot at once; each answer shows as it arrives.
function ladeStatus(z, zeichne) {
  return Promise.all(bots(z.daten).map(async (bot) => {
    let antwort = null;
    try {
      antwort = await rufeAuf('vps_bot_status', { botId: bot.id });
    } catch (fehler) {
      console.warn('[korvex-core] vps_bot_status:', fehler);
      antwort = null;
    }
    z.status[bot.id] = antwort && typeof antwort === 'object' ? antwort : null;
    zeichne();
  }));
}
