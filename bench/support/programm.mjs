// The real korvex-core in browser mode for the page benchmarks that need the
// program itself, every outside service pointed at a closed local port, and
// the headless Chromium that opens it.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const DIENSTE = [
  'HYPERLIQUID', 'HYPERLIQUID_TEST', 'HYPERLIQUID_APP', 'BINANCE', 'BINGX', 'BITGET', 'BYBIT', 'CRYPTOCOM', 'GATE',
  'KUCOIN', 'MEXC', 'OKX', 'TELEGRAM', 'ANTHROPIC', 'UPDATES', 'SIGNAL_A', 'SIGNAL_B', 'SCAN',
];
export const OHNE_NETZ = Object.fromEntries(DIENSTE.map((d) => [`KORVEX_URL_${d}`, 'http://127.0.0.1:9']));

// {programm, adresse}: the address is the first http:// line it prints.
export async function starteKorvex(exe, datenOrdner, env = {}) {
  const programm = spawn(exe, ['--browser', '--no-open', '--data-dir', datenOrdner], {
    env: { ...process.env, SPDLOG_LEVEL: 'error', ...OHNE_NETZ, ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const adresse = await new Promise((fertig, fehler) => {
    let text = '';
    programm.on('exit', () => fehler(new Error(`korvex-core ended: ${text}`)));
    programm.stdout.setEncoding('utf8').on('data', (teil) => {
      text += teil;
      const zeile = text.split('\n').find((z) => z.startsWith('http://'));
      if (zeile) fertig(zeile.trim());
    });
  });
  return { programm, adresse };
}

export function beendeKorvex(programm) {
  return new Promise((fertig) => {
    if (programm.exitCode !== null || programm.signalCode !== null) return fertig();
    programm.on('exit', () => fertig());
    programm.kill('SIGTERM');
  });
}

// Started as the page tests start it: the address bar's popups, web pages of
// their own, would keep a renderer busy beside whatever is measured.
export function starteChromium() {
  return chromium.launch({
    executablePath: fileURLToPath(new URL('../../tests/e2e/chromium_starten.sh', import.meta.url)),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run',
      '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup'],
  });
}
