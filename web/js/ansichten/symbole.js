// Line icons of the views (24 × 24 view box, drawn with strokes).
const svg = (inhalt) => `<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">${inhalt}</svg>`;

export const SYMBOLE = Object.freeze({
  strategy: svg('<path d="M4 5h16v11H9l-5 4z"/><path d="M9 10h.01M12 10h.01M15 10h.01"/>'),
  uebersicht: svg('<rect x="3" y="3" width="7" height="8" rx="1.5"/><rect x="14" y="3" width="7" height="5" rx="1.5"/><rect x="14" y="12" width="7" height="9" rx="1.5"/><rect x="3" y="15" width="7" height="6" rx="1.5"/>'),
  setup: svg('<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/><circle cx="12" cy="12" r="6.5"/>'),
  optuna: svg('<circle cx="10.5" cy="10.5" r="6.5"/><path d="M20 20l-4.8-4.8M7.5 10.5h6M10.5 7.5v6"/>'),
  chart: svg('<path d="M7 4v3M7 15v5M17 3v4M17 13v4"/><rect x="5" y="7" width="4" height="8" rx="1"/><rect x="15" y="7" width="4" height="6" rx="1"/>'),
  bots: svg('<rect x="4" y="8" width="16" height="11" rx="3"/><path d="M12 8V4M9 13h.01M15 13h.01M9 16.5h6"/><circle cx="12" cy="3.5" r="1"/>'),
  bot: svg('<rect x="3" y="4" width="18" height="13" rx="2"/><path d="M6 12h3l2-4 2 6 2-3h3M9 21h6M12 17v4"/>'),
  briefing: svg('<path d="M2 18h20M5 21h14"/><path d="M7 18a5 5 0 0 1 10 0"/><path d="M12 9v2M5.6 12.6l1.4 1.4M18.4 12.6L17 14M12 2v4M10 4l2-2 2 2"/>'),
  mehr: svg('<circle cx="5" cy="12" r="1.4"/><circle cx="12" cy="12" r="1.4"/><circle cx="19" cy="12" r="1.4"/>'),
  history: svg('<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>'),
  controlpanel: svg('<path d="M6 3h9l4 4v14H6z"/><path d="M14 3v5h5M9 12h7M9 15.5h7M9 19h4"/>'),
  einrichtung: svg('<path d="M9 6h11M9 12h11M9 18h11"/><path d="M3.5 6l1.5 1.5L7.5 5M3.5 12l1.5 1.5L7.5 11"/><circle cx="5" cy="18" r="1.5"/>'),
});

export const CHEVRON = svg('<path d="M15 6l-6 6 6 6"/>');
