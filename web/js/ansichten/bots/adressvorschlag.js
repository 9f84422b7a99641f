// The address the bots' address card proposes while none is stored: the one
// scheme-and-host prefix all registered bots share, else, without any bots,
// the server card's host over https.
const PRAEFIX = /^https?:\/\/[^/]*/i;

function praefix(bot) {
  return String(bot?.base_url ?? '').trim().match(PRAEFIX)?.[0] ?? '';
}

// `bots`: the registered bot rows (active or not); `host`: the server card's
// host. Answers {adresse, quelle} with quelle "bots", "server" or null.
export function schlageAdresseVor(bots, host) {
  const liste = Array.isArray(bots) ? bots : [];
  if (liste.length > 0) {
    const praefixe = new Set(liste.map(praefix));
    const [einziger] = praefixe;
    if (praefixe.size === 1 && einziger) return { adresse: einziger, quelle: 'bots' };
    return { adresse: '', quelle: null };
  }
  const server = String(host ?? '');
  // An IPv6 host would need brackets in an address; it gets no suggestion.
  if (server !== '' && !server.includes(':')) return { adresse: `https://${server}`, quelle: 'server' };
  return { adresse: '', quelle: null };
}
