// Loads and actions of the microphone section: the diagnosis, the level
// test and the voice switch. Each action draws the card while it runs and
// again when it is done; the setup view draws once more afterwards.
import { rufeAuf, rufeSicher } from '../aufrufe.js';
import { aktuelleSprache, uebersetze } from '../uebersetzung.js';
import { zeigeMeldung } from '../meldungen.js';
import { alsObjekt } from './zustand.js';

const TESTSEKUNDEN = 3;

// First thing of the setup view's loader, one call after the other.
export async function ladeSetupMikrofon(z) {
  z.mic = alsObjekt(await rufeSicher('diagnose_microphone', { fragen: false }, null));
  z.voice = alsObjekt(await rufeSicher('voice_settings', {}, null));
  const befehle = await rufeSicher('voice_commands', { language: aktuelleSprache() }, []);
  z.voiceCommands = Array.isArray(befehle) ? befehle : [];
}

// A failed diagnosis keeps the one shown before.
async function diagnose(z) {
  const antwort = alsObjekt(await rufeSicher('diagnose_microphone', {}, null));
  if (antwort) z.mic = antwort;
}

async function beschaeftigt(z, zeichne, arbeit) {
  z.micBusy = true;
  zeichne();
  try {
    await arbeit();
  } finally {
    z.micBusy = false;
    zeichne();
  }
}

// `sprachEinstellungenGeaendert` hands new voice settings to the header's
// voice button.
export function mikrofonAktionen({ sprachEinstellungenGeaendert }) {
  return {
    'mic-diagnose': ({ z, zeichne }) => beschaeftigt(z, zeichne, () => diagnose(z)),
    'mic-test': ({ z, zeichne }) => {
      z.micTest = null;
      return beschaeftigt(z, zeichne, async () => {
        z.micTest = alsObjekt(await rufeSicher('test_microphone', { seconds: TESTSEKUNDEN }, null));
        await diagnose(z);
      });
    },
    // A failure reaches the view, which shows it as the error banner and
    // draws the switch as it was.
    'voice-toggle': async ({ z }) => {
      const voice = alsObjekt(await rufeAuf('set_voice_enabled', { enabled: z.voice?.enabled !== true }));
      if (!voice) return;
      z.voice = voice;
      sprachEinstellungenGeaendert(voice);
      zeigeMeldung(uebersetze(voice.enabled === true ? 'voice.enabled' : 'voice.disabled'), 'ok');
    },
  };
}
