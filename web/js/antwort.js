// The assistant's answers as HTML: fenced code blocks, paragraphs, inline
// code and bold text. Everything else is escaped, code and its language
// included: an answer is outside input in a page that can call every command.
import { maskiere } from './maskiere.js';

function inline(text) {
  return text
    .split('`')
    .map((stueck, i) => {
      if (i % 2 === 1) return `<code>${maskiere(stueck)}</code>`;
      return maskiere(stueck)
        .replace(/\*\*([\s\S]+?)\*\*/g, '<strong>$1</strong>')
        .replace(/\n/g, '<br>');
    })
    .join('');
}

function codeBlock(stueck) {
  const umbruch = stueck.indexOf('\n');
  const sprache = (umbruch < 0 ? stueck : stueck.slice(0, umbruch)).trim();
  const code = umbruch < 0 ? '' : stueck.slice(umbruch + 1).replace(/\n$/, '');
  return `<pre class="code-block" data-language="${maskiere(sprache)}"><code>${maskiere(code)}</code></pre>`;
}

export function antwortHtml(text) {
  return String(text ?? '')
    .replace(/\r\n?/g, '\n')
    .split('```')
    .map((stueck, i) => {
      if (i % 2 === 1) return codeBlock(stueck);
      return stueck
        .split(/\n{2,}/)
        .map((absatz) => absatz.replace(/^\n+|\n+$/g, ''))
        .filter((absatz) => absatz.trim() !== '')
        .map((absatz) => `<p>${inline(absatz)}</p>`)
        .join('');
    })
    .join('');
}
