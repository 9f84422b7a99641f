// When the bridge loses the program, the page says so once and keeps what it
// shows; the banner goes when the event stream is back.
import { beiEreignisstrom } from './bridge.js';
import { zeigeFehler } from './meldungen.js';

export const VERBINDUNG_VERLOREN = 'Die Verbindung zu Korvex·Core ist unterbrochen.';

let banner = null;
let verloren = false;

export function wacheUeberVerbindung() {
  return beiEreignisstrom((offen) => {
    if (offen) {
      verloren = false;
      banner?.remove();
      banner = null;
      return;
    }
    // Every failed retry reports again; the banner shows once per loss.
    if (verloren) return;
    verloren = true;
    banner = zeigeFehler(VERBINDUNG_VERLOREN, { bleibt: true });
  });
}
