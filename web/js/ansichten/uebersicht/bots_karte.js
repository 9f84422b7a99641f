// The card "Deine Bots": one button per bot with its coin, status line and
// six dots, then the next bot.
import { maskiere } from '../../maskiere.js';
import {
  bots, naechsterBot, istKomplett, botSchritte, zaehle, listeVon,
} from './zustand.js';
import { t, statusZeile, punkte } from './texte.js';

function muenze(z, coin, { ok = false, plus = false } = {}) {
  const logo = typeof coin === 'string' ? z.logos[coin] : null;
  const inhalt = logo
    ? `<img src="${maskiere(logo)}" alt="${maskiere(coin)}">`
    : maskiere(typeof coin === 'string' && coin ? [...coin].slice(0, 5).join('') : plus ? '+' : '');
  return `<span class="ue-muenze${ok ? ' ist-ok' : ''}">${inhalt}</span>`;
}

// The next bot's name and second line, as the card and the detail card show them.
export function naechsterNamen(n, mitBots) {
  const name = n.coin ? n.coin : t(mitBots ? 'uebersicht.naechster_bot' : 'uebersicht.erster_bot');
  const asset = n.asset ? maskiere(n.asset) : t(n.coin ? 'uebersicht.naechster_bot' : 'uebersicht.naechster_start');
  return { name: n.coin ? maskiere(n.coin) : name, asset };
}

function botKnopf(z, bot) {
  const gewaehlt = z.sel === `b:${bot.id}`;
  return `<button type="button" class="ue-bot${gewaehlt ? ' ist-gewaehlt' : ''}" data-waehle="b:${maskiere(bot.id)}" aria-pressed="${gewaehlt}">
    ${muenze(z, bot.coin, { ok: istKomplett(bot) })}
    <span class="ue-bot-text">
      <span class="ue-bot-name">${maskiere(bot.coin)}</span>
      <span class="ue-bot-zeile">${maskiere(bot.signal || bot.name)}</span>
      ${statusZeile(z.status, bot.id)}
      ${punkte(botSchritte(bot))}
    </span>
  </button>`;
}

function naechsterKnopf(z, n, mitBots) {
  const schritte = listeVon(n.schritte);
  const { name, asset } = naechsterNamen(n, mitBots);
  const gewaehlt = z.sel === 'n';
  return `<button type="button" class="ue-bot ue-naechster${gewaehlt ? ' ist-gewaehlt' : ''}" data-waehle="n" aria-pressed="${gewaehlt}">
    ${muenze(z, n.coin, { plus: true })}
    <span class="ue-bot-text">
      <span class="ue-bot-name">${name}</span>
      <span class="ue-bot-zeile">${asset}</span>
      <span class="ue-status">${t('uebersicht.stand', { erledigt: schritte.filter((s) => s.erledigt === true).length, gesamt: schritte.length })}</span>
      ${punkte(schritte)}
    </span>
  </button>`;
}

export function botsKarte(z) {
  const liste = bots(z.daten);
  const n = naechsterBot(z.daten);
  const { laufen, arbeit } = zaehle(z.daten, z.status);
  const knoepfe = [...liste.map((bot) => botKnopf(z, bot)), n ? naechsterKnopf(z, n, liste.length > 0) : ''].join('');
  return `<section class="card ue-bots" data-karte="bots">
    <div class="card-kopf"><h2>${t('uebersicht.bots')}</h2><span class="ue-zaehler">${t('uebersicht.bots_stand', { laufen, arbeit })}</span></div>
    ${knoepfe ? `<div class="ue-bot-reihe">${knoepfe}</div>` : `<p class="hint ue-keine-bots">${t('uebersicht.keine_bots')}</p>`}
  </section>`;
}
