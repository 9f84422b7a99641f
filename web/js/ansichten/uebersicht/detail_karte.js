// The detail card of the selected bot or next bot: the shown step, its task,
// a missing item's warning and the button that leads to its place.
import { maskiere } from '../../maskiere.js';
import {
  auswahl, naechsterSchritt, gezeigterSchritt, bots,
} from './zustand.js';
import {
  t, schrittName, fehltText, statusZeile,
} from './texte.js';
import { naechsterNamen } from './bots_karte.js';

function kleineStationen(schritte, naechster, gezeigt) {
  return `<ol class="ue-mini-stationen">${schritte.map((s) => {
    const klassen = ['ue-mini', s.erledigt === true ? 'ist-ok' : 'ist-offen', s === naechster ? 'ist-naechster' : '', s === gezeigt ? 'ist-gezeigt' : '']
      .filter(Boolean).join(' ');
    return `<li><button type="button" class="${klassen}" data-schritt-waehle="${maskiere(s.id)}" title="${maskiere(schrittName(s.id))}">${maskiere(schrittName(s.id))}</button></li>`;
  }).join('')}</ol>`;
}

function knopf(klasse, aktion, text, daten = '') {
  return `<button type="button" class="btn ${klasse}" data-aktion="${aktion}"${daten}>${text}</button>`;
}

function knoepfe(wahl, schritt, primaer) {
  const klasse = primaer ? 'btn-primary' : '';
  if (wahl.art === 'bot') {
    const id = maskiere(wahl.bot.id);
    const hin = schritt ? knopf(klasse, 'hin', t('weg.hin'), ` data-schritt="${maskiere(schritt.id)}" data-bot="${id}"`) : '';
    return `${hin}${knopf(schritt ? '' : 'btn-primary', 'bot-karte', t('uebersicht.zur_karte'), ` data-bot="${id}"`)}`;
  }
  if (!schritt) return '';
  const n = wahl.naechster;
  if (schritt.erledigt !== true) {
    if (schritt.id === 'waechter' && schritt.fehlt === 'bot') return `<p class="hint ue-hinweis" data-hinweis="waechter_kommt">${t('uebersicht.waechter_kommt')}</p>`;
    if (['bot', 'start', 'alarm'].includes(schritt.id) && n.begonnen !== true) {
      return `<p class="hint ue-hinweis" data-hinweis="erst_strategie">${t('uebersicht.erst_strategie')}</p>`;
    }
  }
  return knopf(klasse, 'hin', t('weg.hin'), ` data-schritt="${maskiere(schritt.id)}"`);
}

function unterzeile(z, wahl) {
  if (wahl.art === 'bot') return `${maskiere(wahl.bot.signal || wahl.bot.name)} · ${statusZeile(z.status, wahl.bot.id)}`;
  const { name } = naechsterNamen(wahl.naechster, bots(z.daten).length > 0);
  return wahl.naechster.asset ? `${name} · ${maskiere(wahl.naechster.asset)}` : name;
}

export function detailKarte(z) {
  const wahl = auswahl(z.daten, z.sel);
  if (!wahl) return '';
  const { schritte } = wahl;
  const naechster = naechsterSchritt(schritte);
  const schritt = gezeigterSchritt(schritte, z.schritt);
  if (!schritt) {
    const titel = wahl.art === 'bot'
      ? t('uebersicht.bot_fertig_titel', { coin: wahl.bot.coin })
      : naechsterNamen(wahl.naechster, bots(z.daten).length > 0).name;
    return `<section class="card ue-detail" data-karte="detail">
      <h2 class="ue-detail-titel">${titel}</h2>
      ${wahl.art === 'bot' ? `<p>${t('uebersicht.bot_fertig')}</p>` : ''}
      <div class="knopfzeile">${knoepfe(wahl, null, true)}</div>
    </section>`;
  }
  const istNaechster = schritt === naechster;
  const name = maskiere(schrittName(schritt.id));
  const titel = istNaechster ? t('uebersicht.als_naechstes', { schritt: schrittName(schritt.id) }) : name;
  const erledigt = schritt.erledigt === true;
  const warnung = erledigt ? '' : fehltText(schritt.id, schritt.fehlt);
  const coin = wahl.art === 'bot' ? wahl.bot.coin : wahl.naechster.coin;
  return `<section class="card ue-detail" data-karte="detail" data-schritt="${maskiere(schritt.id)}">
    <h2 class="ue-detail-titel">${titel}</h2>
    <p class="ue-detail-unter">${coin ? `<strong>${maskiere(coin)}</strong> ` : ''}${unterzeile(z, wahl)}</p>
    ${kleineStationen(schritte, naechster, schritt)}
    <p class="ue-detail-stand"><span>${t('uebersicht.schritt_von', { n: schritte.indexOf(schritt) + 1, gesamt: schritte.length })}</span>
      <span class="pill${erledigt ? ' pill-ok' : ' pill-fehlt'}">${t(erledigt ? 'uebersicht.erledigt' : 'uebersicht.offen')}</span></p>
    <p class="ue-aufgabe">${t(`weg.tun_${schritt.id}`)}</p>
    ${erledigt ? `<p class="hint">${t('uebersicht.erledigt_text')}</p>` : ''}
    ${warnung ? `<p class="hint hint-warn ue-warnung">⚠ ${maskiere(warnung)}</p>` : ''}
    <div class="knopfzeile">${knoepfe(wahl, schritt, istNaechster && !erledigt)}</div>
  </section>`;
}
