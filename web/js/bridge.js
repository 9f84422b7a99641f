// The page's one door to the native side: commands (`invoke`), events
// (`listen`) and the few plugin calls the page may make. Only this module
// knows how they travel.
//
// Transport seam: browser mode speaks HTTP to 127.0.0.1 (POST /ipc/<command>,
// the SSE stream /events, POST /plugin/<call>). The desktop window provides
// window.webkit.messageHandlers.korvex: `fensterTransport` carries the same
// paths as messages and shows the dialogs natively.
//
// invoke(name, args) → Promise: resolves with the command's value, rejects
//   with its error text (always a string).
// listen(name, handler) → unlisten function; the handler gets the event's payload.
// verbunden() → Promise, resolved while the event stream is open.
// beiEreignisstrom(fn) → fn(true) whenever the event stream opens, fn(false)
//   whenever it breaks; answers the function that ends the listening.
//
// The plugin calls the page may make, through invoke:
//   "plugin:dialog|message" {message, title, kind, buttons: "Ok" | "OkCancel" | "YesNo" | "YesNoCancel",
//       okLabel, cancelLabel}
//       → "Ok" | "Cancel" | "Yes" | "No"
//   "plugin:dialog|save" {defaultPath, filters: [{name, extensions}], title} → the chosen path, or null
//   "plugin:fs|write_text_file" {path, contents} → null; only to a path the save dialog returned
//   "plugin:event|listen" {event, handler} → unlisten function

const EREIGNISNAME = /^[\p{L}\p{N}\-/:_]+$/u;

function verbindungsfehler() {
  return 'Keine Verbindung zu Korvex·Core';
}

const browserTransport = {
  // POSTs the JSON arguments; 2xx → the value, otherwise the error text.
  async senden(pfad, args) {
    let status;
    let text;
    try {
      const antwort = await fetch(pfad, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args ?? {}),
        credentials: 'same-origin',
        cache: 'no-store',
      });
      status = antwort.status;
      text = await antwort.text();
    } catch {
      throw verbindungsfehler();
    }
    let wert;
    try {
      wert = text === '' ? null : JSON.parse(text);
    } catch {
      wert = undefined;
    }
    if (status >= 200 && status < 300 && wert !== undefined) return wert;
    throw typeof wert === 'string' ? wert : `Anfrage abgelehnt (HTTP ${status})`;
  },

  // The event stream; EventSource sends the session cookie and reconnects by itself.
  ereignisquelle() {
    return new EventSource('/events');
  },
};

// The desktop window: each call is one message {id, pfad, args} to the script
// message handler; the native side settles it with
// __korvexFenster.antwort(id, ok, value) and sends events with
// __korvexFenster.ereignis(name, payload). Dialogs are native there.
function fensterTransport(kanal) {
  let letzteId = 0;
  const offen = new Map(); // id → {erfuellt, abgelehnt}
  const quellen = new Set();
  Object.defineProperty(window, '__korvexFenster', {
    value: Object.freeze({
      antwort(id, ok, wert) {
        const wartend = offen.get(id);
        if (!wartend) return;
        offen.delete(id);
        if (ok) wartend.erfuellt(wert);
        else wartend.abgelehnt(typeof wert === 'string' ? wert : 'Anfrage abgelehnt');
      },
      ereignis(name, payload) {
        const data = JSON.stringify(payload);
        for (const q of quellen) q.dispatchEvent(new MessageEvent(name, { data }));
      },
    }),
  });
  return {
    nativeDialoge: true,
    senden(pfad, args) {
      return new Promise((erfuellt, abgelehnt) => {
        const id = ++letzteId;
        offen.set(id, { erfuellt, abgelehnt });
        try {
          kanal.postMessage(JSON.stringify({ id, pfad, args: args ?? {} }));
        } catch {
          offen.delete(id);
          abgelehnt(verbindungsfehler());
        }
      });
    },
    // Shaped like an EventSource that is open from the start and never drops.
    ereignisquelle() {
      const q = new EventTarget();
      q.readyState = 1;
      quellen.add(q);
      setTimeout(() => q.dispatchEvent(new Event('open')), 0);
      return q;
    },
  };
}

const fensterKanal = globalThis.webkit?.messageHandlers?.korvex;
const transport = fensterKanal ? fensterTransport(fensterKanal) : browserTransport;

// ---- commands and plugin calls ----

export function invoke(name, args = {}) {
  if (typeof name !== 'string' || name === '') return Promise.reject('invoke: Befehlsname fehlt');
  if (name.startsWith('plugin:')) return pluginAufruf(name, args ?? {});
  return transport.senden(`/ipc/${encodeURIComponent(name)}`, args ?? {});
}

// The page may call only these plugins; in browser mode the page draws the dialogs itself.
async function pluginAufruf(name, args) {
  switch (name) {
    case 'plugin:dialog|message':
      if (transport.nativeDialoge) return transport.senden('/plugin/dialog/message', args);
      return (await import('./plugin_dialoge.js')).nachricht(args);
    case 'plugin:dialog|save':
      if (transport.nativeDialoge) return transport.senden('/plugin/dialog/save', args);
      return (await import('./plugin_dialoge.js')).speichern(args, (pfad, daten) => transport.senden(pfad, daten));
    case 'plugin:fs|write_text_file':
      return transport.senden('/plugin/fs/write_text_file', { path: args.path, contents: args.contents });
    case 'plugin:event|listen':
      return listen(args.event, args.handler);
    default:
      throw `Plugin-Aufruf ${name} ist nicht erlaubt`;
  }
}

// ---- events ----

const hoerer = new Map(); // event name → Set of handlers
let quelle = null;
let offen = false;
const wartende = [];

function verteile(ereignis) {
  // Connection events of EventSource share the names "open" and "error".
  if (!(ereignis instanceof MessageEvent)) return;
  const handler = hoerer.get(ereignis.type);
  if (!handler) return;
  let payload;
  try {
    payload = JSON.parse(ereignis.data);
  } catch {
    return;
  }
  for (const h of [...handler]) {
    try {
      h(payload);
    } catch (fehler) {
      console.error(`[korvex-core] ${ereignis.type}:`, fehler);
    }
  }
}

const stromHoerer = new Set();

function meldeStrom(offen) {
  for (const fn of [...stromHoerer]) {
    try {
      fn(offen);
    } catch (fehler) {
      console.error('[korvex-core] event stream listener:', fehler);
    }
  }
}

export function beiEreignisstrom(fn) {
  stromHoerer.add(fn);
  return () => stromHoerer.delete(fn);
}

function oeffneQuelle() {
  const q = transport.ereignisquelle();
  quelle = q;
  offen = false;
  for (const name of hoerer.keys()) q.addEventListener(name, verteile);
  q.addEventListener('open', (ereignis) => {
    if (q !== quelle || ereignis instanceof MessageEvent) return;
    offen = true;
    wartende.splice(0).forEach((weiter) => weiter());
    meldeStrom(true);
  });
  q.addEventListener('error', (ereignis) => {
    if (q !== quelle || ereignis instanceof MessageEvent) return;
    offen = false;
    meldeStrom(false);
    // EventSource retries on its own while CONNECTING; once it gives up, start afresh.
    if (q.readyState === EventSource.CLOSED) {
      setTimeout(() => {
        if (quelle === q) oeffneQuelle();
      }, 1000);
    }
  });
}

export function listen(name, handler) {
  if (typeof name !== 'string' || !EREIGNISNAME.test(name)) throw `Ungültiger Ereignisname "${name}"`;
  if (typeof handler !== 'function') throw `listen ${name}: Handler fehlt`;
  let menge = hoerer.get(name);
  if (!menge) {
    menge = new Set();
    hoerer.set(name, menge);
    quelle?.addEventListener(name, verteile);
  }
  // A wrapper of its own, so the same handler may listen twice and leave once.
  const eintrag = (payload) => handler(payload);
  menge.add(eintrag);
  if (!quelle) oeffneQuelle();
  return () => {
    menge.delete(eintrag);
    if (menge.size === 0 && hoerer.get(name) === menge) {
      hoerer.delete(name);
      quelle?.removeEventListener(name, verteile);
    }
  };
}

// Resolves once the event stream is open (again): events emitted from then
// on reach every handler.
export function verbunden() {
  if (!quelle) oeffneQuelle();
  if (offen) return Promise.resolve();
  return new Promise((weiter) => wartende.push(weiter));
}
