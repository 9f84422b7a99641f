// Writes rows into the running program's activity log with the sqlite3
// command-line shell, as an older or busier database would hold them.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';

const sqlite3 = promisify(execFile);
const text = (wert) => `'${String(wert).replace(/'/g, "''")}'`;

// zeilen: [{category, message, created_at?}] in the order they happened.
export async function schreibeLog(datenOrdner, zeilen) {
  const werte = zeilen
    .map((z) => `(${z.created_at ? text(z.created_at) : "datetime('now')"}, ${text(z.category)}, ${text(z.message)})`)
    .join(',\n');
  const sql = `BEGIN; INSERT INTO activity_log (created_at, category, message) VALUES ${werte}; COMMIT;`;
  await sqlite3('sqlite3', ['-cmd', '.timeout 10000', path.join(datenOrdner, 'korvex-core.db'), sql]);
}

export async function fuelleLog(datenOrdner, anzahl, start = 1) {
  const zeilen = Array.from({ length: anzahl }, (_, i) => ({
    category: 'bot',
    message: `t:${JSON.stringify({ k: 'bot_added', p: { name: `Bot ${start + i}` } })}`,
  }));
  await schreibeLog(datenOrdner, zeilen);
}

export async function leereLog(datenOrdner) {
  await sqlite3('sqlite3', ['-cmd', '.timeout 10000', path.join(datenOrdner, 'korvex-core.db'), 'DELETE FROM activity_log;']);
}
