// Images for a question: each is scaled so its longer side is at most
// 1568 px (never enlarged) and sent as PNG, or as JPEG when the PNG text
// would be too long; a 160 px JPEG thumbnail stays in the conversation.
export const BILD_TYPEN = Object.freeze(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);
export const LAENGSTE_SEITE = 1568;
export const JPEG_AB_ZEICHEN = 3_500_000;
export const VORSCHAU_SEITE = 160;

// Width and height scaled so the longer side is at most `grenze`.
export function skaliert(breite, hoehe, grenze) {
  const faktor = Math.min(1, grenze / Math.max(breite, hoehe));
  return [Math.max(1, Math.round(breite * faktor)), Math.max(1, Math.round(hoehe * faktor))];
}

function leinwand(bild, [breite, hoehe]) {
  const flaeche = document.createElement('canvas');
  flaeche.width = breite;
  flaeche.height = hoehe;
  flaeche.getContext('2d').drawImage(bild, 0, 0, breite, hoehe);
  return flaeche;
}

// A decodable image file → {dataUrl, vorschau}; a decoding failure rejects.
export async function bereiteBildVor(datei) {
  const bild = await createImageBitmap(datei);
  try {
    const gross = leinwand(bild, skaliert(bild.width, bild.height, LAENGSTE_SEITE));
    let dataUrl = gross.toDataURL('image/png');
    if (dataUrl.length > JPEG_AB_ZEICHEN) dataUrl = gross.toDataURL('image/jpeg', 0.9);
    const vorschau = leinwand(bild, skaliert(bild.width, bild.height, VORSCHAU_SEITE)).toDataURL('image/jpeg', 0.7);
    return { dataUrl, vorschau };
  } finally {
    bild.close();
  }
}
