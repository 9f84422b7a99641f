// Phones and tablets get the handheld wording and layout; everything else
// (the desktop window included) does not.
function umgebung() {
  const nav = globalThis.navigator;
  return { ua: nav?.userAgent ?? '', beruehrpunkte: nav?.maxTouchPoints ?? 0 };
}

export function istIos({ ua, beruehrpunkte } = umgebung()) {
  return /iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && beruehrpunkte > 1);
}

export function istHandheld(geraet = umgebung()) {
  return /Android/.test(geraet.ua) || istIos(geraet);
}

// Root classes at load: "android" for every handheld, "ios" besides for Apple's.
export function setzeGeraeteKlassen(wurzel = document.documentElement, geraet = umgebung()) {
  if (!istHandheld(geraet)) return;
  wurzel.classList.add('android');
  if (istIos(geraet)) wurzel.classList.add('ios');
}
