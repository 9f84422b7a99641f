import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installZeile, SCHLUESSEL_FORM } from '../../web/js/ansichten/bots/installzeile.js';
import { schlageAdresseVor } from '../../web/js/ansichten/bots/adressvorschlag.js';

const B64 = 'AAAAC3NzaC1lZDI1NTE5AAAAIB3bI9pRj0p6UVWp2u0J6w5b2mX9VQ0g1n8b0Hq7N2cK';
const zeile = (k) => `mkdir -p ~/.ssh && echo "${k}" >> ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys`;

test('the install line is built only from a well-formed key line', () => {
  const gut = [
    `ssh-ed25519 ${B64} korvex-core`,
    `ssh-ed25519 ${B64}`,
    `ssh-rsa ${B64}== trader@laptop.home`,
    `ecdsa-sha2-nistp256 ${B64}= a+b_c-d.e@f`,
    `ecdsa-sha2-nistp384 ${B64}`,
    `ecdsa-sha2-nistp521 ${B64} x`,
  ];
  for (const k of gut) assert.equal(installZeile(k), zeile(k), k);
  const schlecht = [
    '', null, undefined, 'ssh-', 'ssh-ed25519', `ssh-ed25519  ${B64}`, ` ssh-ed25519 ${B64}`,
    `ssh-dss ${B64}`, `ecdsa-sha2-nistp999 ${B64}`, `sk-ssh-ed25519@openssh.com ${B64}`,
    `ssh-ed25519 ${B64}=x`, `ssh-ed25519 ${B64} zwei worte`,
    `ssh-ed25519 ${B64} x"; rm -rf ~; echo "`, `ssh-ed25519 ${B64} $(id)`, `ssh-ed25519 ${B64} \`id\``,
    `ssh-ed25519 ${B64} a;b`, `ssh-ed25519 ${B64} a|b`, `ssh-ed25519 ${B64} a&b`, `ssh-ed25519 ${B64} a>b`,
    `ssh-ed25519 ${B64}\n`, `ssh-ed25519 ${B64}\nssh-ed25519 ${B64}`, `ssh-ed25519 ${B64} ü`,
  ];
  for (const k of schlecht) assert.equal(installZeile(k), null, JSON.stringify(k));
  assert.equal(SCHLUESSEL_FORM.flags, '', 'no flag lets $ match before a line break');
});

test('the address suggestion: the bots’ one prefix, else the server host over https', () => {
  const bot = (base_url) => ({ id: 1, name: 'B', base_url, active: true });
  const faelle = [
    ['no bots, plain host', [], '203.0.113.10', { adresse: 'https://203.0.113.10', quelle: 'server' }],
    ['no bots, name', [], 'bots.example.org', { adresse: 'https://bots.example.org', quelle: 'server' }],
    ['no bots, IPv6 host', [], '2001:db8::1', { adresse: '', quelle: null }],
    ['no bots, no host', [], '', { adresse: '', quelle: null }],
    ['no bots, host unknown', null, undefined, { adresse: '', quelle: null }],
    ['one bot', [bot('https://1.2.3.4/alpha')], '9.9.9.9', { adresse: 'https://1.2.3.4', quelle: 'bots' }],
    ['shared prefix, blanks and case', [bot(' HTTPS://h.example/a '), bot('HTTPS://h.example/b/c')], '', { adresse: 'HTTPS://h.example', quelle: 'bots' }],
    ['http kept', [bot('http://1.2.3.4:8443/x')], '', { adresse: 'http://1.2.3.4:8443', quelle: 'bots' }],
    ['two prefixes', [bot('https://a.example/x'), bot('https://b.example/y')], '1.2.3.4', { adresse: '', quelle: null }],
    ['a bot without scheme', [bot('a.example/x'), bot('https://a.example/y')], '1.2.3.4', { adresse: '', quelle: null }],
    ['only bots without scheme', [bot('ftp://a.example/x')], '1.2.3.4', { adresse: '', quelle: null }],
  ];
  for (const [name, bots, host, erwartet] of faelle) assert.deepEqual(schlageAdresseVor(bots, host), erwartet, name);
});
