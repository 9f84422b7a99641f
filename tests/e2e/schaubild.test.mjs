// The diagram card "So hängt alles zusammen" in chromium against the real
// korvex-core: the card is mounted by its own module on a stage of the real
// page (a scrolling layer over the shell), so drawing, modes, cases, held
// explanations, their placement, the keyboard and the stored open state are
// checked with the page's own styles and dictionaries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, ladeBridge, gemeinsamerSchluesselbund } from './fixture.mjs';
import { gestarteteSeite } from './page_hilfen.mjs';
import { text, rufe } from './bots_hilfen.mjs';
import { ladeWoerterbuecher } from '../web/woerterbuch.mjs';

const SB = ladeWoerterbuecher().de.schaubild;
const KNOTEN = ['tv', 'wh', 'bot', 'ngx', 'hl', 'app', 'waechter', 'tg', 'pan'];
const FREMD = ['hl', 'tg'];

// The page past the legal gate with the card mounted on a stage: a layer of
// its own that scrolls, with room above and below the card so a test can
// move the drawing to either edge of the visible area.
async function buehne(t, { botsDa = false, handheld = false } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const { page } = await oeffneSeite(t, { env: schluesselbund });
  await page.setViewportSize({ width: 1280, height: 900 });
  await gestarteteSeite(page);
  await ladeBridge(page);
  await page.evaluate(async (optionen) => {
    const modul = await import('/js/ansichten/uebersicht/schaubild.js');
    const stage = document.createElement('div');
    stage.id = 'sb-buehne';
    stage.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:1000;background:var(--bg);padding:0 40px';
    stage.innerHTML = '<div id="sb-vorher" style="height:1200px"></div><div id="sb-platz"></div><div style="height:1600px"></div>';
    document.body.append(stage);
    window.sbModul = modul;
    window.sb = modul.neuesSchaubild();
    stage.querySelector('#sb-platz').innerHTML = modul.schaubildKarte(window.sb, optionen);
    window.sbLoesen = modul.verdrahteSchaubild(stage, window.sb, optionen);
    stage.querySelector('[data-karte="schaubild"]').scrollIntoView({ block: 'start' });
  }, { botsDa, handheld });
  return page;
}

const karte = (page) => page.locator('#sb-buehne [data-karte="schaubild"]');
const knoten = (page, id) => karte(page).locator(`[data-knoten="${id}"]`);
const tipp = (page) => karte(page).locator('.sb-tipp');
const fallKnopf = (page, id) => karte(page).locator(`[data-aktion="sb-fall"][data-fall="${id}"]`);
const modusKnopf = (page, id) => karte(page).locator(`[data-aktion="sb-modus"][data-modus="${id}"]`);

// Moves the pointer over a part: a box by its rectangle, the frame by its title.
function zeigeAuf(page, id) {
  return (id === 'srv' ? knoten(page, id).locator('text') : knoten(page, id).locator('rect')).hover();
}

// Off the drawing, onto the stage beside the card.
function verlasseZeichnung(page) {
  return page.mouse.move(8, 450);
}

// What the drawing shows: each box's colour and subtitle, the frame's state
// and note, the pressed buttons, the answer and the legend.
function bild(page) {
  return karte(page).evaluate((k) => ({
    farben: Object.fromEntries([...k.querySelectorAll('g[data-farbe]')].map((g) => [g.dataset.knoten, g.dataset.farbe])),
    unterzeilen: Object.fromEntries([...k.querySelectorAll('g[data-farbe]')].map((g) => [g.dataset.knoten, g.querySelector('.sb-s').textContent])),
    rahmen: k.querySelector('.sb-rahmen').dataset.rahmen,
    notiz: k.querySelector('.sb-notiz')?.textContent ?? null,
    modi: [...k.querySelectorAll('[data-aktion="sb-modus"][aria-pressed="true"]')].map((b) => b.dataset.modus),
    faelle: [...k.querySelectorAll('[data-aktion="sb-fall"][aria-pressed="true"]')].map((b) => b.dataset.fall),
    antwort: k.querySelector('.sb-antwort') ? {
      frage: k.querySelector('.sb-antwort strong').textContent,
      ok: [...k.querySelectorAll('.sb-antwort .sb-gruen li')].map((li) => li.textContent),
      offen: [...k.querySelectorAll('.sb-antwort .sb-rot li')].map((li) => li.textContent),
    } : null,
    legende: k.querySelector('.sb-legende').textContent,
  }));
}

const alle = (farbe, ausser = {}) => Object.fromEntries(KNOTEN.map((id) => [id, ausser[id] ?? farbe]));
const unterzeilen = (feld) => Object.fromEntries(KNOTEN.map((id) => [id, SB.k[id][feld]]));

test('modes and cases: box colours, subtitles, the server frame, the answer and the legend', async (t) => {
  const page = await buehne(t);
  const nachArt = Object.fromEntries(KNOTEN.map((id) => [id, FREMD.includes(id) ? 'fremd' : 'eigen']));
  const faelle = [
    {
      wie: 'who does what', klicks: [],
      erwartet: {
        farben: nachArt, unterzeilen: unterzeilen('s'), rahmen: 'zu', notiz: null, modi: ['wer'], faelle: [], antwort: null, legende: SB.legende_wer,
      },
    },
    {
      wie: 'security: every box protected, the frame open', klicks: [modusKnopf(page, 'sicher')],
      erwartet: {
        farben: alle('gruen'), unterzeilen: unterzeilen('z'), rahmen: 'offen', notiz: SB.server_offen, modi: ['sicher'], faelle: [], antwort: null, legende: SB.legende_sicher,
      },
    },
    {
      wie: 'the whole server fails', klicks: [fallKnopf(page, 'server')],
      erwartet: {
        farben: alle('gedimmt', { hl: 'gruen', tg: 'rot' }), unterzeilen: unterzeilen('s'), rahmen: 'offen', notiz: SB.server_faellt, modi: [], faelle: ['server'],
        antwort: { frage: text('schaubild.fall_frage', { fall: SB.f.server.t }), ok: SB.f.server.ok, offen: SB.f.server.offen },
        legende: SB.legende_fall,
      },
    },
    {
      wie: 'the bot crashes', klicks: [fallKnopf(page, 'absturz')],
      erwartet: {
        farben: alle('gedimmt', { bot: 'gruen', waechter: 'gruen', tg: 'gruen' }), unterzeilen: unterzeilen('s'), rahmen: 'zu', notiz: null, modi: [], faelle: ['absturz'],
        antwort: { frage: text('schaubild.fall_frage', { fall: SB.f.absturz.t }), ok: SB.f.absturz.ok, offen: [] },
        legende: SB.legende_fall,
      },
    },
    {
      wie: 'a signal server fails', klicks: [fallKnopf(page, 'zirpel')],
      erwartet: {
        farben: alle('gedimmt', { tv: 'gruen', wh: 'gruen', bot: 'gruen', hl: 'gruen' }), unterzeilen: unterzeilen('s'), rahmen: 'zu', notiz: null, modi: [], faelle: ['zirpel'],
        antwort: { frage: text('schaubild.fall_frage', { fall: SB.f.zirpel.t }), ok: SB.f.zirpel.ok, offen: SB.f.zirpel.offen },
        legende: SB.legende_fall,
      },
    },
    {
      wie: 'back to who does what: the case gives way', klicks: [modusKnopf(page, 'wer')],
      erwartet: {
        farben: nachArt, unterzeilen: unterzeilen('s'), rahmen: 'zu', notiz: null, modi: ['wer'], faelle: [], antwort: null, legende: SB.legende_wer,
      },
    },
  ];
  for (const { wie, klicks, erwartet } of faelle) {
    for (const klick of klicks) await klick.click();
    assert.deepEqual(await bild(page), erwartet, wie);
  }
  // The colours are the page's own: a protecting box is drawn green, a failing one red.
  await fallKnopf(page, 'server').click();
  const striche = await karte(page).evaluate((k) => {
    const strich = (id) => getComputedStyle(k.querySelector(`[data-knoten="${id}"] rect`)).stroke;
    const farbe = (name) => {
      const probe = document.createElement('span');
      probe.style.color = `var(${name})`;
      k.append(probe);
      const wert = getComputedStyle(probe).color;
      probe.remove();
      return wert;
    };
    return { hl: strich('hl') === farbe('--green'), tg: strich('tg') === farbe('--red') };
  });
  assert.deepEqual(striche, { hl: true, tg: true });
});

test('a case clicked twice clears; clicking a box clears the case and holds the box', async (t) => {
  const page = await buehne(t);
  await page.evaluate(() => { window.vorher = document.getElementById('sb-vorher'); });
  const schritte = [
    { wie: 'case chosen', tue: () => fallKnopf(page, 'fremd').click(), faelle: ['fremd'], modi: [], antwort: true, fest: false },
    { wie: 'same case again', tue: () => fallKnopf(page, 'fremd').click(), faelle: [], modi: ['wer'], antwort: false, fest: false },
    { wie: 'another case', tue: () => fallKnopf(page, 'panel').click(), faelle: ['panel'], modi: [], antwort: true, fest: false },
    { wie: 'a box', tue: () => knoten(page, 'ngx').click(), faelle: [], modi: ['wer'], antwort: false, fest: true },
  ];
  for (const { wie, tue, faelle, modi, antwort, fest } of schritte) {
    await tue();
    const b = await bild(page);
    assert.deepEqual({ faelle: b.faelle, modi: b.modi, antwort: b.antwort !== null }, { faelle, modi, antwort }, wie);
    assert.equal(await knoten(page, 'ngx').getAttribute('aria-pressed'), String(fest), wie);
  }
  // Only the card itself was drawn anew.
  assert.equal(await page.evaluate(() => document.getElementById('sb-vorher') === window.vorher), true);
});

test('pointer and clicks: hover explains, a click holds, the held box clicked again lets go', async (t) => {
  const page = await buehne(t);
  const schritte = [
    { wie: 'hovered', tue: () => zeigeAuf(page, 'bot'), tipp: 'bot', gedrueckt: [] },
    { wie: 'pointer gone, nothing held', tue: () => verlasseZeichnung(page), tipp: null, gedrueckt: [] },
    { wie: 'clicked', tue: () => knoten(page, 'waechter').click(), tipp: 'waechter', gedrueckt: ['waechter'] },
    { wie: 'held after the pointer left', tue: () => verlasseZeichnung(page), tipp: 'waechter', gedrueckt: ['waechter'] },
    { wie: 'another box under the pointer wins', tue: () => zeigeAuf(page, 'tv'), tipp: 'tv', gedrueckt: ['waechter'] },
    { wie: 'back to the held one', tue: () => verlasseZeichnung(page), tipp: 'waechter', gedrueckt: ['waechter'] },
    { wie: 'the held one clicked again', tue: () => knoten(page, 'waechter').click(), tipp: 'waechter', gedrueckt: [] },
    { wie: 'released: pointer gone', tue: () => verlasseZeichnung(page), tipp: null, gedrueckt: [] },
    { wie: 'the frame title holds the server', tue: () => knoten(page, 'srv').click(), tipp: 'srv', gedrueckt: ['srv'] },
    { wie: 'a case hides every explanation', tue: () => fallKnopf(page, 'schluessel').click(), tipp: null, gedrueckt: ['srv'] },
  ];
  for (const { wie, tue, tipp: erwartet, gedrueckt } of schritte) {
    await tue();
    const stand = await karte(page).evaluate((k) => ({
      tipp: k.querySelector('.sb-tipp')?.dataset.tipp ?? null,
      gedrueckt: [...k.querySelectorAll('[data-knoten][aria-pressed="true"]')].map((g) => g.dataset.knoten),
    }));
    assert.deepEqual(stand, { tipp: erwartet, gedrueckt }, wie);
  }
  assert.equal(await karte(page).locator('.sb-rahmen').evaluate((r) => r.classList.contains('sb-gewaehlt')), true);
});

test('explanation text: what it does, what happens without it, and the protections in the security mode', async (t) => {
  const page = await buehne(t);
  const inhalt = () => tipp(page).evaluate((el) => ({
    titel: el.querySelector('.sb-tipp-titel').textContent,
    absaetze: [...el.querySelectorAll(':scope > p')].map((p) => p.textContent),
    geschuetzt: el.querySelector('.sb-schutz strong')?.textContent ?? null,
    schutz: [...el.querySelectorAll('.sb-schutz .sb-gruen li')].map((li) => li.textContent),
    offen: [...el.querySelectorAll('.sb-schutz ul.sb-rot li')].map((li) => li.textContent),
  }));
  const faelle = [
    { id: 'pan', modus: 'wer', geschuetzt: null, schutz: [], offen: [] },
    { id: 'pan', modus: 'sicher', geschuetzt: SB.geschuetzt, schutz: SB.k.pan.x, offen: [] },
    { id: 'srv', modus: 'sicher', geschuetzt: SB.geschuetzt, schutz: SB.k.srv.x, offen: SB.k.srv.offen },
  ];
  for (const { id, modus, ...schutz } of faelle) {
    await modusKnopf(page, modus).click();
    await zeigeAuf(page, id);
    assert.deepEqual(await inhalt(), { titel: SB.k[id].t, absaetze: [SB.k[id].w, SB.k[id].o], ...schutz }, `${id} ${modus}`);
    await verlasseZeichnung(page);
  }
});

// Edges in screen pixels of the explanation and of its box.
async function lage(page, id) {
  await zeigeAuf(page, id);
  return karte(page).evaluate((k, teil) => {
    const box = (teil === 'srv' ? k.querySelector('.sb-server-feld') : k.querySelector(`[data-knoten="${teil}"] rect`)).getBoundingClientRect();
    const tip = k.querySelector(`.sb-tipp[data-tipp="${teil}"]`).getBoundingClientRect();
    return { box, tip: { left: tip.left, right: tip.right, top: tip.top, bottom: tip.bottom } };
  }, id);
}

const nah = (a, b) => Math.abs(a - b) < 1;

test('explanation placement: beside the box, above low boxes, right-aligned on the right half', async (t) => {
  const page = await buehne(t);
  const faelle = [
    { id: 'tg', oben: true, rechts: true },
    { id: 'hl', oben: true, rechts: false },
    { id: 'app', oben: false, rechts: true },
    { id: 'waechter', oben: false, rechts: true },
    { id: 'tv', oben: false, rechts: false },
    { id: 'pan', oben: false, rechts: false },
    { id: 'srv', oben: false, rechts: false },
  ];
  for (const { id, oben, rechts } of faelle) {
    const { box, tip } = await lage(page, id);
    const ist = {
      oben: nah(tip.bottom, box.top - 8), unten: nah(tip.top, box.bottom + 8),
      rechts: nah(tip.right, box.right), links: nah(tip.left, box.left),
    };
    assert.deepEqual(ist, { oben, unten: !oben, rechts, links: !rechts }, id);
    await verlasseZeichnung(page);
  }
});

test('an explanation that does not fit goes to the side of its box with more room', async (t) => {
  const page = await buehne(t);
  // Scrolls the stage so the box's edge sits 20 pixels inside the visible area.
  const schiebe = (id, kante) => page.evaluate(({ id, kante }) => {
    const stage = document.getElementById('sb-buehne');
    const r = stage.querySelector(`[data-knoten="${id}"] rect`).getBoundingClientRect();
    const s = stage.getBoundingClientRect();
    stage.scrollTop += kante === 'oben' ? r.top - s.top - 20 : r.bottom - s.bottom + 20;
  }, { id, kante });
  const faelle = [
    { wie: 'a low box at the top edge', id: 'tg', kante: 'oben', lage: 'unten' },
    { wie: 'a high box at the bottom edge', id: 'tv', kante: 'unten', lage: 'oben' },
  ];
  for (const { wie, id, kante, lage: erwartet } of faelle) {
    await verlasseZeichnung(page);
    await schiebe(id, kante);
    const { box, tip } = await lage(page, id);
    assert.equal(await tipp(page).getAttribute('data-lage'), erwartet, wie);
    assert.ok(erwartet === 'unten' ? nah(tip.top, box.bottom + 8) : nah(tip.bottom, box.top - 8), `${wie}: ${JSON.stringify({ box, tip })}`);
  }
});

test('keyboard: focus explains, Enter holds, Space lets go, Tab moves on', async (t) => {
  const page = await buehne(t);
  const stand = () => page.evaluate(() => ({
    fokus: document.activeElement?.dataset?.knoten ?? null,
    tipp: document.querySelector('#sb-buehne .sb-tipp')?.dataset.tipp ?? null,
    gedrueckt: [...document.querySelectorAll('#sb-buehne [data-knoten][aria-pressed="true"]')].map((g) => g.dataset.knoten),
  }));
  await knoten(page, 'wh').focus();
  const schritte = [
    { taste: null, erwartet: { fokus: 'wh', tipp: 'wh', gedrueckt: [] } },
    { taste: 'Enter', erwartet: { fokus: 'wh', tipp: 'wh', gedrueckt: ['wh'] } },
    { taste: ' ', erwartet: { fokus: 'wh', tipp: 'wh', gedrueckt: [] } },
    { taste: 'Tab', erwartet: { fokus: 'bot', tipp: 'bot', gedrueckt: [] } },
    { taste: 'Enter', erwartet: { fokus: 'bot', tipp: 'bot', gedrueckt: ['bot'] } },
  ];
  for (const { taste, erwartet } of schritte) {
    if (taste) await page.keyboard.press(taste === ' ' ? 'Space' : taste);
    assert.deepEqual(await stand(), erwartet, `key ${taste}`);
  }
  // Focus leaving the boxes leaves only the held one explained.
  await page.evaluate(() => document.activeElement.blur());
  assert.deepEqual(await stand(), { fokus: null, tipp: 'bot', gedrueckt: ['bot'] });
});

test('open state: default by bots, the header toggles and stores "auf"/"zu", the setting decides', async (t) => {
  const page = await buehne(t, { botsDa: true });
  const offen = () => karte(page).evaluate((k) => ({
    offen: k.dataset.offen, expanded: k.querySelector('[data-aktion="sb-klapp"]').getAttribute('aria-expanded'),
    pfeil: k.querySelector('.sb-pfeil').textContent, zeichnung: k.querySelectorAll('svg').length,
  }));
  assert.deepEqual(await offen(), { offen: '0', expanded: 'false', pfeil: '▸', zeichnung: 0 }, 'bots exist: closed');
  for (const [wert, erwartet] of [['auf', { offen: '1', expanded: 'true', pfeil: '▾', zeichnung: 1 }], ['zu', { offen: '0', expanded: 'false', pfeil: '▸', zeichnung: 0 }]]) {
    const gespeichert = page.waitForResponse((a) => a.url().endsWith('/ipc/set_setting'));
    await karte(page).locator('[data-aktion="sb-klapp"]').click();
    await gespeichert;
    assert.equal(await rufe(page, 'get_setting', { key: 'uebersicht_schaubild' }), wert);
    assert.deepEqual(await offen(), erwartet, wert);
  }
  // A fresh state reads the setting; only "auf" and "zu" decide.
  const gelesen = [];
  for (const wert of ['auf', 'zu', '', 'ja']) {
    await rufe(page, 'set_setting', { key: 'uebersicht_schaubild', value: wert });
    gelesen.push(await page.evaluate(async () => {
      const sb = window.sbModul.neuesSchaubild();
      await window.sbModul.ladeSchaubildEinstellung(sb);
      const auf = (botsDa) => window.sbModul.schaubildKarte(sb, { botsDa }).includes('data-offen="1"');
      return { offen: sb.offen, ohneBots: auf(false), mitBots: auf(true) };
    }));
  }
  assert.deepEqual(gelesen, [
    { offen: true, ohneBots: true, mitBots: true },
    { offen: false, ohneBots: false, mitBots: false },
    { offen: null, ohneBots: true, mitBots: false },
    { offen: null, ohneBots: true, mitBots: false },
  ]);
});

test('every text goes through the dictionary and is escaped; the handheld hint', async (t) => {
  const page = await buehne(t);
  const boese = '<img src=x onerror="window.boese=1">"';
  const ergebnis = await page.evaluate(async (b) => {
    const uebersetzung = await import('/js/uebersetzung.js');
    const de = await (await fetch('/i18n/de.json')).json();
    de.schaubild.titel = `T${b}`;
    de.schaubild.server = `S${b}`;
    de.schaubild.k.tg.t = `G${b}`;
    de.schaubild.k.tg.z = `U${b}`;
    de.schaubild.k.tg.w = `W${b}`;
    de.schaubild.k.tg.x = [`X${b}`];
    de.schaubild.f.server.t = `F${b}`;
    de.schaubild.f.server.offen = [`O${b}`];
    await uebersetzung.starteUebersetzung('de', { woerterbuecher: { de }, handheld: false });
    const sb = { ...window.sbModul.neuesSchaubild(), modus: 'sicher', tipp: 'tg' };
    const mitTipp = window.sbModul.schaubildKarte(sb, { botsDa: false });
    const mitFall = window.sbModul.schaubildKarte({ ...sb, fall: 'server' }, { botsDa: false });
    const handy = window.sbModul.schaubildKarte(window.sbModul.neuesSchaubild(), { handheld: true });
    const platz = document.createElement('div');
    document.body.append(platz);
    const lies = (html) => {
      platz.innerHTML = html;
      return {
        bilder: platz.querySelectorAll('img').length,
        texte: [...platz.querySelectorAll('.sb-klapp, .sb-rahmen-titel, [data-knoten="tg"] text, .sb-tipp strong, .sb-tipp p, .sb-tipp li, .sb-fall[data-fall="server"], .sb-antwort strong, .sb-antwort li')]
          .map((el) => el.textContent.trim()),
        label: platz.querySelector('svg')?.getAttribute('aria-label'),
        tgLabel: platz.querySelector('[data-knoten="tg"]')?.getAttribute('aria-label'),
        hinweis: platz.querySelector('.sb-hinweis').textContent,
      };
    };
    const aus = { mitTipp: lies(mitTipp), mitFall: lies(mitFall), handy: lies(handy) };
    platz.remove();
    return { ...aus, boese: window.boese ?? null };
  }, boese);
  const enthalten = (liste, teil) => liste.some((s) => s.includes(teil));
  assert.equal(ergebnis.boese, null);
  assert.deepEqual([ergebnis.mitTipp.bilder, ergebnis.mitFall.bilder, ergebnis.handy.bilder], [0, 0, 0]);
  for (const marke of ['T', 'S', 'G', 'U', 'W', 'X']) assert.ok(enthalten(ergebnis.mitTipp.texte, `${marke}${boese}`), marke);
  for (const marke of ['F', 'O']) assert.ok(enthalten(ergebnis.mitFall.texte, `${marke}${boese}`), marke);
  assert.equal(ergebnis.mitTipp.label, `T${boese}`);
  assert.equal(ergebnis.mitTipp.tgLabel, `G${boese}`);
  assert.equal(ergebnis.mitTipp.hinweis, SB.hinweis);
  assert.equal(ergebnis.handy.hinweis, SB.hinweis_handy);
});

test('the remover unbinds every handler and forgets the pointer explanation', async (t) => {
  const page = await buehne(t);
  await zeigeAuf(page, 'tg');
  assert.equal(await tipp(page).getAttribute('data-tipp'), 'tg');
  await page.evaluate(() => window.sbLoesen());
  assert.equal(await page.evaluate(() => window.sb.tipp), null);
  await fallKnopf(page, 'server').click();
  await knoten(page, 'hl').click();
  await zeigeAuf(page, 'tv');
  assert.deepEqual(await page.evaluate(() => ({ fall: window.sb.fall, fest: window.sb.fest, tipp: window.sb.tipp })), { fall: null, fest: false, tipp: null });
  assert.deepEqual((await bild(page)).faelle, []);
});
