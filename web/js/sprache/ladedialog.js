// The one download dialog of the speech layer: the local speech model, or
// the fixed web view runtime when the web speech service fails. At most one
// is open; a second request waits for the open one's result.
import { hoere, rufeAuf, rufeSicher } from '../aufrufe.js';
import { oeffneDialog } from '../dialog.js';
import { zeigeMeldung } from '../meldungen.js';
import { uebersetze } from '../uebersetzung.js';

const WACHE_MS = 400;
const NEUSTART_NACH_MS = 1800;

let offenerDialog = null; // the open dialog's pending yes/no

const megabyte = (bytes) => Math.round((Number(bytes) || 0) / 1_000_000);

// Yes once the command `befehl` has loaded, no when the trader gave up.
export function ladeDialog({ titel, text, fehlerText, befehl, ereignis, bytes }) {
  const mb = megabyte(bytes);
  return new Promise((gib) => {
    let gegeben = false;
    let laeuft = false;
    let dialog = null;
    let wache = null;
    let teile = null;
    const abmelden = hoere(ereignis, (f) => {
      if (!dialog?.isConnected || !f?.gesamt) return;
      const prozent = Math.min(100, Math.round((f.geladen / f.gesamt) * 100));
      teile.balken.style.width = `${prozent}%`;
      teile.zahl.textContent = `${megabyte(f.geladen)} / ${mb} MB`;
    });
    const ergebnis = (ja) => {
      if (gegeben) return;
      gegeben = true;
      clearInterval(wache);
      abmelden();
      gib(ja);
    };
    const schliesse = oeffneDialog(
      `<h2 class="modal-titel" data-teil="titel"></h2>
       <p class="hint" data-teil="text"></p>
       <p class="warn" data-teil="warnung" hidden></p>
       <div class="sprach-laden" data-teil="fortschritt" hidden>
         <div class="sprach-laden-spur"><div class="sprach-laden-balken" data-teil="balken" style="width:0%"></div></div>
         <span data-teil="zahl"></span>
       </div>
       <div class="modal-aktionen">
         <button type="button" class="btn-primary" data-teil="laden"></button>
         <button type="button" class="btn-quiet" data-teil="abbrechen"></button>
       </div>`,
      (el) => {
        dialog = el;
      },
    );
    const teil = (name) => dialog.querySelector(`[data-teil="${name}"]`);
    teile = { balken: teil('balken'), zahl: teil('zahl') };
    teil('titel').textContent = titel;
    teil('text').textContent = text;
    teile.zahl.textContent = `0 / ${mb} MB`;
    const laden = teil('laden');
    laden.textContent = uebersetze('speech.model_load');
    teil('abbrechen').textContent = uebersetze('common.cancel');

    laden.addEventListener('click', async () => {
      if (laeuft) return;
      laeuft = true;
      laden.disabled = true;
      laden.textContent = uebersetze('speech.model_loading');
      teil('warnung').hidden = true;
      teil('fortschritt').hidden = false;
      try {
        await rufeAuf(befehl);
        schliesse();
        ergebnis(true);
      } catch (fehler) {
        console.warn(`[korvex-core] ${befehl}:`, fehler);
        laeuft = false;
        laden.disabled = false;
        laden.textContent = uebersetze('speech.model_retry');
        teil('fortschritt').hidden = true;
        // Our own words: the native text may be technical.
        teil('warnung').textContent = fehlerText;
        teil('warnung').hidden = false;
        if (!dialog.isConnected) ergebnis(false);
      }
    });
    teil('abbrechen').addEventListener('click', () => {
      schliesse();
      // A running download goes on without the dialog and decides.
      if (!laeuft) ergebnis(false);
    });
    wache = setInterval(() => {
      if (dialog.isConnected) return;
      clearInterval(wache);
      if (!laeuft) ergebnis(false);
    }, WACHE_MS);
  });
}

function alsOffenerDialog(angaben) {
  const ergebnis = ladeDialog(angaben);
  offenerDialog = ergebnis;
  ergebnis.then(() => {
    if (offenerDialog === ergebnis) offenerDialog = null;
  });
  return ergebnis;
}

// Yes when the local speech model is there, or once it has been loaded.
export async function sichereSprachmodell() {
  const stand = await rufeSicher('sprachmodell_stand');
  if (!stand) return false;
  if (stand.vorhanden === true) return true;
  if (offenerDialog) return offenerDialog;
  const ja = await alsOffenerDialog({
    titel: uebersetze('speech.model_title'),
    text: uebersetze('speech.model_text', { mb: megabyte(stand.bytes) }),
    fehlerText: uebersetze('speech.model_failed'),
    befehl: 'sprachmodell_laden',
    ereignis: 'sprachmodell-fortschritt',
    bytes: stand.bytes,
  });
  if (ja) zeigeMeldung(uebersetze('speech.model_ready'), 'ok');
  return ja;
}

// Offers the fixed runtime; after it is loaded the application restarts on it.
export async function bieteLaufzeitAn(bytes) {
  if (offenerDialog) return;
  const ja = await alsOffenerDialog({
    titel: uebersetze('speech.model_title'),
    text: uebersetze('speech.edge_text', { mb: megabyte(bytes) }),
    fehlerText: uebersetze('speech.edge_failed'),
    befehl: 'edge_laden',
    ereignis: 'edge-fortschritt',
    bytes,
  });
  if (!ja) return;
  zeigeMeldung(uebersetze('speech.edge_restart'), 'ok');
  setTimeout(() => rufeSicher('app_neustart'), NEUSTART_NACH_MS);
}
