// The number and date texts, run in a time zone far from UTC so that a time
// read as local instead of UTC shows.
process.env.TZ = 'Pacific/Kiritimati';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fmt, datumText, datumInTagen, kurzDatum, datumZeit, betragText, prozentText, vorZeitText } from '../../web/js/format.js';
import { starteUebersetzung } from '../../web/js/uebersetzung.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';

const woerterbuecher = ladeWoerterbuecher();
const inSprache = (code) => starteUebersetzung(code, { woerterbuecher, handheld: false });

test('the time zone of these tests is 14 hours ahead of UTC', () => {
  assert.equal(new Date('2024-03-05T00:00:00Z').getTimezoneOffset(), -14 * 60);
});

test('numbers: German form for all but English', async () => {
  const faelle = [
    ['de', () => fmt.currency(-1234.5), '-1.234,50 $'],
    ['de', () => fmt.currency(-1234.5, '$', 2, true), '\u22121.234,50 $'],
    ['de', () => fmt.currency(1234.5, 'USDT', 1, true), '+1.234,5 USDT'],
    ['de', () => fmt.currency(0, '$', 2, true), '0,00 $'],
    ['de', () => fmt.currency(12.345, '', 0), '12'],
    ['de', () => fmt.currency(null), '—'],
    ['de', () => fmt.currency(undefined), '—'],
    ['de', () => fmt.currency('12'), '—'],
    ['de', () => fmt.currency(NaN), '—'],
    ['de', () => fmt.percent(2), '+2,00 %'],
    ['de', () => fmt.percent(-0.5, 1), '\u22120,5 %'],
    ['de', () => fmt.percent(2, 2, false), '2,00 %'],
    ['de', () => fmt.percent(null), '—'],
    ['de', () => fmt.number(1234.567), '1.234,57'],
    ['de', () => fmt.number(-1234.567, 0), '-1.235'],
    ['en', () => fmt.currency(-1234.5), '-1,234.50 $'],
    ['en', () => fmt.currency(1234.5, '$', 2, true), '+1,234.50 $'],
    ['en', () => fmt.percent(12.3456), '+12.35 %'],
    ['fr', () => fmt.currency(1234.5), '1.234,50 $'],
    ['es', () => fmt.number(1234.5), '1.234,50'],
    ['zh', () => fmt.number(1234.5), '1.234,50'],
    ['de', () => betragText(5, '€'), '5,00 €'],
    ['de', () => prozentText(-3), '\u22123,00 %'],
  ];
  for (const [code, aufruf, erwartet] of faelle) {
    await inSprache(code);
    assert.equal(aufruf(), erwartet, `${code}: ${aufruf}`);
  }
});

test('colour classes', () => {
  const faelle = [[0, 'text-up'], [3, 'text-up'], [-0.01, 'text-down'], [null, ''], ['1', ''], [undefined, '']];
  for (const [wert, erwartet] of faelle) assert.equal(fmt.colorClass(wert), erwartet, String(wert));
});

test('ago counts from UTC times, also SQLite ones without a zone', async () => {
  await inSprache('de');
  const vor = (ms) => new Date(Date.now() - ms);
  const sqlite = (d) => d.toISOString().slice(0, 19).replace('T', ' ');
  const faelle = [
    [vor(5_000).toISOString(), 'vor 5 s'],
    [sqlite(vor(90_000)), 'vor 1 min'],
    [sqlite(vor(3 * 3600_000 + 5_000)), 'vor 3 h'],
    [vor(50 * 3600_000).toISOString(), 'vor 2 d'],
    [new Date(Date.now() + 60_000).toISOString(), 'vor 0 s'],
    ['', '—'],
    [null, '—'],
    ['kaputt', 'kaputt'],
  ];
  for (const [zeit, erwartet] of faelle) assert.equal(fmt.ago(zeit), erwartet, String(zeit));
  await inSprache('en');
  assert.equal(vorZeitText(sqlite(vor(120_000))), '2 min ago');
});

test('dates follow the language and read UTC where the text says so', async () => {
  const faelle = [
    ['de', () => datumText('2024-03-05'), '05.03.2024'],
    ['en', () => datumText('2024-03-05'), '03/05/2024'],
    ['fr', () => datumText('2024-03-05'), '05/03/2024'],
    ['zh', () => datumText('2024-03-05'), '2024/03/05'],
    ['de', () => datumText(null), '—'],
    ['de', () => datumText(''), ''],
    ['de', () => datumText('5.3.2024'), '5.3.2024'],
    // 23:30 UTC is already the next morning at UTC+14.
    ['de', () => kurzDatum('2024-03-05 23:30:00'), '06.03.24'],
    ['de', () => kurzDatum('2024-03-05T23:30:00Z'), '06.03.24'],
    ['de', () => kurzDatum(''), '—'],
    ['de', () => kurzDatum('morgen'), 'morgen'],
    ['de', () => datumZeit('2024-03-05 23:30:05'), '06.03.2024 13:30:05'],
    ['de', () => datumZeit('2024-03-05T10:00:00Z'), '06.03.2024 00:00:00'],
    ['en', () => datumZeit('2024-03-05 23:30:05'), '03/06/2024 13:30:05'],
    ['de', () => datumZeit(''), '—'],
    ['de', () => datumZeit('gestern'), 'gestern'],
  ];
  for (const [code, aufruf, erwartet] of faelle) {
    await inSprache(code);
    assert.equal(aufruf(), erwartet, `${code}: ${aufruf}`);
  }
});

test('days ahead count from the local calendar day, across month, year and leap day', () => {
  const faelle = [
    // 11:00 UTC is already the next day here: the local day counts.
    ['2026-12-31T11:00:00Z', 180, '2027-06-30'],
    ['2026-12-31T09:00:00Z', 1, '2027-01-01'],
    ['2028-02-27T12:00:00Z', 1, '2028-02-29'],
    ['2028-02-28T09:00:00Z', 1, '2028-02-29'],
    ['2027-02-28T09:00:00Z', 1, '2027-03-01'],
    ['2026-06-15T00:00:00Z', 0, '2026-06-15'],
    ['2026-06-15T00:00:00Z', -16, '2026-05-30'],
  ];
  for (const [jetzt, tage, erwartet] of faelle) assert.equal(datumInTagen(tage, new Date(jetzt)), erwartet, `${jetzt} + ${tage}`);
});
