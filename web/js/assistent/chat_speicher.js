// The page's one conversation with the assistant. The chat view and the
// side panel both read and write it; it is kept in the setting `claude_chat`
// so it survives a restart. The back end keeps nothing between questions,
// so every question carries the whole history.
import { rufeAuf, leseEinstellung, schreibeEinstellung } from '../aufrufe.js';
import { zeigeFehler } from '../meldungen.js';
import { uebersetze } from '../uebersetzung.js';

export const SCHLUESSEL = 'claude_chat';
// Only the newest turns are written, and thumbnails only on the newest of them.
export const GESPEICHERTE_ZUEGE = 200;
export const ZUEGE_MIT_BILDERN = 40;

export const chat = {
  messages: [],
  sessionId: null,
  busy: false,
  chartContext: null,
};

const hoerer = new Set();

function benachrichtige() {
  for (const hoerer1 of [...hoerer]) {
    try {
      hoerer1(chat);
    } catch (fehler) {
      console.warn('[claude_chat] listener:', fehler);
    }
  }
}

export function chatAbonnieren(hoerer1) {
  hoerer.add(hoerer1);
  return () => hoerer.delete(hoerer1);
}

// A stored turn as far as it can be trusted: role and text checked, and of
// its thumbnails only image data addresses (anything else could point the
// page at an outside address).
function gelesenerZug(zug) {
  if (!zug || typeof zug !== 'object') return null;
  if (zug.role !== 'user' && zug.role !== 'assistant') return null;
  if (typeof zug.text !== 'string') return null;
  const neu = { role: zug.role, text: zug.text };
  if (Array.isArray(zug.bilder)) {
    const bilder = zug.bilder.filter((b) => typeof b === 'string' && b.startsWith('data:image/'));
    if (bilder.length) neu.bilder = bilder;
  }
  return neu;
}

export async function chatLaden() {
  chat.messages = [];
  chat.sessionId = null;
  try {
    const text = await leseEinstellung(SCHLUESSEL);
    if (!text) return;
    const gelesen = JSON.parse(text);
    if (!gelesen || typeof gelesen !== 'object') return;
    chat.messages = (Array.isArray(gelesen.messages) ? gelesen.messages : []).map(gelesenerZug).filter(Boolean);
    chat.sessionId = typeof gelesen.sessionId === 'string' ? gelesen.sessionId : null;
  } catch {
    chat.messages = [];
    chat.sessionId = null;
  }
}

// The value written to `claude_chat`: the last 200 turns, thumbnails kept
// only on the last 40 of them.
export function speicherText({ messages, sessionId }) {
  const letzte = messages.slice(-GESPEICHERTE_ZUEGE);
  const abBildern = letzte.length - ZUEGE_MIT_BILDERN;
  const zuege = letzte.map((zug, i) => {
    if (i >= abBildern || !zug.bilder) return zug;
    return { role: zug.role, text: zug.text };
  });
  return JSON.stringify({ messages: zuege, sessionId });
}

async function speichere() {
  await schreibeEinstellung(SCHLUESSEL, speicherText(chat));
}

// The history as sent: earlier turns with images say so in their text,
// since their images are not sent again.
function verlaufFuerAnfrage() {
  const letzter = chat.messages.length - 1;
  return chat.messages.map((zug, i) => ({
    role: zug.role,
    text: i < letzter && zug.bilder?.length ? `${zug.text}\n[Bild]` : zug.text,
  }));
}

// The command's text of a failure (the bridge rejects with text or an Error).
function fehlerText(fehler) {
  return typeof fehler === 'string' ? fehler : String(fehler?.message ?? fehler);
}

// `bilder`: prepared images {dataUrl, vorschau}. Answers whether a question went out.
export async function frageSenden(text, bilder = []) {
  let frage = String(text ?? '').trim();
  if (!frage && bilder.length) frage = uebersetze('claude_bild.ohne_text');
  if (!frage || chat.busy) return false;
  const zug = { role: 'user', text: frage };
  if (bilder.length) zug.bilder = bilder.map((b) => b.vorschau);
  chat.messages.push(zug);
  chat.busy = true;
  benachrichtige();
  try {
    const antwort = await rufeAuf('send_prompt_to_claude', {
      history: verlaufFuerAnfrage(),
      chartContext: chat.chartContext,
      sessionId: chat.sessionId,
      bilder: bilder.map((b) => b.dataUrl),
    });
    const antwortText = antwort && typeof antwort === 'object' && 'text' in antwort ? antwort.text : antwort;
    chat.messages.push({ role: 'assistant', text: String(antwortText ?? '') });
    if (typeof antwort?.session_id === 'string' && antwort.session_id) chat.sessionId = antwort.session_id;
  } catch (fehler) {
    const meldung = fehlerText(fehler);
    zeigeFehler(meldung);
    chat.messages.push({ role: 'assistant', text: `⚠ ${meldung}` });
  } finally {
    chat.busy = false;
  }
  await speichere();
  benachrichtige();
  return true;
}

export async function neuesGespraech() {
  chat.messages = [];
  chat.sessionId = null;
  await speichere();
  benachrichtige();
}
