// The dialog that adds, renames, switches and removes bots. Every change is
// saved at once; after one the view loads its data again.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import { rufeAuf } from '../../aufrufe.js';
import { zeigeMeldung } from '../../meldungen.js';
import { oeffneDialog } from '../../dialog.js';
import { frageNach } from '../../rueckfrage.js';
import { markiereLaden } from '../../beschaeftigt.js';
import { monitorZustand as z } from './zustand.js';

// An example of the addresses the app gives its bots: https, a host, one path segment.
export const BEISPIEL_ADRESSE = 'https://203.0.113.10/meinbot';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

function alsText(fehler) {
  if (typeof fehler === 'string') return fehler;
  if (fehler instanceof Error) return fehler.message;
  return String(fehler);
}

function botZeile(bot) {
  const id = maskiere(bot.id);
  const aktiv = bot.active === true;
  return `<li class="bot-verwaltung-zeile" data-bot-zeile="${id}">
      <label class="bot-schalter"><input type="checkbox" data-toggle="${id}"${aktiv ? ' checked' : ''}><span data-schalter-text>${t(aktiv ? 'bot.active' : 'bot.inactive')}</span></label>
      <input type="text" class="bot-name-feld" data-rename="${id}" value="${maskiere(bot.name)}" aria-label="${t('bot.name')}">
      <span class="quiet mono bot-adresse">${maskiere(bot.base_url)}</span>
      <span class="quiet bot-symbol">${maskiere(bot.symbol || '—')}</span>
      <button type="button" class="btn-icon bot-entfernen" data-remove="${id}" aria-label="${t('bot.remove')}" title="${t('bot.remove')}">✕</button>
    </li>`;
}

function markup() {
  const bots = z.configs.length
    ? `<ul class="bot-verwaltung-liste">${z.configs.map(botZeile).join('')}</ul>`
    : `<p class="hint">${t('bot.none_title')}</p>`;
  return `<h2>${t('bot.manage')}</h2>
    <p class="hint">${t('bot.manage_hint')}</p>
    <div class="bot-hinzufuegen">
      <label class="field"><span class="field-label">${t('bot.add_url')}</span>
        <input type="text" id="bot-add-url" class="mono" placeholder="${maskiere(BEISPIEL_ADRESSE)}" autocomplete="off" spellcheck="false"></label>
      <label class="field"><span class="field-label">${t('bot.add_name')}</span>
        <input type="text" id="bot-add-name" placeholder="${t('bot.add_name_placeholder')}" autocomplete="off"></label>
      <button type="button" class="btn btn-primary" data-action="bot-add">${t('bot.add')}</button>
      <p class="hint hint-quiet" id="bot-add-note">${t('bot.add_note')}</p>
    </div>
    <h3>${t('bot.list')}</h3>
    ${bots}
    <p class="hint hint-quiet">${t('bot.manage_saved')}</p>
    <div class="modal-knoepfe"><button type="button" class="btn btn-ghost" data-action="bot-done">${t('bot.done')}</button></div>`;
}

function zeigeNotiz(dialog, text, warnung) {
  const notiz = dialog.querySelector('#bot-add-note');
  notiz.textContent = text;
  notiz.classList.toggle('hint-warn', warnung);
}

const botVon = (id) => z.configs.find((bot) => String(bot.id) === id);

// `neuLaden` loads configs and statuses again and draws the view.
export function oeffneVerwaltung(neuLaden) {
  const nachAenderung = async (schliesse) => {
    schliesse();
    await neuLaden();
    oeffneVerwaltung(neuLaden);
  };

  async function hinzufuegen(dialog, knopf, schliesse) {
    const baseUrl = dialog.querySelector('#bot-add-url').value.trim();
    const name = dialog.querySelector('#bot-add-name').value.trim();
    if (!baseUrl) {
      zeigeNotiz(dialog, uebersetze('bot.add_url_missing'), true);
      return;
    }
    zeigeNotiz(dialog, uebersetze('bot.add_checking'), false);
    markiereLaden(knopf, true);
    try {
      const bot = await rufeAuf('add_bot', { name, baseUrl });
      markiereLaden(knopf, false);
      zeigeMeldung(uebersetze('bot.added', { name: bot?.name ?? name }), 'ok');
      await nachAenderung(schliesse);
    } catch (fehler) {
      markiereLaden(knopf, false);
      zeigeNotiz(dialog, `${uebersetze('bot.add_error')}: ${alsText(fehler)}`, true);
    }
  }

  async function entfernen(knopf, id, schliesse) {
    const bot = botVon(id);
    if (!bot) return;
    if (!(await frageNach(`${uebersetze('bot.remove_confirm')}\n\n${bot.name}`))) return;
    markiereLaden(knopf, true);
    try {
      const aufServer = await rufeAuf('bot_entfernen', { id: Number(bot.id) });
      zeigeMeldung(uebersetze(aufServer === true ? 'bot.removed_server' : 'bot.removed'), 'info');
      await nachAenderung(schliesse);
    } catch (fehler) {
      markiereLaden(knopf, false);
      zeigeMeldung(alsText(fehler), 'warn');
    }
  }

  async function umbenennen(feld) {
    const bot = botVon(feld.dataset.rename);
    if (!bot) return;
    try {
      await rufeAuf('rename_bot', { id: Number(bot.id), name: feld.value });
      await neuLaden();
    } catch (fehler) {
      zeigeMeldung(alsText(fehler), 'warn');
    }
  }

  async function schalten(box) {
    const bot = botVon(box.dataset.toggle);
    if (!bot) return;
    markiereLaden(box, true);
    try {
      await rufeAuf('toggle_bot', { id: Number(bot.id), active: box.checked });
      box.closest('label').querySelector('[data-schalter-text]').textContent = uebersetze(box.checked ? 'bot.active' : 'bot.inactive');
      await neuLaden();
    } catch (fehler) {
      zeigeMeldung(alsText(fehler), 'warn');
    } finally {
      markiereLaden(box, false);
    }
  }

  return oeffneDialog(markup(), (dialog, schliesse) => {
    dialog.classList.add('bot-verwaltung');
    dialog.addEventListener('click', (ereignis) => {
      const knopf = ereignis.target.closest('button');
      if (!knopf || knopf.disabled) return;
      if (knopf.dataset.action === 'bot-add') hinzufuegen(dialog, knopf, schliesse);
      else if (knopf.dataset.action === 'bot-done') schliesse();
      else if (knopf.dataset.remove !== undefined) entfernen(knopf, knopf.dataset.remove, schliesse);
    });
    dialog.addEventListener('change', (ereignis) => {
      const feld = ereignis.target;
      if (feld.dataset.rename !== undefined) umbenennen(feld);
      else if (feld.dataset.toggle !== undefined) schalten(feld);
    });
    dialog.querySelector('#bot-add-url').focus();
  });
}
