// The save dialog and the file writing, loaded only when an export starts.
import { invoke } from '../../bridge.js';

// The chosen path, or null when the trader cancels.
export function waehleCsvPfad(vorschlag) {
  return invoke('plugin:dialog|save', { defaultPath: vorschlag, filters: [{ name: 'CSV', extensions: ['csv'] }] });
}

export function schreibeText(pfad, text) {
  return invoke('plugin:fs|write_text_file', { path: pfad, contents: text });
}
