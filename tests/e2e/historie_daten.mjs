// Seeds the trade tables, accounts and bots of a running program's database
// with the sqlite3 command-line shell, the way the import stores them.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';

const ausfuehren = promisify(execFile);
const text = (wert) => `'${String(wert).replace(/'/g, "''")}'`;

export async function sql(datenOrdner, befehle) {
  await ausfuehren('sqlite3', ['-cmd', '.timeout 10000', path.join(datenOrdner, 'korvex-core.db'), befehle], { maxBuffer: 1 << 26 });
}

export const fill = (felder) => ({
  konto: 'k1', adresse: '0xa', zeit: 0, coin: 'BTC', seite: 'B', richtung: 'Open Long', preis: '100', menge: '1',
  gebuehr: '0', gebuehr_waehrung: 'USDC', gewinn: '0', start: '', hash: '0xh', oid: 1, ...felder,
});

let letzteTid = 0;

// konten: [[id, name]]; bots: [[name, konto]]; fills and funding as the tables hold them.
export async function seede(datenOrdner, { konten = [], bots = [], fills = [], funding = [] }) {
  const teile = ['BEGIN;'];
  for (const [id, name] of konten) teile.push(`INSERT OR REPLACE INTO hl_accounts (id, name) VALUES (${text(id)}, ${text(name)});`);
  for (const [name, konto] of bots) {
    teile.push(`INSERT INTO bot_instances (name, base_url, account_id) VALUES (${text(name)}, ${text(`http://127.0.0.1:9/${name}`)}, ${text(konto)});`);
  }
  for (const f of fills) {
    letzteTid += 1;
    teile.push(`INSERT INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) VALUES (${[
      f.konto, f.adresse].map(text).join(', ')}, ${f.zeit}, ${[f.coin, f.seite, f.richtung, f.preis, f.menge, f.gebuehr, f.gebuehr_waehrung, f.gewinn, f.start, f.hash].map(text).join(', ')}, ${f.oid}, ${f.tid ?? letzteTid}, '{}');`);
  }
  for (const z of funding) {
    teile.push(`INSERT INTO bot_finanzierung (konto, adresse, zeit, coin, betrag, position, rate, hash, roh) VALUES (${text(z.konto ?? 'k1')}, '0xa', ${z.zeit}, ${text(z.coin ?? 'BTC')}, ${text(z.betrag)}, '0', '0', ${text(z.hash ?? `f${z.zeit}`)}, '{}');`);
  }
  teile.push('COMMIT;');
  await sql(datenOrdner, teile.join('\n'));
}

// n fills with order id 0 (each its own row), one a minute from `ab`.
export async function vieleFills(datenOrdner, n, ab) {
  await sql(datenOrdner, `WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < ${n})
    INSERT INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh)
    SELECT 'k1', '0xa', ${ab} + n * 60000, 'ETH', CASE n % 2 WHEN 0 THEN 'B' ELSE 'A' END, CASE n % 2 WHEN 0 THEN 'Open Long' ELSE 'Close Long' END,
      '2000.5', '0.01', '0.002', 'USDC', CASE n % 2 WHEN 0 THEN '0' ELSE '0.3' END, '', 'h' || n, 0, 1000000 + n, '{}' FROM i;`);
}
