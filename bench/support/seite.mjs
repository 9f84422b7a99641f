// The stage of the page benchmarks: headless Chromium with web/ served from
// disk under a made-up origin, the page opened on a given body. `ipc(name,
// request)` answers the page's commands with {json, status = 200}; without
// an answer a command fails, so the view keeps the state the script gives it.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const HIER = path.dirname(fileURLToPath(import.meta.url));
const WEB = path.resolve(HIER, '..', '..', 'web');
// The benchmarks' own page-side helpers, under /bench/.
const IM_BROWSER = path.join(HIER, 'im_browser');
const URSPRUNG = 'http://korvex.bench';
const ARTEN = { '.js': 'text/javascript', '.json': 'application/json', '.html': 'text/html', '.css': 'text/css' };

export async function benchSeite({ body, kontext = {}, ipc = null }) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 }, ...kontext })).newPage();
  await page.route(`${URSPRUNG}/**`, async (route) => {
    const pfad = new URL(route.request().url()).pathname;
    if (pfad === '/') return route.fulfill({ contentType: 'text/html', body: `<!doctype html><html lang="de">${body}</html>` });
    if (pfad.startsWith('/ipc/')) {
      const antwort = ipc?.(decodeURIComponent(pfad.slice(5)), route.request()) ?? { status: 500, json: 'bench' };
      return route.fulfill({ status: antwort.status ?? 200, contentType: 'application/json', body: JSON.stringify(antwort.json) });
    }
    const [wurzel, rest] = pfad.startsWith('/bench/') ? [IM_BROWSER, pfad.slice(6)] : [WEB, pfad];
    const datei = path.join(wurzel, path.normalize(rest));
    if (!datei.startsWith(wurzel)) return route.fulfill({ status: 404, body: '' });
    try {
      return route.fulfill({ contentType: ARTEN[path.extname(datei)] ?? 'application/octet-stream', body: await readFile(datei) });
    } catch {
      return route.fulfill({ status: 404, body: '' });
    }
  });
  await page.goto(`${URSPRUNG}/`);
  return { browser, page };
}
