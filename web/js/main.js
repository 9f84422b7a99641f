// Entry of the page script.
import { ersetzeConfirm } from './rueckfrage.js';
import { setzeGeraeteKlassen } from './geraet.js';
import { beobachteBildschirmschutz } from './bildschirmschutz.js';
import { installiereZurueck } from './navigation.js';
import { starteSeite } from './start.js';
import { wacheUeberVerbindung } from './verbindungsbanner.js';

// Confirmations go to the native dialog before anything else can ask one.
ersetzeConfirm();
setzeGeraeteKlassen();
installiereZurueck();
beobachteBildschirmschutz();
wacheUeberVerbindung();
starteSeite().catch((fehler) => console.error('[korvex-core] start:', fehler));
