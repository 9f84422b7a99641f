// Keeps the reader's place in lists that a view re-renders while they are
// scrolled: lists carry data-liste, their items data-key.

// For every list scrolled away from the top: the first item still (partly)
// visible, its distance from the list's top, and the raw offset.
export function merkeListenStand(container) {
  const stand = {};
  for (const liste of container.querySelectorAll('[data-liste]')) {
    if (liste.scrollTop <= 0) continue;
    const oben = liste.getBoundingClientRect().top;
    const erstes = [...liste.querySelectorAll('[data-key]')].find((el) => el.getBoundingClientRect().bottom > oben);
    stand[liste.dataset.liste] = {
      key: erstes ? erstes.dataset.key : null,
      abstand: erstes ? erstes.getBoundingClientRect().top - oben : 0,
      offset: liste.scrollTop,
    };
  }
  return stand;
}

export function stelleListenStandHer(container, stand) {
  if (!stand) return;
  for (const liste of container.querySelectorAll('[data-liste]')) {
    const gemerkt = stand[liste.dataset.liste];
    if (!gemerkt) continue;
    const item =
      gemerkt.key === null
        ? null
        : [...liste.querySelectorAll('[data-key]')].find((el) => el.dataset.key === gemerkt.key);
    if (item) {
      const jetzt = item.getBoundingClientRect().top - liste.getBoundingClientRect().top;
      liste.scrollTop += jetzt - gemerkt.abstand;
    } else {
      liste.scrollTop = gemerkt.offset;
    }
  }
}
