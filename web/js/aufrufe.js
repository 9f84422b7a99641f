// The page's only ways to reach the native side: commands with or without a
// fallback, events, and the two settings commands.
import { invoke, listen } from './bridge.js';
import { aufrufBeginnt, aufrufEndet } from './arbeitet.js';

async function aufruf(befehl, args) {
  aufrufBeginnt();
  try {
    return await invoke(befehl, args);
  } finally {
    aufrufEndet();
  }
}

// For user actions: a failure reaches the caller with the command's text.
export function rufeAuf(befehl, args = {}) {
  return aufruf(befehl, args);
}

// For reads that may show as empty data: never throws.
export async function rufeSicher(befehl, args = {}, ersatz = null) {
  try {
    return await aufruf(befehl, args);
  } catch (fehler) {
    console.warn(`[korvex-core] ${befehl}:`, fehler);
    return ersatz;
  }
}

// Hands only the payload to the handler; answers the unsubscribe function.
export function hoere(name, handler) {
  let abmelden = null;
  let beendet = false;
  const warnung = (fehler) => console.warn(`[korvex-core] listen ${name}:`, fehler);
  try {
    const ergebnis = listen(name, (ereignis) => handler(ereignis));
    Promise.resolve(ergebnis).then(
      (fn) => {
        if (beendet) fn?.();
        else abmelden = fn;
      },
      (fehler) => warnung(fehler),
    );
  } catch (fehler) {
    warnung(fehler);
    return () => {};
  }
  return () => {
    beendet = true;
    abmelden?.();
    abmelden = null;
  };
}

async function lies(key) {
  return (await rufeSicher('get_setting', { key }, '')) ?? '';
}

const vorab = new Map(); // key → a read begun before its reader asks

// Begins reading these settings now, side by side; the next leseEinstellung
// of each key takes that answer instead of asking again.
export function leseVorab(keys) {
  for (const key of keys) if (!vorab.has(key)) vorab.set(key, lies(key));
}

export function leseEinstellung(key) {
  const begonnen = vorab.get(key);
  vorab.delete(key);
  return begonnen ?? lies(key);
}

// Drops the reads begun early that no one took.
export function vergissVorab() {
  vorab.clear();
}

// A write makes a read begun earlier stale.
export async function schreibeEinstellung(key, value) {
  vorab.delete(key);
  await rufeSicher('set_setting', { key, value }, null);
}
