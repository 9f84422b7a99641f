// The terms of use. The English text is authoritative and enters the
// fingerprint; the German one is a reading version. Stored with CR LF.

const en = `# Korvex·Core — Terms of Use

*Last updated: 1 March 2025*

These Terms of Use ("Terms") govern your use of Korvex·Core, a desktop application for running and supervising automated trading bots on a server of your own. Please read them carefully. By ticking the consent box and starting the application you agree to these Terms.

## 1. Eligibility

You may use Korvex·Core only if you are at least 18 years old, have full legal capacity and are permitted to trade the instruments you trade under the law that applies to you. You may not use the software if you are subject to sanctions or if trading derivatives or digital assets is prohibited where you live.

## 2. What Korvex·Core is

Korvex·Core is self-hosted software. It runs on your computer, prepares a server that you rent and control, installs bots there and lets you configure, start, stop and watch them. It can import your trades into a local database, produce reports, show market data and forward your questions to an AI service you connect.

## 3. What Korvex·Core is not

- It is **not** a broker, exchange, custodian, bank or investment adviser.
- It does not hold, receive or move your funds; your assets stay in the accounts you keep with the trading venues you choose.
- It gives no investment, tax or legal advice. Analyses, scans, briefings and AI answers are information, not recommendations.
- It does not guarantee any result, profit or performance.

## 4. Your account with third parties

To trade, you open and keep accounts with trading venues, data providers, server hosts, messaging services and AI providers yourself. Your relationship with each of them is governed solely by their own terms. You are responsible for meeting their requirements, including identity checks and usage limits.

## 5. Grant of use

Subject to these Terms, the operator grants you a personal, non-exclusive, non-transferable and revocable right to install and use Korvex·Core on computers you own or control, for your own trading. You may install it on more than one of your own devices.

## 6. Restrictions

You may not:

- sell, rent, sublicense or otherwise provide the software to third parties as a service;
- remove notices of origin or copyright;
- use the software to manipulate markets, to trade on behalf of others without the required licences, or for any other unlawful purpose;
- attack, overload or probe services that the software connects to beyond their documented use.

## 7. Your responsibilities

You alone decide which bots run, with which settings, on which markets and with how much capital. You are responsible for:

- checking every configuration before you start a bot;
- keeping your computer, your server and your credentials secure;
- watching your positions and intervening when necessary;
- meeting your tax and reporting duties.

## 8. Credentials and security

Korvex·Core keeps secrets such as API keys and passwords in the credential store of your operating system and never sends them to the operator. Use API keys with the narrowest permissions that work, never enable withdrawals for keys used by bots, and change any key you believe has been exposed. Loss caused by credentials that you disclose or store insecurely is your responsibility.

## 9. Your server

The server on which your bots run is rented and controlled by you. Korvex·Core installs software on it at your request and over your own SSH access. You are responsible for the server's contract, costs, availability, updates and lawful use, and for any data that the server holds.

## 10. Services of third parties

The software connects to services that the operator does not control, for example trading venues, market-data sources, AI services and messaging services. The operator is not responsible for their availability, accuracy, fees, changes or failures, nor for orders that a venue executes differently from what a bot intended.

## 11. Signals and analyses

Signals, scans, optimisation results, charts and briefings are produced by automated procedures from historical and current data. Past results do not predict future results. Optimised parameters may fit the past and fail in the future.

## 12. Risk disclosure

> Trading leveraged products and digital assets carries a high level of risk and may not be suitable for you. You can lose all of the capital you commit, and with leverage losses can arise very quickly.

Automated trading adds risks of its own: software errors, network outages, delayed or missing signals, exchange outages, price gaps and liquidation. Only trade with money whose loss you can bear, and never leave bots unsupervised for long periods.

## 13. AI features

Answers of the AI assistant are generated automatically and may be incomplete, outdated or wrong. Do not base trading decisions on them alone. What you send to the assistant is transmitted to the AI service you connected and is subject to its terms.

## 14. Updates

The operator may provide updates that fix errors, close security gaps or change features. Updates are installed only after you agree in the application. Older versions may stop working with services that have changed.

## 15. Privacy

How personal data is handled is described in the Privacy Policy, which forms part of these Terms. In short: your data stays on your devices and on your own server.

## 16. Disclaimer of warranties

Korvex·Core is provided **"as is"** and **"as available"**. To the extent permitted by law, the operator gives no warranty that the software is free of errors, uninterrupted, suitable for a particular purpose or compatible with every system or service.

## 17. Limitation of liability

To the extent permitted by law, the operator is not liable for trading losses, lost profits, lost data, or indirect or consequential damage arising from the use of or the inability to use the software. Nothing in these Terms limits liability for intent, gross negligence, injury to life, body or health, or any liability that cannot be excluded by law.

## 18. Changes to these Terms

The operator may change these Terms. When the authoritative English text changes, the application asks for your consent again before you can continue to use it. If you do not agree, stop using the software.

## 19. Governing law and dispute resolution

These Terms are governed by the law of the place where the operator has its registered seat, without regard to its conflict-of-laws rules; mandatory consumer protection of your country of residence remains unaffected. The parties will first try to settle any dispute amicably. The courts at the operator's seat have jurisdiction where this may lawfully be agreed.

## 20. General provisions and contact

If a provision of these Terms is invalid, the remaining provisions stay in force. These Terms, together with the Privacy Policy, are the entire agreement about the software. The English version is authoritative; translations are for reading only. Questions about these Terms can be sent to the operator through the contact details published with the download of Korvex·Core.
`;

const de = `# Korvex·Core — Nutzungsbedingungen

*Stand: 1. März 2025*

Diese Nutzungsbedingungen („Bedingungen“) regeln die Nutzung von Korvex·Core, einer Desktop-Anwendung, mit der du automatische Trading-Bots auf einem eigenen Server betreibst und überwachst. Bitte lies sie sorgfältig. Mit dem Häkchen bei der Zustimmung und dem Start der Anwendung erklärst du dich mit diesen Bedingungen einverstanden.

## 1. Voraussetzungen

Du darfst Korvex·Core nur nutzen, wenn du mindestens 18 Jahre alt und voll geschäftsfähig bist und die gehandelten Instrumente nach dem für dich geltenden Recht handeln darfst. Die Nutzung ist nicht erlaubt, wenn du Sanktionen unterliegst oder der Handel mit Derivaten oder digitalen Werten an deinem Wohnort verboten ist.

## 2. Was Korvex·Core ist

Korvex·Core ist selbst betriebene Software. Sie läuft auf deinem Rechner, richtet einen Server ein, den du mietest und kontrollierst, installiert dort Bots und lässt dich diese einstellen, starten, anhalten und beobachten. Sie kann deine Trades in eine lokale Datenbank übernehmen, Berichte erstellen, Marktdaten zeigen und deine Fragen an einen KI-Dienst weitergeben, den du verbindest.

## 3. Was Korvex·Core nicht ist

- Korvex·Core ist **kein** Broker, keine Börse, kein Verwahrer, keine Bank und kein Anlageberater.
- Die Software hält, empfängt oder bewegt keine Gelder; dein Vermögen bleibt auf den Konten bei den Handelsplätzen deiner Wahl.
- Sie gibt keine Anlage-, Steuer- oder Rechtsberatung. Analysen, Scans, Briefings und KI-Antworten sind Informationen, keine Empfehlungen.
- Sie garantiert kein Ergebnis, keinen Gewinn und keine Wertentwicklung.

## 4. Deine Konten bei Dritten

Für den Handel eröffnest und führst du Konten bei Handelsplätzen, Datenanbietern, Server-Anbietern, Nachrichtendiensten und KI-Anbietern selbst. Dein Verhältnis zu jedem von ihnen richtet sich allein nach deren Bedingungen. Du bist dafür verantwortlich, deren Anforderungen zu erfüllen, einschließlich Identitätsprüfungen und Nutzungsgrenzen.

## 5. Nutzungsrecht

Nach Maßgabe dieser Bedingungen räumt dir der Betreiber das persönliche, nicht ausschließliche, nicht übertragbare und widerrufliche Recht ein, Korvex·Core auf Rechnern, die dir gehören oder die du kontrollierst, für deinen eigenen Handel zu installieren und zu nutzen. Du darfst die Software auf mehreren deiner eigenen Geräte installieren.

## 6. Einschränkungen

Du darfst nicht:

- die Software verkaufen, vermieten, unterlizenzieren oder Dritten als Dienst bereitstellen;
- Herkunfts- oder Urheberrechtshinweise entfernen;
- die Software zur Marktmanipulation, zum Handel für andere ohne die nötigen Erlaubnisse oder für sonstige rechtswidrige Zwecke nutzen;
- Dienste, mit denen die Software verbunden ist, über ihre dokumentierte Nutzung hinaus angreifen, überlasten oder ausforschen.

## 7. Deine Verantwortung

Du allein entscheidest, welche Bots mit welchen Einstellungen auf welchen Märkten und mit wie viel Kapital laufen. Du bist verantwortlich dafür:

- jede Konfiguration zu prüfen, bevor du einen Bot startest;
- deinen Rechner, deinen Server und deine Zugangsdaten zu schützen;
- deine Positionen zu beobachten und bei Bedarf einzugreifen;
- deine steuerlichen und sonstigen Meldepflichten zu erfüllen.

## 8. Zugangsdaten und Sicherheit

Korvex·Core bewahrt Geheimnisse wie API-Schlüssel und Passwörter im Schlüsselspeicher deines Betriebssystems auf und sendet sie nie an den Betreiber. Verwende API-Schlüssel mit den engsten Rechten, die genügen, erlaube für Bot-Schlüssel nie Auszahlungen und ersetze jeden Schlüssel, der bekannt geworden sein könnte. Für Schäden durch Zugangsdaten, die du weitergibst oder unsicher aufbewahrst, bist du selbst verantwortlich.

## 9. Dein Server

Der Server, auf dem deine Bots laufen, wird von dir gemietet und kontrolliert. Korvex·Core installiert dort auf deinen Wunsch und über deinen eigenen SSH-Zugang Software. Für Vertrag, Kosten, Verfügbarkeit, Updates und rechtmäßige Nutzung des Servers sowie für die dort gespeicherten Daten bist du verantwortlich.

## 10. Dienste Dritter

Die Software verbindet sich mit Diensten, die der Betreiber nicht kontrolliert, zum Beispiel Handelsplätzen, Marktdatenquellen, KI-Diensten und Nachrichtendiensten. Der Betreiber ist nicht verantwortlich für deren Verfügbarkeit, Richtigkeit, Gebühren, Änderungen oder Ausfälle und auch nicht für Orders, die ein Handelsplatz anders ausführt, als ein Bot es beabsichtigt hat.

## 11. Signale und Analysen

Signale, Scans, Optimierungsergebnisse, Charts und Briefings entstehen durch automatische Verfahren aus historischen und aktuellen Daten. Vergangene Ergebnisse sagen keine künftigen voraus. Optimierte Parameter können zur Vergangenheit passen und in Zukunft versagen.

## 12. Risikohinweis

> Der Handel mit gehebelten Produkten und digitalen Werten ist sehr riskant und möglicherweise nicht für dich geeignet. Du kannst das gesamte eingesetzte Kapital verlieren, und mit Hebel können Verluste sehr schnell entstehen.

Automatischer Handel bringt eigene Risiken mit sich: Softwarefehler, Netzausfälle, verspätete oder fehlende Signale, Börsenausfälle, Kurslücken und Liquidation. Handle nur mit Geld, dessen Verlust du tragen kannst, und lass Bots nie lange unbeaufsichtigt.

## 13. KI-Funktionen

Antworten des KI-Assistenten werden automatisch erzeugt und können unvollständig, veraltet oder falsch sein. Stütze Handelsentscheidungen nicht allein darauf. Was du an den Assistenten sendest, wird an den von dir verbundenen KI-Dienst übertragen und unterliegt dessen Bedingungen.

## 14. Updates

Der Betreiber kann Updates bereitstellen, die Fehler beheben, Sicherheitslücken schließen oder Funktionen ändern. Updates werden erst installiert, wenn du in der Anwendung zustimmst. Ältere Versionen können mit geänderten Diensten aufhören zu funktionieren.

## 15. Datenschutz

Wie personenbezogene Daten behandelt werden, beschreibt die Datenschutzerklärung, die Teil dieser Bedingungen ist. Kurz gesagt: Deine Daten bleiben auf deinen Geräten und auf deinem eigenen Server.

## 16. Gewährleistungsausschluss

Korvex·Core wird **„wie besehen“** und **„wie verfügbar“** bereitgestellt. Soweit gesetzlich zulässig, übernimmt der Betreiber keine Gewähr dafür, dass die Software fehlerfrei, ununterbrochen, für einen bestimmten Zweck geeignet oder mit jedem System oder Dienst vereinbar ist.

## 17. Haftungsbeschränkung

Soweit gesetzlich zulässig, haftet der Betreiber nicht für Handelsverluste, entgangenen Gewinn, Datenverlust oder mittelbare Schäden und Folgeschäden aus der Nutzung oder Nichtnutzbarkeit der Software. Nichts in diesen Bedingungen beschränkt die Haftung für Vorsatz, grobe Fahrlässigkeit, die Verletzung von Leben, Körper oder Gesundheit oder eine Haftung, die gesetzlich nicht ausgeschlossen werden kann.

## 18. Änderungen dieser Bedingungen

Der Betreiber kann diese Bedingungen ändern. Ändert sich der maßgebliche englische Text, fragt die Anwendung erneut nach deiner Zustimmung, bevor du sie weiter nutzen kannst. Wenn du nicht zustimmst, beende die Nutzung der Software.

## 19. Anwendbares Recht und Streitbeilegung

Für diese Bedingungen gilt das Recht am Sitz des Betreibers unter Ausschluss seiner Kollisionsnormen; zwingender Verbraucherschutz deines Wohnsitzlandes bleibt unberührt. Die Parteien versuchen zunächst, jeden Streit gütlich beizulegen. Soweit eine solche Vereinbarung zulässig ist, sind die Gerichte am Sitz des Betreibers zuständig.

## 20. Allgemeines und Kontakt

Ist eine Bestimmung dieser Bedingungen unwirksam, bleiben die übrigen wirksam. Diese Bedingungen bilden zusammen mit der Datenschutzerklärung die gesamte Vereinbarung über die Software. Maßgeblich ist die englische Fassung; Übersetzungen dienen nur dem Lesen. Fragen zu diesen Bedingungen kannst du über die Kontaktangaben an den Betreiber richten, die mit dem Download von Korvex·Core veröffentlicht sind.
`;

const crlf = (text) => text.replace(/\n/g, '\r\n');

export const NUTZUNGSBEDINGUNGEN_EN = crlf(en);
export const NUTZUNGSBEDINGUNGEN_DE = crlf(de);
