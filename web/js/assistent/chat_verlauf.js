// The conversation as markup: role, thumbnails and a body in a small
// Markdown subset (code blocks, paragraphs, inline code, bold, line breaks),
// every piece of it escaped.
import { maskiere } from '../maskiere.js';
import { antwortHtml } from '../antwort.js';
import { uebersetze } from '../uebersetzung.js';
import { chat } from './chat_speicher.js';

function zug({ role, text, bilder }, extraKlasse = '') {
  const nutzer = role === 'user';
  const rolle = nutzer ? uebersetze('strategy.you') : 'Claude';
  const bildHtml = bilder?.length
    ? `<div class="chat-bilder">${bilder.map((b) => `<img src="${maskiere(b)}" alt="">`).join('')}</div>`
    : '';
  return `<article class="chat-turn ${nutzer ? 'chat-user' : 'chat-assistant'}${extraKlasse}">`
    + `<div class="chat-role">${maskiere(rolle)}</div>${bildHtml}<div class="chat-body">${antwortHtml(text)}</div></article>`;
}

export function chatVerlauf(leerText) {
  if (!chat.messages.length && !chat.busy) return `<p class="hint">${maskiere(leerText)}</p>`;
  let html = chat.messages.map((z) => zug(z)).join('');
  if (chat.busy) {
    html += `<article class="chat-turn chat-assistant chat-denkt"><div class="chat-role">Claude</div>`
      + `<div class="chat-body"><p>${maskiere(uebersetze('claude_leiste.denkt'))}</p></div></article>`;
  }
  return html;
}

// How many turns the log shows (the thinking turn counts).
export function gezeigteZuege() {
  return chat.messages.length + (chat.busy ? 1 : 0);
}

// After a drawing: when the number of turns changed, the last question
// stands 8 px below the top of the log (the end, without a question);
// otherwise the log keeps the position it had (`vorher`).
export function scrolleVerlauf(log, gezeigtVorher, vorher = log.scrollTop) {
  const jetzt = gezeigteZuege();
  if (jetzt === gezeigtVorher) {
    log.scrollTop = vorher;
    return jetzt;
  }
  const fragen = log.querySelectorAll('.chat-user');
  const letzte = fragen[fragen.length - 1];
  if (!letzte) log.scrollTop = log.scrollHeight;
  else {
    const abstand = letzte.getBoundingClientRect().top - log.getBoundingClientRect().top + log.scrollTop;
    log.scrollTop = Math.max(0, abstand - 8);
  }
  return jetzt;
}
