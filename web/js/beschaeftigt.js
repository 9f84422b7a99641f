// A button's busy state while its action runs.
export function setzeBeschaeftigt(element, an) {
  if (!element) return;
  const abschaltbar = 'disabled' in element;
  if (an) {
    element.setAttribute('data-loading', '');
    if (abschaltbar) element.disabled = true;
  } else {
    element.removeAttribute('data-loading');
    if (abschaltbar) element.disabled = false;
  }
}

export { setzeBeschaeftigt as markiereLaden };
