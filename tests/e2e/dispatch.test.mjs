// Command dispatch as the page sees it in chromium: exact names, fixed
// answers, argument failures, and which addresses reach the desktop opener.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { oeffneSeite, ladeBridge, aufruf, neuerOrdner } from './fixture.mjs';

test('fixed answers, the version and unknown names', async (t) => {
  const { page } = await oeffneSeite(t);
  await ladeBridge(page);
  const faelle = [
    { name: 'get_app_version', args: {}, wert: '0.4.19' },
    { name: 'get_bot_status', args: {}, wert: 'not_yet_implemented' },
    { name: 'stop_bot', args: {}, wert: 'not_yet_implemented' },
    { name: 'start_bot', args: { config: '{"symbol":"BTC"}' }, wert: 'not_yet_implemented' },
    { name: 'start_bot', args: {}, fehler: 'invalid args `config` for command `start_bot`: command start_bot missing required key config' },
    { name: 'bildschirm_schuetzen', args: { an: true, extra: 1 }, wert: null },
    { name: 'bildschirm_schuetzen', args: { an: 'ja' }, fehler: 'invalid args `an` for command `bildschirm_schuetzen`: invalid type: string "ja", expected a boolean' },
    { name: 'Get_app_version', args: {}, fehler: 'Command Get_app_version not found' },
    { name: 'get_app_version ', args: {}, fehler: 'Command get_app_version  not found' },
    { name: 'gibt_es_nicht', args: {}, fehler: 'Command gibt_es_nicht not found' },
  ];
  for (const fall of faelle) {
    const ergebnis = await aufruf(page, fall.name, fall.args);
    if ('wert' in fall) assert.deepEqual(ergebnis, { wert: fall.wert }, `"${fall.name}"`);
    else assert.deepEqual(ergebnis, { fehler: fall.fehler }, `"${fall.name}"`);
  }
});

test('einrichtung_link opens only allow-listed pages, each as one argument', async (t) => {
  // A recording xdg-open first on the program's PATH.
  const ordner = await neuerOrdner(t, 'oeffner');
  const bin = path.join(ordner, 'bin');
  const protokoll = path.join(ordner, 'geoeffnet.txt');
  await mkdir(bin);
  await writeFile(
    path.join(bin, 'xdg-open'),
    `#!/bin/sh\n{ printf '%s' "$#"; for a in "$@"; do printf '\\t%s' "$a"; done; printf '\\n'; } >> '${protokoll}'\n`,
  );
  await chmod(path.join(bin, 'xdg-open'), 0o755);
  const { page } = await oeffneSeite(t, { env: { PATH: `${bin}:${process.env.PATH}` } });
  await ladeBridge(page);

  assert.deepEqual(await aufruf(page, 'einrichtung_link', { ziel: 'Vultr' }), { fehler: 'Unbekannte Seite' });
  assert.deepEqual(await aufruf(page, 'einrichtung_link', { ziel: 'https://example.com' }), { fehler: 'Unbekannte Seite' });
  assert.deepEqual(await aufruf(page, 'einrichtung_link', { ziel: 'botfather' }), { wert: null });

  const zeilen = async () => (await readFile(protokoll, 'utf8').catch(() => '')).split('\n').filter(Boolean);
  const bis = Date.now() + 60_000;
  while ((await zeilen()).length < 1 && Date.now() < bis) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(await zeilen(), ['1\thttps://t.me/BotFather']);
});
