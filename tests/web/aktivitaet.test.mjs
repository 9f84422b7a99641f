// How the log view words the entries of the activity log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nachrichtText, ALTE_MUSTER } from '../../web/js/ansichten/controlpanel.js';
import { starteUebersetzung } from '../../web/js/uebersetzung.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';

const woerterbuecher = ladeWoerterbuecher();
const t = (k, p = {}) => `t:${JSON.stringify({ k, p })}`;

test('stored messages in German and English', async () => {
  const faelle = [
    [t('setting_changed', { setting: 'language', value: 'fr' }), 'Einstellung geändert: Sprache → FR', 'Setting changed: Language → FR'],
    [t('setting_changed', { setting: 'theme', value: 'dark' }), 'Einstellung geändert: Darstellung → dark', 'Setting changed: Appearance → dark'],
    [t('setting_changed', { setting: 'neu', value: 'x' }), 'Einstellung geändert: neu → x', 'Setting changed: neu → x'],
    [t('app_started', { version: '0.4.19' }), 'App gestartet (Version 0.4.19)', 'App started (version 0.4.19)'],
    [t('voice_on'), 'Sprachsteuerung freigegeben', 'Voice control enabled'],
    [t('key_sent_to_bots', { bots: ['A', 'B'] }), 'key_sent_to_bots', 'key_sent_to_bots'],
    [t('bots_offline', { count: 2, names: 'A, B' }), '2 Bots offline: A, B', '2 bots offline: A, B'],
    [t('scan_saved', { name: '<b>&"' }), 'Analyse „<b>&"“ abgelegt', 'Analysis “<b>&"” saved'],
    ['t:{"k":"voice_off"}', 'Sprachsteuerung abgeschaltet', 'Voice control disabled'],
    ['t:{kaputt', 't:{kaputt', 't:{kaputt'],
    ['t:{"p":{}}', 't:{"p":{}}', 't:{"p":{}}'],
    ['Bot hinzugefügt: Alpha', 'Bot hinzugefügt: Alpha', 'Bot added: Alpha'],
    ['Web-Panel eingerichtet: https://x.example/panel (Benutzer „admin“)', 'Korvex·Core Control eingerichtet: https://x.example/panel (Benutzer „admin“)', 'Korvex·Core Control set up: https://x.example/panel (user “admin”)'],
    ['Korvex·Scan BTCUSDT: 300 Versuche je Studie — Qualitätstore nicht erfüllt', 'Korvex·Scan BTCUSDT: 300 Versuche je Studie — Qualitätstore nicht erfüllt', 'Korvex·Scan BTCUSDT: 300 trials per study — quality gates not met'],
    ['Hyperliquid-Konto angelegt: Haupt', 'Börsenkonto angelegt: Haupt', 'Exchange account created: Haupt'],
    ['Bot X ist offline', 'Bot X ist offline', 'Bot X is offline'],
    ['Irgendein alter Satz', 'Irgendein alter Satz', 'Irgendein alter Satz'],
    ['', '', ''],
  ];
  for (const [nachricht, deutsch, englisch] of faelle) {
    await starteUebersetzung('de', { woerterbuecher, handheld: false });
    assert.equal(nachrichtText(nachricht), deutsch, nachricht);
    await starteUebersetzung('en', { woerterbuecher, handheld: false });
    assert.equal(nachrichtText(nachricht), englisch, nachricht);
  }
});

test('the legacy patterns are tried in their order', async () => {
  await starteUebersetzung('en', { woerterbuecher, handheld: false });
  assert.equal(ALTE_MUSTER.length, 19);
  // "… ist online" would also match a bot's name that ends the sentence; the
  // more specific setup sentence comes first.
  assert.equal(nachrichtText('Bot eingerichtet: Beta (https://h/beta), noch nicht gestartet'), 'Bot set up: Beta (https://h/beta), not started yet');
  assert.equal(nachrichtText('Kerzen aus TradingView geladen: ETHUSDT (3 Zeitrahmen)'), 'Candles loaded from TradingView: ETHUSDT (3 timeframes)');
  assert.equal(nachrichtText('Analyse „Gold“ aus der Ablage entfernt'), 'Analysis “Gold” removed from the archive');
});
