// The shared chromium of the page tests: one list of features switched off
// that holds Playwright's and the harness's, and no address-bar popup loaded
// as a page of its own beside the tests' pages.
import { readdir, readFile, readlink } from 'node:fs/promises';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gemeinsamesChromium } from './fixture.mjs';

// The command line of the chromium this process started, as its arguments.
async function chromiumArgumente() {
  for (const pid of (await readdir('/proc')).filter((n) => /^\d+$/.test(n))) {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
    if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== process.pid) continue;
    if (!(await readlink(`/proc/${pid}/exe`).catch(() => '')).endsWith('/chromium-headless-shell')) continue;
    return (await readFile(`/proc/${pid}/cmdline`, 'utf8')).split('\0');
  }
  throw new Error('kein chromium unter diesem Prozess');
}

test('the shared chromium switches off the features of both lists and loads no address-bar popup', async (t) => {
  const browser = await gemeinsamesChromium();
  const kontext = await browser.newContext();
  t.after(() => kontext.close());
  const page = await kontext.newPage();
  await page.setContent('<p>Seite</p>');
  const listen = (await chromiumArgumente()).filter((a) => a.startsWith('--disable-features='));
  assert.equal(listen.length, 1, listen.join(' '));
  const aus = listen[0].slice('--disable-features='.length).split(',');
  // Two of Playwright's own, then the harness's.
  for (const merkmal of ['PaintHolding', 'AvoidCorsURLLoaderRestartOnRedirect', 'WebUIOmniboxPopup', 'WebUIOmniboxAimPopup'])
    assert.ok(aus.includes(merkmal), `${merkmal} in ${listen[0]}`);
  const cdp = await browser.newBrowserCDPSession();
  const { targetInfos } = await cdp.send('Target.getTargets', { filter: [{}] });
  assert.deepEqual(targetInfos.filter((z) => z.type === 'browser_ui').map((z) => z.url), []);
});
