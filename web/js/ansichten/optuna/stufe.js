// The stage text of a run's progress, first match wins.
import { uebersetze, maskiere } from '../../seite.js';

const REGELN = [
  [/^Startwert\s+(\d+)\s+von\s+(\d+)\s*\(Seed\s+(\d+)\)/, (m) => ['optuna.stage_seed', { n: m[1], von: m[2], seed: m[3] }]],
  [/^(.+) mit ADX$/, (m) => ['optuna.stage_adx_with', { name: maskiere(m[1]) }]],
  [/^(.+) ohne ADX$/, (m) => ['optuna.stage_adx_without', { name: maskiere(m[1]) }]],
  [/^start$/, () => ['optuna.stage_start', {}]],
  [/^fertig$/, () => ['optuna.stage_done', {}]],
  [/^wartet:(\d+)$/, (m) => (Number(m[1]) > 0 ? ['optuna.stage_wartet', { n: m[1] }] : ['optuna.stage_wartet_gleich', {}])],
  [/^kerzen$/, () => ['optuna.stage_kerzen', {}]],
];

// Markup: the dictionary text filled with escaped parts (the lookup fills
// placeholders as they come), or the stage itself escaped.
export function stufenHtml(stage) {
  const text = String(stage ?? '');
  for (const [muster, fall] of REGELN) {
    const m = muster.exec(text);
    if (m) {
      const [schluessel, teile] = fall(m);
      return uebersetze(schluessel, teile);
    }
  }
  return maskiere(text);
}
