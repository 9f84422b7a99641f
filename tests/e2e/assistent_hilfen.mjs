// Helpers of the assistant's page tests: korvex-core with the shared keyring
// and the Anthropic fake (which accepts SCHLUESSEL), pictures made in the
// page, and images handed to an input as a drop.
import assert from 'node:assert/strict';
import {
  anFake, oeffneSeite, ladeBridge, aufruf, starteFake, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import {
  gestarteteSeite, ladeNeu, warteAufRuhe, zeichneAufrufeAuf, setzeEinstellungen,
} from './page_hilfen.mjs';

export const SCHLUESSEL = 'sk-ant-api03-korvex-test-0001';

export async function rufe(page, name, args = {}) {
  const antwort = await aufruf(page, name, args);
  if ('fehler' in antwort) throw new Error(`${name}: ${antwort.fehler}`);
  return antwort.wert;
}

export function navigiere(page, view, anker = null) {
  return page.evaluate(({ view, anker }) => {
    document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view, anker } }));
  }, { view, anker });
}

// `mitSchluessel`: the key stored before the test; `einstellungen`: settings
// written before the page is loaded again; `env`: more of korvex-core's environment.
export async function seiteMitClaude(t, { kontext, mitSchluessel = true, einstellungen = null, env = {} } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const anthropic = await starteFake(t, 'anthropic', { tokens: [SCHLUESSEL] });
  const { page, korvex } = await oeffneSeite(t, { env: { ...schluesselbund, KORVEX_URL_ANTHROPIC: anthropic, ...env }, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  if (mitSchluessel) assert.equal(await rufe(page, 'save_api_key', { key: SCHLUESSEL }), true);
  if (einstellungen) {
    await setzeEinstellungen(page, einstellungen);
    await ladeNeu(page);
    await warteAufRuhe(page);
    await ladeBridge(page);
  }
  return { page, korvex, anthropic, schluesselbund, aufrufe };
}

// The text of every later answer of the fake.
export async function setzeAntwort(anthropic, text) {
  const antwort = await anFake(`${anthropic}/_answer`, { method: 'PUT', body: text });
  assert.equal(antwort.status, 200);
}

// The arguments of every send_prompt_to_claude the page sent.
export function fragen(aufrufe) {
  return aufrufe.filter((a) => a.name === 'send_prompt_to_claude').map((a) => a.args);
}

// Drops pictures made in the page onto the input area under `wurzel`:
// `bilder` lists {breite, hoehe, rauschen, typ}; noise makes a PNG that does
// not compress.
export function lasseBilderFallen(page, wurzel, bilder) {
  return page.evaluate(async ({ wurzel, bilder }) => {
    const dateien = [];
    for (const [i, { breite, hoehe, rauschen = false, typ = 'image/png' }] of bilder.entries()) {
      if (typ.startsWith('text/')) {
        dateien.push(new File(['kein Bild'], `datei${i}.txt`, { type: typ }));
        continue;
      }
      const flaeche = document.createElement('canvas');
      flaeche.width = breite;
      flaeche.height = hoehe;
      const zeichner = flaeche.getContext('2d');
      if (rauschen) {
        const daten = zeichner.createImageData(breite, hoehe);
        const werte = new Uint32Array(daten.data.buffer);
        let zustand = 12345;
        for (let j = 0; j < werte.length; j += 1) {
          zustand = (zustand * 1664525 + 1013904223) >>> 0;
          werte[j] = zustand | 0xff000000;
        }
        zeichner.putImageData(daten, 0, 0);
      } else {
        zeichner.fillStyle = '#2a6';
        zeichner.fillRect(0, 0, breite, hoehe);
      }
      const blob = await new Promise((fertig) => flaeche.toBlob(fertig, typ));
      dateien.push(new File([blob], `bild${i}.png`, { type: typ }));
    }
    const uebergabe = new DataTransfer();
    for (const datei of dateien) uebergabe.items.add(datei);
    const ziel = document.querySelector(`${wurzel} .chat-eingabe`);
    ziel.dispatchEvent(new DragEvent('dragover', { dataTransfer: uebergabe, bubbles: true, cancelable: true }));
    const warZiel = ziel.classList.contains('is-ziel');
    ziel.dispatchEvent(new DragEvent('drop', { dataTransfer: uebergabe, bubbles: true, cancelable: true }));
    return warZiel;
  }, { wurzel, bilder });
}

// Width, height and type of a data address, decoded in the page.
export function bildMasse(page, dataUrl) {
  return page.evaluate(async (adresse) => {
    const bild = new Image();
    bild.src = adresse;
    await bild.decode();
    return { breite: bild.naturalWidth, hoehe: bild.naturalHeight, typ: adresse.slice(5, adresse.indexOf(';')) };
  }, dataUrl);
}
