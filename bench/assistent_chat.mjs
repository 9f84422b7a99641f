// The assistant chat's two heavy jobs in headless Chromium, each against the
// least the browser must do anyway:
//   chatVerlauf of 200 turns  vs  assigning its output to innerHTML  (goal ≤ 3×)
//   preparing a 3000 × 2000 picture (decode, scale, PNG or JPEG, thumbnail)
//     vs  one raw toDataURL of the same canvas                    (printed)
//
//     node bench/assistent_chat.mjs
//
// Serves web/ from memory to the page; not run by the tests. Prints the
// median times of seven runs and their ratios.
import { benchSeite } from './support/seite.mjs';

const { browser, page } = await benchSeite({ body: '<body><div id="log"></div></body>' });

const ergebnis = await page.evaluate(async () => {
  const { starteUebersetzung } = await import('/js/uebersetzung.js');
  const codes = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
  const woerterbuecher = Object.fromEntries(await Promise.all(codes.map(async (c) => [c, await (await fetch(`/i18n/${c}.json`)).json()])));
  await starteUebersetzung('de', { woerterbuecher, handheld: false });
  const { chat } = await import('/js/assistent/chat_speicher.js');
  const { chatVerlauf } = await import('/js/assistent/chat_verlauf.js');
  const { bereiteBildVor } = await import('/js/assistent/bilder.js');

  const median = (werte) => werte.sort((a, b) => a - b)[Math.floor(werte.length / 2)];
  const miss = async (fn, laeufe = 7) => {
    await fn();
    const zeiten = [];
    for (let i = 0; i < laeufe; i += 1) {
      const start = performance.now();
      await fn();
      zeiten.push(performance.now() - start);
    }
    return median(zeiten);
  };

  const antwort = 'Gern. **Erstens** prüfe den Server, dann `systemctl status korvex-bot`.\n\n'
    + '```bash\nsudo journalctl -u korvex-bot -n 50\n```\n\nDanach:\nZeile eins\nZeile zwei <mit> & Zeichen.';
  chat.messages = Array.from({ length: 200 }, (_, i) => (i % 2
    ? { role: 'assistant', text: antwort }
    : { role: 'user', text: `Frage ${i}: Warum hat mein Bot das Signal ignoriert?`, bilder: i > 160 ? ['data:image/jpeg;base64,AAAA'] : undefined }));
  const log = document.getElementById('log');
  const html = chatVerlauf('');
  const verlauf = await miss(() => chatVerlauf(''));
  const zuweisen = await miss(() => { log.innerHTML = html; });

  // A screenshot-like picture: bands and noise, so the PNG is not trivially small.
  const flaeche = document.createElement('canvas');
  flaeche.width = 3000;
  flaeche.height = 2000;
  const zeichner = flaeche.getContext('2d');
  for (let y = 0; y < 2000; y += 20) {
    zeichner.fillStyle = `hsl(${(y * 7) % 360} 60% 50%)`;
    zeichner.fillRect(0, y, 3000, 20);
  }
  zeichner.font = '24px sans-serif';
  zeichner.fillStyle = '#fff';
  for (let i = 0; i < 400; i += 1) zeichner.fillText(`Kurs ${i * 13.37}`, (i * 97) % 2900, (i * 53) % 2000);
  const datei = await new Promise((fertig) => flaeche.toBlob((blob) => fertig(new File([blob], 'bild.png', { type: 'image/png' })), 'image/png'));
  const vorbereiten = await miss(() => bereiteBildVor(datei), 3);
  const roh = await miss(() => flaeche.toDataURL('image/png'), 3);
  return { verlauf, zuweisen, vorbereiten, roh };
});
await browser.close();

const zeile = (name, a, b, ziel) => console.log(`${name}: ${a.toFixed(2)} ms vs ${b.toFixed(2)} ms = ${(a / b).toFixed(2)}×${ziel ? ` (goal ≤ ${ziel}×)` : ''}`);
zeile('chatVerlauf of 200 turns vs innerHTML', ergebnis.verlauf, ergebnis.zuweisen, 3);
zeile('preparing 3000 × 2000 vs one raw toDataURL', ergebnis.vorbereiten, ergebnis.roh);
