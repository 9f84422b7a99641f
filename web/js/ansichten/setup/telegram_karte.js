// The Telegram card of the setup view: token and chat id go to the keyring
// and are never shown again; the card only knows whether access is stored
// and how the last test went.
import { rufeAuf, zeigeMeldung, uebersetze, maskiere } from '../../seite.js';
import { fehlerText } from '../bots/server_karte.js';
import { t } from './text.js';
import { kartenKopf, kartenKlasse, wegSchritt, istErledigt } from '../einrichtung/weg.js';

export const ANKER = 'karte-telegram';

export function zugangsPill(z) {
  if (!z.telegram) return `<span class="pill pill-fehlt">${t('telegram.not_configured')}</span>`;
  if (istErledigt(wegSchritt(z.weg, 'telegram'))) return '';
  return `<span class="pill pill-ok">${t('telegram.configured')}</span>`;
}

function ergebnisZeile(z) {
  if (z.telegramResult === 'ok') return `<p class="hint quiet ok" id="tg-ergebnis">${t('telegram.test_ok')}</p>`;
  if (z.telegramResult === 'fail') {
    return `<p class="hint warn" id="tg-ergebnis">${t('telegram.test_failed')}: ${maskiere(z.telegramError ?? '')}</p>`;
  }
  return '';
}

export function telegramInhalt(z) {
  const besetzt = z.telegramBusy ? ' disabled' : '';
  const gespeichert = z.telegram
    ? `<button type="button" class="btn" data-action="tg-test"${besetzt}>${t('telegram.test_only')}</button>
       <button type="button" class="btn-quiet" data-action="tg-clear">${t('telegram.remove')}</button>`
    : '';
  return `<p class="hint">${t('telegram.intro')}</p>
    <div class="setup-felder">
      <label>${t('telegram.token_label')}
        <input type="password" id="tg-token" class="mono" autocomplete="off" spellcheck="false" placeholder="123456789:ABCdef…"></label>
      <label>${t('telegram.chat_label')}
        <input type="text" id="tg-chat" autocomplete="off" spellcheck="false" placeholder="123456789"></label>
    </div>
    <div class="knopfzeile">
      <button type="button" class="btn-primary" data-action="tg-save"${besetzt}>${t(z.telegramBusy ? 'telegram.testing' : 'telegram.save_test')}</button>
      ${gespeichert}
    </div>
    ${ergebnisZeile(z)}
    <p class="hint quiet">${t('telegram.info')}</p>`;
}

export function telegramKarte(z, { handheld = false } = {}) {
  return `<section class="${kartenKlasse(z.weg, 'telegram')}" id="${ANKER}" data-karte="telegram">
    ${kartenKopf({ weg: z.weg, schritt: 'telegram', titel: uebersetze('telegram.title'), extra: zugangsPill(z), handheld })}
    ${telegramInhalt(z)}
  </section>`;
}

// The test after a save or on its own: its failure stands in the card, not
// in the error banner.
async function teste(z) {
  await rufeAuf('test_telegram');
  z.telegramResult = 'ok';
  zeigeMeldung(uebersetze('telegram.test_ok'), 'ok');
}

async function mitErgebnis(z, zeichne, arbeit) {
  z.telegramBusy = true;
  z.telegramResult = null;
  z.telegramError = null;
  zeichne();
  try {
    await arbeit();
  } catch (fehler) {
    z.telegramResult = 'fail';
    z.telegramError = fehlerText(fehler);
    zeigeMeldung(uebersetze('telegram.test_failed'), 'warn');
  } finally {
    z.telegramBusy = false;
    zeichne();
  }
}

export const TELEGRAM_AKTIONEN = {
  'tg-save': async ({ z, zeichne, feld, leere }) => {
    const token = feld('tg-token').trim();
    const chat = feld('tg-chat').trim();
    if (!token || !chat) {
      zeigeMeldung(uebersetze('telegram.fields_missing'), 'warn');
      return;
    }
    await mitErgebnis(z, zeichne, async () => {
      await rufeAuf('save_telegram_credentials', { botToken: token, chatId: chat });
      z.telegram = true;
      leere('tg-token', 'tg-chat');
      await teste(z);
    });
  },
  'tg-test': ({ z, zeichne }) => mitErgebnis(z, zeichne, () => teste(z)),
  'tg-clear': async ({ z }) => {
    if (!(await window.confirm(uebersetze('telegram.remove_confirm')))) return;
    await rufeAuf('clear_telegram_credentials');
    z.telegram = false;
    z.telegramResult = null;
    z.telegramError = null;
    zeigeMeldung(uebersetze('telegram.removed'), 'info');
  },
};
