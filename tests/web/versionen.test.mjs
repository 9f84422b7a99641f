// The release notes' version comparison: three parts, unreadable ones as 0.
import test from 'node:test';
import assert from 'node:assert/strict';
import { istAelter } from '../../web/js/aktualisierung/versionen.js';

test('istAelter compares the first three parts only', () => {
  const faelle = [
    ['0.4.18.9', '0.4.19', true],
    ['0.4.19.5', '0.4.19', false],
    ['0.4.19', '0.4.19', false],
    ['0.4.16', '0.4.19', true],
    ['0.4.20', '0.4.19', false],
    ['0.4', '0.4.19', true],
    ['0.4.19', '0.4', false],
    ['0.3.99', '0.4.0', true],
    ['1.0.0', '0.4.19', false],
    ['', '0.4.19', true],
    ['x.y.z', '0.0.1', true],
    ['0.4.x', '0.4.0', false],
    ['0.4.10', '0.4.9', false],
    ['0.4.9', '0.4.10', true],
  ];
  for (const [a, b, aelter] of faelle) assert.equal(istAelter(a, b), aelter, `${a} gegen ${b}`);
});
