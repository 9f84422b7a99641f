// Session key: "1" while the trader left the wizard for a step's place. The
// wizard sets and clears it; the navigation offers the way back while it is
// set. Below both, so neither imports the other.
export const ZURUECK = 'einrichtung_zurueck';
