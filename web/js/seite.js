// Everything a view needs from the page shell, in one place. Nothing it
// hands on imports a view or the navigation: views open another view with
// geheZu() and ask for the current one in ansichtsstand.js.
export { rufeAuf, rufeSicher, hoere, leseEinstellung, schreibeEinstellung } from './aufrufe.js';
export { zeigeFehler, zeigeMeldung } from './meldungen.js';
export { oeffneDialog } from './dialog.js';
export { frageNach } from './rueckfrage.js';
export { maskiere, maskiereHtml } from './maskiere.js';
export { setzeBeschaeftigt, markiereLaden } from './beschaeftigt.js';
export {
  fmt, datumText, datumInTagen, kurzDatum, datumZeit, betragText, prozentText, zahlText, richtungsKlasse, vorZeitText,
} from './format.js';
export { merkeListenStand, stelleListenStandHer } from './listenstand.js';
export { antwortHtml } from './antwort.js';
export {
  uebersetze, uebersetzeListe, uebersetzeSeite, aktuelleSprache, setzeSprache, datumsLocale, zahlenLocale, SPRACHEN,
} from './uebersetzung.js';
export { istHandheld } from './geraet.js';
export { setzeDarstellung, naechsteDarstellung, aktuelleDarstellung } from './darstellung.js';
export {
  ladeRichtungsfarben, wendeRichtungsfarbenAn, speichereRichtungsfarben, richtungsfarben,
} from './richtungsfarben.js';
export { farbenKarte, verdrahteFarbenKarte } from './farbenkarte.js';
export { hyperliquidVerbunden, beiVerbindungswechsel } from './verbindung.js';
export { seitenZustand, aktualisiereSeitenZustand } from './seitenzustand.js';
export { rechtsFassung, rechtsTor, zeigeRechtstext, zustimmungsDatum, rechtsKarte } from './recht/tor.js';
export { geheZu } from './ansichtsstand.js';
