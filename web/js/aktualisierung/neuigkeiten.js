// The release notes once per version after start, and the offer to bring
// every bot with an exchange account up to the new version.
import { rufeAuf, rufeSicher, leseEinstellung, schreibeEinstellung } from '../aufrufe.js';
import { uebersetze } from '../uebersetzung.js';
import { frageNach } from '../rueckfrage.js';
import { istAelter } from './versionen.js';
import { fehlerText } from './banner.js';

export const GESEHEN_SCHLUESSEL = 'neuigkeiten_gesehen';
// An update from a version before this one offers the bot update.
const BOT_SCHWELLE = '0.4.19';

function element(tag, klasse, text) {
  const el = document.createElement(tag);
  if (klasse) el.className = klasse;
  if (text !== undefined) el.textContent = text;
  return el;
}

// The registered bots that have an exchange account, in list order.
export async function botsMitKonto() {
  const liste = await rufeSicher('get_bot_configs', {}, []);
  if (!Array.isArray(liste)) return [];
  return liste.filter((bot) => bot && typeof bot === 'object' && bot.account_id !== null && bot.account_id !== undefined
    && String(bot.account_id) !== '');
}

export async function aktualisiereAlleBots(dialog, bots) {
  const knopf = dialog.querySelector('[data-neu-bots]');
  const stand = dialog.querySelector('[data-neu-stand]');
  const anzahl = bots.length;
  if (!(await frageNach(uebersetze('neu.bots_frage', { anzahl })))) return;
  if (knopf) knopf.disabled = true;
  const fehler = [];
  for (const [i, bot] of bots.entries()) {
    if (stand) stand.textContent = uebersetze('neu.bots_laeuft', { name: String(bot.name ?? ''), nr: i + 1, anzahl });
    try {
      await rufeAuf('bot_aktualisieren', { id: Number(bot.id) });
    } catch (grund) {
      fehler.push(`${String(bot.name ?? '')}: ${fehlerText(grund)}`);
    }
  }
  if (stand) {
    stand.textContent = fehler.length
      ? [uebersetze('neu.bots_fehler', { ok: anzahl - fehler.length, anzahl }), ...fehler].join('\n')
      : uebersetze('neu.bots_fertig', { anzahl });
  }
  if (!knopf) return;
  if (fehler.length) {
    knopf.hidden = false;
    knopf.disabled = false;
  } else {
    knopf.hidden = true;
  }
}

// Shows the notes of `version` (and the bot offer when `bots` is not empty);
// answers whether there was anything to show.
export function zeigeNeuigkeiten(version, bots = []) {
  const schluessel = `neu.v${String(version ?? '').replaceAll('.', '_')}`;
  const eintrag = uebersetze(schluessel);
  if (eintrag === schluessel) return false;
  const zeilen = String(eintrag).split('\n').map((z) => z.trim()).filter(Boolean);
  if (!zeilen.length) return false;
  document.getElementById('neuigkeiten')?.remove();

  const hintergrund = element('div', 'modal-backdrop');
  hintergrund.id = 'neuigkeiten';
  hintergrund.setAttribute('role', 'dialog');
  hintergrund.setAttribute('aria-modal', 'true');
  const kasten = element('div', 'modal neuigkeiten-modal');
  const marke = element('div', 'modal-brand');
  marke.append('Korvex', element('span', 'brand-dot', '·'), 'Core');
  kasten.append(marke, element('h2', '', uebersetze('neu.titel', { version: String(version) })));
  const liste = element('ul', 'neuigkeiten-liste');
  for (const zeile of zeilen) liste.append(element('li', '', zeile));
  kasten.append(liste);

  const mitBots = Array.isArray(bots) && bots.length > 0;
  let botsKnopf = null;
  if (mitBots) {
    const block = element('div', 'neuigkeiten-bots');
    block.append(element('p', 'hint', uebersetze('neu.bots_hinweis', { anzahl: bots.length })));
    const stand = element('p', 'hint neuigkeiten-stand');
    stand.setAttribute('data-neu-stand', '');
    block.append(stand);
    kasten.append(block);
    botsKnopf = element('button', 'btn-primary', uebersetze('neu.bots_knopf'));
    botsKnopf.type = 'button';
    botsKnopf.setAttribute('data-neu-bots', '');
  }
  const okKnopf = element('button', mitBots ? 'btn' : 'btn-primary', uebersetze('neu.ok'));
  okKnopf.type = 'button';
  okKnopf.setAttribute('data-neu-ok', '');
  const reihe = element('div', 'knopfzeile neuigkeiten-knoepfe');
  if (botsKnopf) reihe.append(botsKnopf);
  reihe.append(okKnopf);
  kasten.append(reihe);
  hintergrund.append(kasten);

  // Only its own button closes it: no backdrop click, no Escape.
  okKnopf.addEventListener('click', () => hintergrund.remove());
  botsKnopf?.addEventListener('click', () => aktualisiereAlleBots(hintergrund, bots));
  document.body.append(hintergrund);
  return true;
}

// At start, after the first drawing: the notes of a newly running version,
// once; a first start stores the version and shows nothing.
export async function neuigkeitenNachStart(version, ersterStart) {
  const gesehen = (await leseEinstellung(GESEHEN_SCHLUESSEL)) ?? '';
  if (gesehen === version) return;
  await schreibeEinstellung(GESEHEN_SCHLUESSEL, version);
  if (ersterStart) return;
  const bots = !gesehen || istAelter(gesehen, BOT_SCHWELLE) ? await botsMitKonto() : [];
  zeigeNeuigkeiten(version, bots);
}
