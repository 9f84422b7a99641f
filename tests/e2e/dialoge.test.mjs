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

test('the file write reaches only the path the save prompt returned', async (t) => {
  const heim = await neuerOrdner(t, 'heim');
  const { page } = await oeffneSeite(t, { env: { HOME: heim, XDG_CONFIG_HOME: path.join(heim, '.config') } });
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
  const feld = dialog.getByLabel('Datei');
  await feld.waitFor();
  assert.equal(await feld.inputValue(), gewaehlt, 'the prompt starts in Downloads');
  assert.match(await dialog.innerText(), /CSV \(\*\.csv\)/);
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  assert.equal(await page.evaluate(() => window.gespeichert), gewaehlt);

  const text = '\uFEFFZeit;Coin;Menge\r\n2025-01-02;BTC;0,5\r\n';
  const faelle = [
    { pfad: gewaehlt, erlaubt: true },
    { pfad: path.join(downloads, 'anderer.csv'), erlaubt: false },
    { pfad: path.join(heim, 'Korvex-Core-Bot-Trades-2025.csv'), erlaubt: false },
    { pfad: 'Korvex-Core-Bot-Trades-2025.csv', erlaubt: false },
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
});

test('the save prompt keeps a wrong folder open with its reason, and Cancel answers null', async (t) => {
  const heim = await neuerOrdner(t, 'heim');
  // A configured Downloads folder of another name is where the prompt starts.
  const herunter = path.join(heim, 'Herunterladen');
  await mkdir(path.join(heim, '.config'), { recursive: true });
  await writeFile(path.join(heim, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Herunterladen"\n');
  const { page } = await oeffneSeite(t, { env: { HOME: heim, XDG_CONFIG_HOME: path.join(heim, '.config') } });
  await ladeBridge(page);

  await page.evaluate(() => {
    window.gespeichert = window.bridge.invoke('plugin:dialog|save', { defaultPath: 'bericht.html' });
  });
  const dialog = page.getByRole('dialog', { name: 'Speichern unter' });
  const feld = dialog.getByLabel('Datei');
  await feld.waitFor();
  assert.equal(await feld.inputValue(), path.join(herunter, 'bericht.html'));

  const fehlt = path.join(heim, 'gibt-es-nicht', 'bericht.html');
  await feld.fill(fehlt);
  await feld.press('Enter');
  await assert.doesNotReject(dialog.getByRole('alert').filter({ hasText: `Der Ordner ${path.dirname(fehlt)} existiert nicht.` }).waitFor());
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  assert.equal(await page.evaluate(() => window.gespeichert), null);
  const antwort = await aufruf(page, 'plugin:fs|write_text_file', { path: fehlt, contents: 'x' });
  assert.match(antwort.fehler ?? '', /^Schreiben verweigert/);
});
