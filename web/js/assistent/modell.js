// The model badge of the chat view.
const FAMILIEN = Object.freeze(['opus', 'sonnet', 'haiku', 'fable']);

const gross = (wort) => wort.charAt(0).toUpperCase() + wort.slice(1);

// "claude-sonnet-5-5" → "Claude Sonnet 5.5", an alias → "Claude Haiku";
// anything else unchanged.
export function modellAbzeichen(model) {
  const text = String(model ?? '').trim().toLowerCase();
  if (FAMILIEN.includes(text)) return `Claude ${gross(text)}`;
  const teile = text.replace(/-\d{8}$/, '').split('-');
  if (teile[0] === 'claude' && teile.length > 1 && teile[1]) {
    const rest = teile.slice(2);
    return `Claude ${gross(teile[1])}${rest.length ? ` ${rest.join('.')}` : ''}`;
  }
  return String(model ?? '');
}
