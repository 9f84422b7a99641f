// Dictation into a chat field, per target ("tab": the chat view, "leiste":
// the side panel). Until speech recognition arrives no dictation can run:
// starting one says so with the dictation's failure toast.
// `feld`: the text field; `sichtbar()`: whether the target still shows;
// `beiAenderung()`: called on every change of the recognised text.
// Kept apart from haken.js because the assistant's side panel, which
// haken.js hands on, calls these itself.
import { zeigeMeldung } from './meldungen.js';
import { uebersetze } from './uebersetzung.js';

export function schalteDiktat(_ziel, _feld, _sichtbar, _beiAenderung) {
  zeigeMeldung(uebersetze('strategy.mic_error'), 'warn');
  return false;
}
export function diktatLaeuft(_ziel) {
  return false;
}
export function diktatHoert(_ziel) {
  return false;
}
// Stops the dictation into `ziel`, its pending text dropped.
export function stoppeDiktat(_ziel) {}
