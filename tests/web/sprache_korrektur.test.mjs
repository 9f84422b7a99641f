// The corrections of the web engine's final results, rule by rule and in
// their order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { korrigiereErkannt } from '../../web/js/sprache/korrektur.js';

test('misheard names become the names the trader said', () => {
  const faelle = [
    // The family word before the product word, in any case and joining.
    ['öffne korvex core bitte', 'öffne Korvex·Core bitte'],
    ['Corvex-Cores zeigt es', 'Korvex·Core zeigt es'],
    ['KORWEXCHOR läuft hier', 'Korvex·Core läuft hier'],
    ['corvecs cor ist da', 'Korvex·Core ist da'],
    ['Korvechs Kor ist da', 'Korvex·Core ist da'],
    ['starte korveks scan jetzt', 'starte Korvex·Scan jetzt'],
    ['Korvex  -  Scan läuft schon', 'Korvex·Scan läuft schon'],
    // The x heard as ten.
    ['mit Korve 10 Arcor starten', 'mit Korvex·Core starten'],
    ['mit corw10-core starten', 'mit Korvex·Core starten'],
    ['mit Korv 10 Scan starten', 'mit Korvex·Scan starten'],
    // The abbreviation only as written.
    ['das KV-Core Fenster', 'das Korvex·Core Fenster'],
    ['das K.V. Chor Fenster', 'das Korvex·Core Fenster'],
    ['das kv core Fenster', 'das kv core Fenster'],
    // The assistant.
    ['frag Klaude danach', 'frag Claude danach'],
    ['frag Klaud und Claud', 'frag Claude und Claude'],
    ['frag klaude danach', 'frag klaude danach'],
    ['Claude bleibt Claude so', 'Claude bleibt Claude so'],
    // The exchange and the chart service.
    ['zeige Hyper liquid Konto', 'zeige Hyperliquid Konto'],
    ['zeige HYPER-LIQUIT Konto', 'zeige Hyperliquid Konto'],
    ['zeige hyperliquid Konto', 'zeige Hyperliquid Konto'],
    ['öffne trading view Chart', 'öffne TradingView Chart'],
    ['öffne Trading-View Chart', 'öffne TradingView Chart'],
    ['öffne tradingview Chart', 'öffne tradingview Chart'],
    // Whole words only: letters or digits around a name keep it as it was.
    ['das ÜKorvex Core hier', 'das ÜKorvex Core hier'],
    ['das Korvex Cores2 hier', 'das Korvex Cores2 hier'],
    ['die Hyperliquidität steigt', 'die Hyperliquidität steigt'],
    ['ein AKV-Core hier', 'ein AKV-Core hier'],
    // Every match, not only the first.
    ['korvex core und corvex core', 'Korvex·Core und Korvex·Core'],
  ];
  for (const [gehoert, erwartet] of faelle) assert.equal(korrigiereErkannt(gehoert), erwartet, gehoert);
});

test('a short text loses one final full stop, a longer one keeps it', () => {
  const faelle = [
    ['  Korvex Core.  ', 'Korvex·Core'],
    ['Öffne das Chart.', 'Öffne das Chart'],
    ['Öffne das Chart..', 'Öffne das Chart.'],
    ['打开图表。', '打开图表'],
    ['Öffne bitte das Chart.', 'Öffne bitte das Chart.'],
    ['Ja!', 'Ja!'],
    ['', ''],
    [undefined, ''],
    // Counted after the rules: three words become two.
    ['Hyper liquid öffnen bitte.', 'Hyperliquid öffnen bitte'],
  ];
  for (const [gehoert, erwartet] of faelle) assert.equal(korrigiereErkannt(gehoert), erwartet, String(gehoert));
});
