// The microphone section's part of the setup view's state. It lives as long
// as the page, so the next visit first shows the previous values.
export function mikrofonStartwerte() {
  return {
    mic: null, // last microphone diagnosis
    micTest: null, // last level test
    micBusy: false, // a diagnosis or test started from the card is running
    voice: null, // last voice settings
    voiceCommands: [], // the commands of the page language
  };
}

// Answers that are not the expected record count as missing.
export const alsObjekt = (wert) => (wert && typeof wert === 'object' && !Array.isArray(wert) ? wert : null);
