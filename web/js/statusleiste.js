// The status bar: Korvex·Signal, Claude, VPS, database and the version, fed
// by the `connection-status` event.
import { uebersetze } from './uebersetzung.js';
import { setzeAppStand } from './haken.js';

const ZUSTAENDE = ['ok', 'warn', 'error', 'off'];

const stand = {
  claude: false,
  vps: 'off',
  db: 'off',
  zirpel: 'off',
  zirpel_detail: null,
  vps_detail: null,
  version: '0.1.0',
};

export function statusStand() {
  return { ...stand };
}

// Drawn with the next redraw of the bar.
export function setzeVersion(version) {
  stand.version = version || '0.1.0';
}

export function setzeClaude(verbunden) {
  stand.claude = verbunden === true;
  zeichneStatusleiste();
}

const zustand = (wert) => (ZUSTAENDE.includes(wert) ? wert : 'off');

function zustandsText(wert, detail) {
  if (detail && wert !== 'off') return detail;
  return uebersetze(`status.state_${wert}`);
}

function setzeEintrag(id, datenZustand, text, tooltip) {
  const el = document.getElementById(id);
  if (!el) return null;
  el.dataset.state = datenZustand;
  const textEl = el.querySelector('.status-text');
  if (textEl) textEl.textContent = text;
  el.title = tooltip;
  el.setAttribute('aria-label', `${text}. ${tooltip}`);
  return el;
}

export function zeichneStatusleiste() {
  const platz = {
    getrennt: uebersetze('status.disconnected'),
    teilweise: uebersetze('status.state_warn'),
    fehler: uebersetze('status.state_error'),
    aus: uebersetze('status.state_off'),
  };
  const zirpel = zustand(stand.zirpel);
  setzeEintrag(
    'item-zirpel',
    zirpel,
    `${uebersetze('status.zirpel')}: ${zustandsText(zirpel, stand.zirpel_detail)}`,
    uebersetze('status.tip_zirpel', platz),
  );
  const claude = setzeEintrag(
    'item-claude',
    stand.claude ? 'ok' : 'off',
    `${uebersetze('status.claude')}: ${uebersetze(stand.claude ? 'status.connected' : 'status.disconnected')}`,
    uebersetze('status.tip_claude', { ...platz, ort: `${uebersetze('nav.setup')} → ${uebersetze('setup.step2_title')}` }),
  );
  claude?.querySelector('.status-dot')?.setAttribute('data-connected', String(stand.claude));
  const vps = zustand(stand.vps);
  setzeEintrag(
    'item-vps',
    vps,
    `${uebersetze('status.vps')}: ${zustandsText(vps, stand.vps_detail)}`,
    uebersetze('status.tip_vps', { ...platz, tab: uebersetze('nav.bots') }),
  );
  const db = zustand(stand.db);
  setzeEintrag('item-db', db, `${uebersetze('status.db')}: ${zustandsText(db, null)}`, uebersetze('status.tip_db', platz));
  const version = document.getElementById('status-version');
  if (version) version.textContent = uebersetze('status.version', { version: stand.version });
}

const vorhanden = (payload, feld) => Object.prototype.hasOwnProperty.call(payload, feld) && payload[feld] !== undefined;

// One `connection-status` payload: vps_detail is cleared when absent,
// zirpel_detail and the states keep their value.
export function aktualisiereStatus(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  stand.claude = Boolean(p.claude);
  for (const feld of ['vps', 'db', 'zirpel']) if (vorhanden(p, feld)) stand[feld] = p[feld];
  if (vorhanden(p, 'zirpel_detail')) stand.zirpel_detail = p.zirpel_detail;
  stand.vps_detail = vorhanden(p, 'vps_detail') ? p.vps_detail : null;
  zeichneStatusleiste();
  setzeAppStand({ zirpel: stand.zirpel, zirpelDetail: stand.zirpel_detail });
}
