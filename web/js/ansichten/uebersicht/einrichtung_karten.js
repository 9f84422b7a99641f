// The wizard's progress card and the card "Einmal einrichten": the seven
// wizard steps as a line of stations (a list on handhelds).
import { maskiere } from '../../maskiere.js';
import { stationen } from '../einrichtung/stationen.js';
import { t } from './texte.js';

// Only while a wizard step is open.
export function fortschrittKarte(fortschritt) {
  if (!fortschritt || fortschritt.naechsterNr === null || fortschritt.naechsterNr === undefined) return '';
  const prozent = fortschritt.alle > 0 ? Math.round((fortschritt.fertig / fortschritt.alle) * 100) : 0;
  return `<section class="card ue-fortschritt" data-karte="fortschritt">
    <div class="card-kopf"><h2>${t('einrichtung.titel')}</h2><span class="pill">${t('einrichtung.x_von_y', { x: fortschritt.fertig, y: fortschritt.alle })}</span></div>
    <div class="ue-balken"><span style="width:${prozent}%"></span></div>
    <p class="ue-als-naechstes">${t('einrichtung.als_naechstes', { nr: fortschritt.naechsterNr, titel: fortschritt.naechsterTitel })}</p>
    <button type="button" class="btn btn-primary" data-aktion="gehe-zu" data-ziel="einrichtung">${t('einrichtung.weiter_einrichten')}</button>
  </section>`;
}

function linie(liste) {
  const erster = liste.findIndex((s) => !s.erledigt);
  return `<ol class="ue-stationen">${liste.map((s, i) => {
    const klassen = ['ue-station', s.erledigt ? 'ist-ok' : 'ist-offen', i === erster ? 'ist-naechster' : ''].filter(Boolean).join(' ');
    const verbindung = i < liste.length - 1
      ? `<span class="ue-verbindung${s.erledigt && liste[i + 1].erledigt ? ' ist-ok' : ''}"></span>` : '';
    return `<li class="${klassen}">
      <button type="button" data-aktion="einrichtung-schritt" data-index="${i}" title="${maskiere(s.name)}">
        <span class="ue-kreis">${s.erledigt ? '✓' : maskiere(s.nr)}</span>
        <span class="ue-station-name">${maskiere(s.name)}</span>
      </button>${verbindung}
    </li>`;
  }).join('')}</ol>`;
}

// Open steps first, then the done ones.
function handheldListe(liste) {
  const zeilen = [...liste.filter((s) => !s.erledigt), ...liste.filter((s) => s.erledigt)];
  return `<ul class="ue-stationen-liste">${zeilen.map((s) => `<li class="${s.erledigt ? 'ist-ok' : 'ist-offen'}" data-station="${maskiere(s.id)}">
      <span class="ue-kreis">${s.erledigt ? '✓' : '○'}</span>
      <span class="ue-station-name">${maskiere(s.name)}</span>
      ${s.erledigt ? `<span class="ue-erledigt">${t('uebersicht.erledigt')}</span>`
    : `<button type="button" class="btn btn-inline" data-aktion="einrichtung-schritt" data-index="${s.nr - 1}">${t('weg.hin')}</button>`}
    </li>`).join('')}</ul>`;
}

export function einmalKarte(weg, boerseOk, handheld) {
  const liste = stationen(weg, boerseOk);
  const erledigt = liste.filter((s) => s.erledigt).length;
  const pill = `<span class="pill${erledigt === liste.length ? ' pill-ok' : ''}">${t('uebersicht.stand', { erledigt, gesamt: liste.length })}</span>`;
  return `<section class="card ue-einmal" data-karte="einmal">
    <div class="card-kopf"><h2>${t('uebersicht.einmal')}</h2><span class="pills">${pill}</span></div>
    ${handheld ? handheldListe(liste) : linie(liste)}
  </section>`;
}
