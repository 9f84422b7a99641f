// Wheel, mouse, finger and pen on the chart's canvas, through Pointer
// Events: zoom and pan the time axis, stretch and shift the price axis, the
// crosshair, taps and the reset of the price scale. A drag follows the
// pointermove events it receives.
import {
  ZOOM_SCHRITT, STRECK_SCHRITT, klemme, zoomeUm, begrenzeStreckung, begrenzeVersatz, setzeSkalaZurueck,
} from './fenster.js';

export const ZIEH_SCHWELLE = 6;
export const DOPPEL_MS = 300;
const MIN_ABSTAND = 20;
const STRECK_JE_PX = 0.006;

// `chart`: { canvas, fenster, skala, geo() (plot geometry of the last frame
// or null), anzahlKerzen(), setzeKreuz(punkt|null), neu() (redraw) }.
// Answers the function that unwires it.
export function verdrahteEingabe(chart, { jetzt = () => performance.now() } = {}) {
  const { canvas, fenster, skala } = chart;
  const gedrueckt = new Map(); // pointerId → {x, y}
  let zug = null; // one pointer: where and what it started with
  let zange = null; // two pointers: what the second press found
  let letzterDruck = -Infinity; // the last finger or pen press that ended alone

  const punkt = (e) => {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const aufAchse = (p, geo) => p.x >= geo.pw;

  const rad = (e) => {
    const geo = chart.geo();
    if (!geo) return;
    e.preventDefault();
    const p = punkt(e);
    const zumNutzer = e.deltaY > 0;
    if (aufAchse(p, geo)) {
      skala.streckung = begrenzeStreckung(zumNutzer ? skala.streckung * STRECK_SCHRITT : skala.streckung / STRECK_SCHRITT);
    } else {
      const f = Math.min(1, Math.max(0, p.x / geo.pw));
      const anker = fenster.start + f * fenster.anzahl;
      zoomeUm(fenster, chart.anzahlKerzen(), anker, f, zumNutzer ? fenster.anzahl * ZOOM_SCHRITT : fenster.anzahl / ZOOM_SCHRITT);
    }
    chart.neu();
  };

  const zangeBeginnen = () => {
    const [a, b] = [...gedrueckt.values()];
    zange = {
      dx: Math.max(MIN_ABSTAND, Math.abs(a.x - b.x)),
      dy: Math.max(MIN_ABSTAND, Math.abs(a.y - b.y)),
      mitte: (a.x + b.x) / 2,
      anzahl: fenster.anzahl,
      start: fenster.start,
      streckung: skala.streckung,
    };
    zug = null;
  };

  const runter = (e) => {
    const geo = chart.geo();
    if (!geo) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    const p = punkt(e);
    if (e.pointerType !== 'mouse') {
      // Two presses one after the other (not two fingers at once) reset the price.
      // A clock that went back (a replaced one) makes no quick second press.
      const t = jetzt();
      const seit = t - letzterDruck;
      if (gedrueckt.size === 0 && seit >= 0 && seit <= DOPPEL_MS) {
        setzeSkalaZurueck(skala);
        letzterDruck = -Infinity;
        chart.neu();
      } else if (gedrueckt.size === 0) {
        letzterDruck = t;
      }
    }
    gedrueckt.set(e.pointerId, p);
    try { canvas.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
    if (gedrueckt.size === 2) {
      zangeBeginnen();
      return;
    }
    if (gedrueckt.size > 2) return;
    zug = {
      id: e.pointerId, x: p.x, y: p.y, achse: aufAchse(p, geo), gezogen: false, art: e.pointerType,
      start: fenster.start, versatz: skala.versatz, streckung: skala.streckung,
    };
  };

  const bewegt = (e) => {
    const p = punkt(e);
    if (gedrueckt.has(e.pointerId)) gedrueckt.set(e.pointerId, p);
    if (e.pointerType === 'mouse') chart.setzeKreuz(p);
    const geo = chart.geo();
    if (zange && gedrueckt.size >= 2 && geo) {
      const [a, b] = [...gedrueckt.values()];
      if (zange.dx >= zange.dy) {
        const f = Math.min(1, Math.max(0, zange.mitte / geo.pw));
        const anker = zange.start + f * zange.anzahl;
        zoomeUm(fenster, chart.anzahlKerzen(), anker, f, (zange.anzahl * zange.dx) / Math.max(1, Math.abs(a.x - b.x)));
      } else {
        skala.streckung = begrenzeStreckung((zange.streckung * zange.dy) / Math.max(1, Math.abs(a.y - b.y)));
      }
      chart.neu();
      return;
    }
    if (zug && zug.id === e.pointerId && geo) {
      const dx = p.x - zug.x;
      const dy = p.y - zug.y;
      if (Math.abs(dx) + Math.abs(dy) > ZIEH_SCHWELLE) zug.gezogen = true;
      if (zug.achse) {
        skala.streckung = begrenzeStreckung(zug.streckung * Math.exp(dy * STRECK_JE_PX));
      } else {
        fenster.start = zug.start - (dx / geo.pw) * fenster.anzahl;
        klemme(fenster, chart.anzahlKerzen());
        skala.versatz = begrenzeVersatz(zug.versatz + dy / geo.ph);
      }
      chart.neu();
      return;
    }
    if (e.pointerType === 'mouse') chart.neu();
  };

  const hoch = (e) => {
    const war = zug;
    gedrueckt.delete(e.pointerId);
    if (gedrueckt.size < 2) zange = null;
    if (war && war.id === e.pointerId) {
      zug = null;
      if (!war.gezogen && war.art !== 'mouse') {
        chart.setzeKreuz(punkt(e));
        chart.neu();
      }
    }
  };

  const verlassen = (e) => {
    if (e.pointerType !== 'mouse') return;
    chart.setzeKreuz(null);
    chart.neu();
  };

  const doppel = () => {
    setzeSkalaZurueck(skala);
    chart.neu();
  };

  // Releasing the mouse button anywhere ends a drag.
  const losgelassen = (e) => {
    if (zug && (e.pointerType === 'mouse' || e.type === 'mouseup')) {
      gedrueckt.delete(zug.id);
      zug = null;
    }
  };

  canvas.addEventListener('wheel', rad, { passive: false });
  canvas.addEventListener('pointerdown', runter);
  canvas.addEventListener('pointermove', bewegt);
  canvas.addEventListener('pointerup', hoch);
  canvas.addEventListener('pointercancel', hoch);
  canvas.addEventListener('pointerleave', verlassen);
  canvas.addEventListener('dblclick', doppel);
  return {
    losgelassen,
    loesen() {
      canvas.removeEventListener('wheel', rad);
      canvas.removeEventListener('pointerdown', runter);
      canvas.removeEventListener('pointermove', bewegt);
      canvas.removeEventListener('pointerup', hoch);
      canvas.removeEventListener('pointercancel', hoch);
      canvas.removeEventListener('pointerleave', verlassen);
      canvas.removeEventListener('dblclick', doppel);
    },
  };
}
