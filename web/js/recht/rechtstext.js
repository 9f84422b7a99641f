// The legal texts' small Markdown: headings, rules, quotations, lists and
// paragraphs, with bold and italic inline. Everything is escaped first.
import { maskiere } from '../maskiere.js';

function inline(text) {
  return maskiere(text)
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>');
}

export function rechtstextHtml(text) {
  const aus = [];
  let block = null; // {art: 'p' | 'zitat' | 'liste', teile: [...]}

  const schliesse = () => {
    if (!block) return;
    if (block.art === 'p') aus.push(`<p>${inline(block.teile.join(' '))}</p>`);
    else if (block.art === 'zitat') aus.push(`<blockquote><p>${inline(block.teile.join(' '))}</p></blockquote>`);
    else aus.push(`<ul>${block.teile.map((t) => `<li>${inline(t)}</li>`).join('')}</ul>`);
    block = null;
  };
  const oeffne = (art) => {
    if (block?.art !== art) {
      schliesse();
      block = { art, teile: [] };
    }
    return block;
  };

  for (const roh of String(text ?? '').replace(/\r/g, '').split('\n')) {
    const zeile = roh.replace(/\s+$/, '');
    if (zeile.trim() === '') {
      schliesse();
      continue;
    }
    const kopf = /^(#{1,3})\s+(.*)$/.exec(zeile);
    if (kopf) {
      schliesse();
      const ebene = kopf[1].length + 1;
      aus.push(`<h${ebene}>${inline(kopf[2])}</h${ebene}>`);
      continue;
    }
    if (/^-{3,}$/.test(zeile.trim())) {
      schliesse();
      aus.push('<hr>');
      continue;
    }
    if (zeile.startsWith('>')) {
      oeffne('zitat').teile.push(zeile.slice(1).replace(/^ /, ''));
      continue;
    }
    if (zeile.startsWith('- ')) {
      oeffne('liste').teile.push(zeile.slice(2).trim());
      continue;
    }
    if (/^\s/.test(zeile) && block?.art === 'liste') {
      const teile = block.teile;
      teile[teile.length - 1] = `${teile[teile.length - 1]} ${zeile.trim()}`;
      continue;
    }
    oeffne('p').teile.push(zeile.trim());
  }
  schliesse();
  return aus.join('\n');
}
