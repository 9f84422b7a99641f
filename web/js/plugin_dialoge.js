// The dialog plugin's dialogs, drawn by the page itself (browser mode has no
// native dialog): the message box and the save prompt. Same texts and the
// same answers as the native dialogs: "Ok", "Cancel", "Yes", "No"; the save
// prompt answers the chosen path or null.

const BESCHRIFTUNG = { Ok: 'OK', Cancel: 'Abbrechen', Yes: 'Ja', No: 'Nein' };
const KNOEPFE = { Ok: ['Ok'], OkCancel: ['Ok', 'Cancel'], YesNo: ['Yes', 'No'], YesNoCancel: ['Yes', 'No', 'Cancel'] };
const AKZENT = { info: '#3b82f6', warning: '#d97706', error: '#dc2626' };
let zaehler = 0;

// {buttons: "OkCancel" | {ok: "Label", cancel: "Label"} …} → [{antwort, text}]
function knoepfeAus(args) {
  const b = args.buttons;
  if (b && typeof b === 'object') {
    const reihe = [['ok', 'Ok'], ['yes', 'Yes'], ['no', 'No'], ['cancel', 'Cancel']];
    const liste = reihe.filter(([k]) => typeof b[k] === 'string').map(([k, a]) => ({ antwort: b[k], text: b[k], art: a }));
    if (liste.length) return liste;
  }
  const namen = KNOEPFE[b] ?? KNOEPFE.Ok;
  return namen.map((a) => ({
    antwort: a,
    art: a,
    text: (a === 'Ok' && args.okLabel) || (a === 'Cancel' && args.cancelLabel) || BESCHRIFTUNG[a],
  }));
}

function baueFenster(titel, art) {
  const nummer = ++zaehler;
  const hintergrund = document.createElement('div');
  hintergrund.className = 'kvc-dialog-hintergrund';
  hintergrund.dataset.kvcDialog = '';
  Object.assign(hintergrund.style, {
    position: 'fixed', inset: '0', zIndex: '2147483000', display: 'flex', alignItems: 'center',
    justifyContent: 'center', background: 'rgba(0, 0, 0, .45)',
  });
  const fenster = document.createElement('div');
  fenster.className = 'kvc-dialog';
  fenster.setAttribute('aria-modal', 'true');
  fenster.setAttribute('aria-labelledby', `kvc-dialog-titel-${nummer}`);
  Object.assign(fenster.style, {
    background: 'Canvas', color: 'CanvasText', colorScheme: 'light dark', minWidth: '320px', maxWidth: 'min(560px, 92vw)',
    padding: '18px 20px', borderRadius: '8px', borderTop: `4px solid ${AKZENT[art] ?? AKZENT.info}`,
    boxShadow: '0 12px 40px rgba(0, 0, 0, .35)', font: '14px/1.45 system-ui, sans-serif',
  });
  const kopf = document.createElement('h2');
  kopf.id = `kvc-dialog-titel-${nummer}`;
  kopf.textContent = titel;
  Object.assign(kopf.style, { margin: '0 0 10px', fontSize: '16px' });
  fenster.append(kopf);
  hintergrund.append(fenster);
  return { hintergrund, fenster, nummer };
}

function knopf(text, hauptsache) {
  const k = document.createElement('button');
  k.type = 'button';
  k.textContent = text;
  Object.assign(k.style, { padding: '6px 16px', marginLeft: '8px', cursor: 'pointer', fontWeight: hauptsache ? '600' : '400' });
  return k;
}

function knopfleiste() {
  const leiste = document.createElement('div');
  Object.assign(leiste.style, { display: 'flex', justifyContent: 'flex-end', marginTop: '16px' });
  return leiste;
}

// Opens the window; `taste` sees keys before the page's own handlers do.
function zeige(hintergrund, taste) {
  const vorher = document.activeElement;
  const abfangen = (ereignis) => {
    if (!hintergrund.isConnected) return;
    taste(ereignis);
    if (ereignis.key === 'Escape') ereignis.stopPropagation();
  };
  window.addEventListener('keydown', abfangen, true);
  document.body.append(hintergrund);
  return () => {
    window.removeEventListener('keydown', abfangen, true);
    hintergrund.remove();
    if (vorher && typeof vorher.focus === 'function') vorher.focus();
  };
}

// plugin:dialog|message {message, title, kind, buttons, okLabel, cancelLabel}
export function nachricht(args = {}) {
  return new Promise((fertig) => {
    const { hintergrund, fenster, nummer } = baueFenster(args.title ?? 'Korvex·Core', args.kind);
    fenster.setAttribute('role', 'alertdialog');
    fenster.setAttribute('aria-describedby', `kvc-dialog-text-${nummer}`);
    const text = document.createElement('p');
    text.id = `kvc-dialog-text-${nummer}`;
    text.textContent = String(args.message ?? '');
    Object.assign(text.style, { margin: '0', whiteSpace: 'pre-wrap' });
    fenster.append(text);

    const knoepfe = knoepfeAus(args);
    const leiste = knopfleiste();
    fenster.append(leiste);
    // Escape answers like the window's close button: Cancel, else No, else the only answer.
    const flucht = (knoepfe.find((k) => k.art === 'Cancel') ?? knoepfe.find((k) => k.art === 'No') ?? knoepfe[0]).antwort;
    let schliesse = null;
    const antworte = (antwort) => {
      schliesse();
      fertig(antwort);
    };
    knoepfe.forEach((k, i) => {
      const element = knopf(k.text, i === 0);
      element.dataset.antwort = k.antwort;
      element.addEventListener('click', () => antworte(k.antwort));
      leiste.append(element);
    });
    schliesse = zeige(hintergrund, (ereignis) => {
      if (ereignis.key === 'Escape') antworte(flucht);
    });
    leiste.querySelector('button')?.focus();
  });
}

// plugin:dialog|save {defaultPath, filters, title} → the chosen path or null.
// The prompt chooses a file name only; `senden(pfad, args)` reaches the
// native half, which places it in the Downloads folder, refuses names that
// leave it, and records the composed path as writable.
export async function speichern(args = {}, senden) {
  const vorschlag = await senden('/plugin/dialog/save/vorschlag', { defaultPath: args.defaultPath ?? null });
  return new Promise((fertig) => {
    const { hintergrund, fenster, nummer } = baueFenster(args.title ?? 'Speichern unter', 'info');
    fenster.setAttribute('role', 'dialog');
    const beschriftung = document.createElement('label');
    beschriftung.htmlFor = `kvc-dialog-pfad-${nummer}`;
    beschriftung.textContent = 'Dateiname';
    const eingabe = document.createElement('input');
    eingabe.id = `kvc-dialog-pfad-${nummer}`;
    eingabe.type = 'text';
    eingabe.spellcheck = false;
    eingabe.autocomplete = 'off';
    eingabe.value = vorschlag.name;
    Object.assign(eingabe.style, { display: 'block', width: '100%', boxSizing: 'border-box', margin: '4px 0 8px', padding: '6px' });
    const hinweis = document.createElement('p');
    const typen = (Array.isArray(args.filters) ? args.filters : [])
      .map((f) => `${f.name} (${(f.extensions ?? []).map((e) => `*.${e}`).join(', ')})`)
      .join('; ');
    hinweis.textContent = `Ordner: ${vorschlag.ordner}${typen ? ` · Dateityp: ${typen}` : ''}`;
    Object.assign(hinweis.style, { margin: '0', fontSize: '12px', opacity: '.75' });
    const fehler = document.createElement('p');
    fehler.setAttribute('role', 'alert');
    fehler.hidden = true;
    Object.assign(fehler.style, { margin: '8px 0 0', color: AKZENT.error });
    const leiste = knopfleiste();
    const ok = knopf('Speichern', true);
    const abbrechen = knopf('Abbrechen', false);
    leiste.append(ok, abbrechen);
    fenster.append(beschriftung, eingabe, hinweis, fehler, leiste);

    let schliesse = null;
    const ende = (pfad) => {
      schliesse();
      fertig(pfad);
    };
    const zeigeFehler = (text) => {
      fehler.textContent = text;
      fehler.hidden = false;
      ok.disabled = abbrechen.disabled = false;
      eingabe.focus();
    };
    const bestaetige = async () => {
      ok.disabled = abbrechen.disabled = true;
      const name = eingabe.value;
      try {
        let antwort = await senden('/plugin/dialog/save/gewaehlt', { name });
        if (antwort.vorhanden) {
          // Replaced only once the user says so, like a native save dialog.
          const ersetzen = await nachricht({
            message: `Die Datei „${name}“ ist im Ordner ${vorschlag.ordner} schon vorhanden. Ersetzen?`,
            title: 'Speichern unter',
            kind: 'warning',
            buttons: 'YesNo',
          });
          if (ersetzen !== 'Yes') {
            ok.disabled = abbrechen.disabled = false;
            eingabe.focus();
            return;
          }
          antwort = await senden('/plugin/dialog/save/gewaehlt', { name, ersetzen: true });
        }
        ende(antwort.pfad);
      } catch (grund) {
        zeigeFehler(String(grund));
      }
    };
    ok.addEventListener('click', bestaetige);
    abbrechen.addEventListener('click', () => ende(null));
    eingabe.addEventListener('keydown', (ereignis) => {
      if (ereignis.key === 'Enter') {
        ereignis.preventDefault();
        if (!ok.disabled) bestaetige();
      }
    });
    schliesse = zeige(hintergrund, (ereignis) => {
      if (ereignis.key === 'Escape' && !abbrechen.disabled) ende(null);
    });
    // Like a native save dialog: the name without its ending is selected, ready to be typed over.
    eingabe.focus();
    const punkt = eingabe.value.lastIndexOf('.');
    eingabe.setSelectionRange(0, punkt > 0 ? punkt : eingabe.value.length);
  });
}
