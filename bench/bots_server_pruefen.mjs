// The server card's connection check as the trader sees it against the bare
// command over the bridge, both against a real sshd on loopback (this machine
// is the server): from the click until the facts line stands. Alternated;
// prints both medians and their ratio (goal ≤ 1.1 plus one frame).
//
//     KORVEX_CORE_EXE=build/korvex-core node --test bench/bots_server_pruefen.mjs
//
// Not run by the tests: fifteen rounds of real SSH checks are a measurement.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { aufruf } from '../tests/e2e/fixture.mjs';
import { BENUTZER } from '../tests/e2e/ssh_fixture.mjs';
import {
  text, seiteMitServer, oeffneBots, faktenMuster, speichere,
} from '../tests/e2e/bots_server_hilfen.mjs';

test('the check as the card draws it against the bare command', async (t) => {
  const { page, server } = await seiteMitServer(t);
  await oeffneBots(page);
  const schluessel = (await aufruf(page, 'get_server_zugang', {})).wert.public_key;
  await server.autorisiere(schluessel);
  await speichere(page, '127.0.0.1', BENUTZER, text('bots.server_saved'));
  const runden = 15;
  const messung = await page.evaluate(async (runden) => {
    const karte = () => document.querySelector('[data-action="server-check"]');
    const ueberKarte = () => new Promise((fertig) => {
      const start = performance.now();
      const fertigWenn = () => {
        const k = karte();
        if (k && !k.disabled && document.getElementById('server-info')) {
          beobachter.disconnect();
          fertig(performance.now() - start);
        }
      };
      const beobachter = new MutationObserver(fertigWenn);
      beobachter.observe(document.getElementById('main'), { childList: true, subtree: true });
      karte().click();
    });
    const ueberBridge = async () => {
      const start = performance.now();
      await window.bridge.invoke('server_pruefen', {});
      return performance.now() - start;
    };
    await ueberBridge();
    const karteMs = [];
    const bridgeMs = [];
    // Alternating which goes first keeps a drifting machine from favouring one.
    for (let i = 0; i < runden; i += 1) {
      if (i % 2 === 0) {
        karteMs.push(await ueberKarte());
        bridgeMs.push(await ueberBridge());
      } else {
        bridgeMs.push(await ueberBridge());
        karteMs.push(await ueberKarte());
      }
    }
    const median = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
    return { karte: median(karteMs), bridge: median(bridgeMs), fakten: document.getElementById('server-info').innerText };
  }, runden);
  const verhaeltnis = messung.karte / messung.bridge;
  t.diagnostic(`Verbindung prüfen bis Faktenzeile: ${messung.karte.toFixed(1)} ms (Median aus ${runden}); `
    + `server_pruefen über die Bridge: ${messung.bridge.toFixed(1)} ms; Verhältnis ${verhaeltnis.toFixed(3)} (Ziel ≤ 1,1 plus ein Bild)`);
  // What was timed is the real drawing of the real answer.
  assert.match(messung.fakten, faktenMuster((await aufruf(page, 'server_pruefen', {})).wert));
});
