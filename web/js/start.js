// The page's start-up, step by step in its fixed order.
import {
  leseEinstellung, leseVorab, vergissVorab, schreibeEinstellung, rufeSicher, hoere,
} from './aufrufe.js';
import { starteUebersetzung, uebersetze, ladeAlleWoerterbuecher } from './uebersetzung.js';
import { setzeDarstellung, naechsteDarstellung } from './darstellung.js';
import { ladeRichtungsfarben, FARB_SCHLUESSEL } from './richtungsfarben.js';
import { rechtsTor, FASSUNG_SCHLUESSEL } from './recht/tor.js';
import { baueSprachwahl, starteBoersenAnzeige } from './kopfleiste.js';
import {
  baueSeitenleiste, klappeSeitenleiste, zeigeAnsicht, zeichneAnsichtNeu, aktuelleAnsicht, verdrahteGeheZu, verdrahteNavigation,
} from './navigation.js';
import { istAnsicht, ladeAnsicht } from './ansichten/index.js';
import { zeigeMeldung } from './meldungen.js';
import { lokalisiere, lokalisiereRahmen, wechsleSprache } from './sprachwechsel.js';
import { setzeVersion, setzeClaude, aktualisiereStatus } from './statusleiste.js';
import { installiereTastatur, schliesseEtwas } from './tastatur.js';
import { setzeHyperliquidVerbunden } from './verbindung.js';
import {
  ladeChatSpeicher, starteAssistentenLeiste, neuigkeitenNachStart, richteSprachbefehlEin, pruefeUpdate,
  CHAT_SCHLUESSEL, LEISTE_SCHLUESSEL,
} from './haken.js';

// Every setting read before the start view is drawn. They are asked for side
// by side at once; each step still takes its answer in its own turn.
const VOR_DEM_ERSTEN_BILD = Object.freeze([
  'language', 'theme', 'last_view', 'sidebar_collapsed', 'first_run', FASSUNG_SCHLUESSEL, ...FARB_SCHLUESSEL,
  CHAT_SCHLUESSEL, LEISTE_SCHLUESSEL,
]);

export async function starteSeite() {
  leseVorab(VOR_DEM_ERSTEN_BILD);
  // The dictionaries do not depend on the stored language: their load (begun
  // by the page document) runs beside the reads of step 1.
  const woerterbuecher = ladeAlleWoerterbuecher();

  // 1. Stored choices and the version, all at once.
  const [sprache, darstellung, letzteAnsicht, eingeklappt, version] = await Promise.all([
    leseEinstellung('language'),
    leseEinstellung('theme'),
    leseEinstellung('last_view'),
    leseEinstellung('sidebar_collapsed'),
    rufeSicher('get_app_version', {}, '0.1.0'),
  ]);
  const laufendeVersion = typeof version === 'string' && version ? version : '0.1.0';
  setzeVersion(laufendeVersion);

  // 2. The start view.
  let startAnsicht = istAnsicht(letzteAnsicht) ? letzteAnsicht : 'uebersicht';
  // Its module loads while the steps up to its drawing run; a failure shows
  // when the view is drawn.
  const geladen = (id) => ladeAnsicht(id).catch(() => null);
  let startModul = geladen(startAnsicht);

  // 3. and 4. Language and theme before anything is drawn.
  await starteUebersetzung(sprache || 'de', { woerterbuecher });
  setzeDarstellung(darstellung || 'system');
  lokalisiereRahmen();

  // 5. First start and the legal gate; nothing below runs before consent.
  const ersterLauf = await leseEinstellung('first_run');
  // The gate may have stood for as long as the trader read: what was read
  // before it is asked for anew.
  if (await rechtsTor()) vergissVorab();
  if (ersterLauf === 'true') {
    await schreibeEinstellung('first_run', 'false');
    await schreibeEinstellung('disclaimer_accepted_at', new Date().toISOString());
    startAnsicht = 'uebersicht';
    startModul = geladen(startAnsicht);
  }

  // 6. Title-bar language switch and sidebar.
  baueSprachwahl(wechsleSprache);
  baueSeitenleiste();
  klappeSeitenleiste(eingeklappt === '1');

  // 7. Entries taken over from another device.
  hoere('abgleich-neu', (anzahl) => {
    zeigeMeldung(uebersetze('geraete.neu_uebernommen', { anzahl }), 'ok');
    if (['uebersicht', 'mehr'].includes(aktuelleAnsicht())) zeichneAnsichtNeu();
  });

  // 8. Links inside the views.
  verdrahteGeheZu();

  // 9. Direction colours before the first view.
  await ladeRichtungsfarben();

  // 10. Assistant chat store and side panel.
  await ladeChatSpeicher();
  await starteAssistentenLeiste();

  // 11. Every text of the page, and the start view, drawn at once so its
  // own calls go out before those of the steps below. A read begun early and
  // not taken by now would be stale later.
  await startModul;
  vergissVorab();
  lokalisiere(startAnsicht);

  // 12. Release notes. A new database is seeded with a language, so the
  // first start is told by `first_run` as read before the gate.
  await neuigkeitenNachStart(laufendeVersion, ersterLauf === 'true');

  // 13. Theme button.
  document.getElementById('theme-toggle')?.addEventListener('click', () => naechsteDarstellung());

  // 14. Voice panel.
  richteSprachbefehlEin({
    show: (ansicht) => zeigeAnsicht(ansicht),
    refresh: () => zeichneAnsichtNeu(),
    close: () => schliesseEtwas(),
  });

  // 15. and 16. Shortcuts and the page-internal navigation event.
  installiereTastatur();
  verdrahteNavigation();

  // 17. Status bar.
  hoere('connection-status', aktualisiereStatus);

  // 18. Hyperliquid connection flag.
  setzeHyperliquidVerbunden(await rufeSicher('get_connection_status', {}, null));
  hoere('connection_status', (payload) => {
    if (typeof payload?.connected === 'boolean') setzeHyperliquidVerbunden(payload.connected);
  });

  // 19. Exchange indicator, now and every minute.
  starteBoersenAnzeige();

  // 20. Assistant check for the status bar.
  setzeClaude((await rufeSicher('check_claude_connection', {}, false)) === true);

  // 21. Update offer, not waited for.
  pruefeUpdate();
}
