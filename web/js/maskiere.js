// HTML escaping for every value a view puts into markup.
const ENTITAETEN = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function maskiere(wert) {
  return String(wert ?? '').replace(/[&<>"]/g, (z) => ENTITAETEN[z]);
}

export { maskiere as maskiereHtml };
