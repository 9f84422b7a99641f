// The dialog and file plugins in browser mode: the page draws the message box
// and the save prompt; the file write reaches only the path the save prompt
// returned.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { oeffneSeite, ladeBridge, neuerOrdner, aufruf } from './fixture.mjs';

test('the message box answers with the button pressed', async (t) => {
  const { page } = await oeffneSeite(t);
  await ladeBridge(page);
  const faelle = [
    { buttons: 'OkCancel', druecke: 'OK', antwort: 'Ok' },
    { buttons: 'OkCancel', druecke: 'Abbrechen', antwort: 'Cancel' },
    { buttons: 'OkCancel', taste: 'Escape', antwort: 'Cancel' },
    { buttons: 'YesNo', druecke: 'Ja', antwort: 'Yes' },
    { buttons: 'YesNo', taste: 'Escape', antwort: 'No' },
    { buttons: undefined, druecke: 'OK', antwort: 'Ok' },
    { buttons: { ok: 'Löschen', cancel: 'Behalten' }, druecke: 'Behalten', antwort: 'Behalten' },
  ];
  for (const fall of faelle) {
    const name = `${JSON.stringify(fall.buttons)} → ${fall.antwort}`;
    await page.evaluate((buttons) => {
      window.antwort = window.bridge.invoke('plugin:dialog|message', {
        message: 'Bot wirklich entfernen?\nDas lässt sich nicht rückgängig machen.',
        title: 'Korvex·Core',
        kind: 'warning',
        buttons,
      });
    }, fall.buttons);
    const dialog = page.getByRole('alertdialog', { name: 'Korvex·Core' });
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Bot wirklich entfernen\?\nDas lässt sich nicht rückgängig machen\./, name);
    if (fall.druecke) await dialog.getByRole('button', { name: fall.druecke, exact: true }).click();
    else await page.keyboard.press(fall.taste);
    assert.equal(await page.evaluate(() => window.antwort), fall.antwort, name);
    assert.equal(await page.locator('[data-kvc-dialog]').count(), 0, `${name}: the box is gone`);
  }
});

test('the file write reaches only the path the save prompt composed in Downloads', async (t) => {
  const heim = await neuerOrdner(t, 'heim');
  await mkdir(path.join(heim, 'Downloads'));
  const { page, korvex } = await oeffneSeite(t, { env: { HOME: heim, XDG_CONFIG_HOME: path.join(heim, '.config') } });
  await ladeBridge(page);
  const downloads = path.join(heim, 'Downloads');
  const gewaehlt = path.join(downloads, 'Korvex-Core-Bot-Trades-2025.csv');
  const schreibe = (pfad, text) => aufruf(page, 'plugin:fs|write_text_file', { path: pfad, contents: text });

  // Before any save prompt nothing may be written, not even into Downloads.
  const vorher = await schreibe(gewaehlt, 'zu früh');
  assert.match(vorher.fehler, /^Schreiben verweigert: .* wurde nicht im Speicherdialog gewählt$/);

  await page.evaluate(() => {
    window.gespeichert = window.bridge.invoke('plugin:dialog|save', {
      defaultPath: 'Korvex-Core-Bot-Trades-2025.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
  });
  const dialog = page.getByRole('dialog', { name: 'Speichern unter' });
  const feld = dialog.getByLabel('Dateiname');
  await feld.waitFor();
  assert.equal(await feld.inputValue(), 'Korvex-Core-Bot-Trades-2025.csv', 'the prompt asks for a name only');
  assert.match(await dialog.innerText(), new RegExp(`Ordner: ${downloads}`));
  assert.match(await dialog.innerText(), /CSV \(\*\.csv\)/);
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  assert.equal(await page.evaluate(() => window.gespeichert), gewaehlt);

  const text = '\uFEFFZeit;Coin;Menge\r\n2025-01-02;BTC;0,5\r\n';
  const faelle = [
    { pfad: gewaehlt, erlaubt: true },
    { pfad: path.join(downloads, 'anderer.csv'), erlaubt: false },
    { pfad: path.join(heim, 'Korvex-Core-Bot-Trades-2025.csv'), erlaubt: false },
    { pfad: 'Korvex-Core-Bot-Trades-2025.csv', erlaubt: false },
    { pfad: path.join(korvex.datenOrdner, 'briefing.json'), erlaubt: false },
    { pfad: path.join(downloads, 'x', '..', 'Korvex-Core-Bot-Trades-2025.csv'), erlaubt: true },
  ];
  for (const fall of faelle) {
    const antwort = await schreibe(fall.pfad, text);
    if (fall.erlaubt) assert.deepEqual(antwort, { wert: null }, fall.pfad);
    else assert.match(antwort.fehler ?? '', /^Schreiben verweigert/, fall.pfad);
  }
  assert.equal(await readFile(gewaehlt, 'utf8'), text);
  await assert.rejects(stat(path.join(downloads, 'anderer.csv')), { code: 'ENOENT' });
  await assert.rejects(stat(path.join(heim, 'Korvex-Core-Bot-Trades-2025.csv')), { code: 'ENOENT' });
  await assert.rejects(stat(path.join(korvex.datenOrdner, 'briefing.json')), { code: 'ENOENT' });
});

test('the save prompt refuses names that leave Downloads, asks before replacing, and Cancel answers null', async (t) => {
  const heim = await neuerOrdner(t, 'heim');
  // A configured Downloads folder of another name is where the file lands.
  const herunter = path.join(heim, 'Herunterladen');
  await mkdir(path.join(heim, '.config'), { recursive: true });
  await writeFile(path.join(heim, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Herunterladen"\n');
  await mkdir(herunter, { recursive: true });
  await writeFile(path.join(herunter, 'bericht.html'), 'alt');
  const { page } = await oeffneSeite(t, { env: { HOME: heim, XDG_CONFIG_HOME: path.join(heim, '.config') } });
  await ladeBridge(page);

  await page.evaluate(() => {
    window.gespeichert = window.bridge.invoke('plugin:dialog|save', { defaultPath: '/tmp/woanders/bericht.html' });
  });
  const dialog = page.getByRole('dialog', { name: 'Speichern unter' });
  const feld = dialog.getByLabel('Dateiname');
  await feld.waitFor();
  assert.equal(await feld.inputValue(), 'bericht.html', 'a folder in the proposal is dropped');

  const ohneOrdner = 'Bitte nur einen Dateinamen angeben, ohne Ordner: gespeichert wird im Download-Ordner.';
  const abgelehnt = [
    ['../x', ohneOrdner],
    ['/etc/x', ohneOrdner],
    ['a/b', ohneOrdner],
    ['.bashrc', 'Der Dateiname darf nicht mit einem Punkt beginnen.'],
  ];
  for (const [name, grund] of abgelehnt) {
    await feld.fill(name);
    // The prompt ignores Enter while a name is being checked, and the refusal
    // of the name before may still show: wait for this name's answer, and for
    // the prompt to take the next one.
    const geprueft = page.waitForResponse((r) => r.url().endsWith('/plugin/dialog/save/gewaehlt') &&
      r.request().postDataJSON()?.name === name);
    await feld.press('Enter');
    await geprueft;
    await assert.doesNotReject(dialog.getByRole('alert').filter({ hasText: grund }).waitFor(), name);
    await (await dialog.getByRole('button', { name: 'Speichern' }).elementHandle()).waitForElementState('enabled');
  }

  // An existing file: the page asks; "Nein" keeps the prompt open, "Ja" replaces.
  await feld.fill('bericht.html');
  await feld.press('Enter');
  const frage = page.getByRole('alertdialog', { name: 'Speichern unter' });
  await frage.waitFor();
  assert.match(await frage.innerText(), new RegExp(`„bericht\\.html“ ist im Ordner ${herunter} schon vorhanden`));
  await frage.getByRole('button', { name: 'Nein' }).click();
  await feld.waitFor();
  assert.equal(await aufruf(page, 'plugin:fs|write_text_file', { path: path.join(herunter, 'bericht.html'), contents: 'neu' })
    .then((a) => typeof a.fehler), 'string', 'not yet confirmed, not yet writable');
  await feld.press('Enter');
  await frage.getByRole('button', { name: 'Ja' }).click();
  assert.equal(await page.evaluate(() => window.gespeichert), path.join(herunter, 'bericht.html'));
  assert.deepEqual(await aufruf(page, 'plugin:fs|write_text_file', { path: path.join(herunter, 'bericht.html'), contents: 'neu' }),
    { wert: null });
  assert.equal(await readFile(path.join(herunter, 'bericht.html'), 'utf8'), 'neu');
  await assert.rejects(stat(path.join(heim, 'bericht.html')), { code: 'ENOENT' });
  await assert.rejects(stat('/tmp/woanders/bericht.html'), { code: 'ENOENT' });

  await page.evaluate(() => {
    window.gespeichert = window.bridge.invoke('plugin:dialog|save', { defaultPath: 'noch-einer.html' });
  });
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  assert.equal(await page.evaluate(() => window.gespeichert), null);
});
