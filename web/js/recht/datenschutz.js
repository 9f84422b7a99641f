// The privacy policy. The English text is authoritative and enters the
// fingerprint; the German one is a reading version. Stored with CR LF.

const en = `# Korvex·Core — Privacy Policy

*Last updated: 1 March 2025*

This Privacy Policy explains which personal data Korvex·Core processes, where it is kept and which choices you have. It applies to the desktop application and to the software it installs on your server.

## 1. Your data stays with you

Korvex·Core is built so that your data stays on your own devices and on the server that you rent and control. Settings, bots, trades, analyses and the activity log are kept in a local database on your computer. Secrets such as API keys and passwords are kept in the credential store of your operating system. The operator runs no account system for you and keeps no copy of your trading data.

## 2. Data the operator receives

The operator receives only the little that is needed to deliver the software and its services.

### 2.1 Update checks and downloads

When the application checks for updates or downloads a component (for example the speech model or the market list), the operator's download server receives the usual technical request data: your IP address, the time, the requested file and the version of the application. These records are used only to deliver the files and to keep the service secure.

### 2.2 Signal and scan services

Your bots ask the operator's signal service for trading signals, and the scan service runs optimisations that you start. These services receive the requests themselves (for example the market, the timeframe and the parameters of a scan) and technical request data. They do not receive your exchange credentials, balances or trades.

### 2.3 Messages you send to the operator

If you contact the operator, the content of your message and your contact details are used only to answer you.

## 3. Services you connect

You decide which outside services Korvex·Core talks to on your behalf, for example trading venues, market-data providers, an AI service and a messaging service for notices. Data sent to them (such as orders, questions to the assistant, screenshots you attach or notice texts) goes directly from your computer or your server to that service, under that service's own privacy terms. Please read them before you connect a service.

## 4. Service providers

For the download, signal and scan services the operator uses hosting providers that process request data on the operator's behalf and under its instructions. They may not use this data for their own purposes.

## 5. Transfers abroad

Services you connect, and hosting providers of the operator, may process data in countries outside your own, including countries whose level of data protection differs from yours. Where the law requires it, the operator relies on appropriate safeguards such as standard contractual clauses.

## 6. Retention

Data on your devices and your server stays there until you delete it; uninstalling the application does not delete your database or your server. Request records of the operator's services are deleted after at most 30 days unless they are needed longer to investigate an attack.

## 7. Security

Secrets are kept in your operating system's credential store and are never written to the database. Connections to your bots use encrypted HTTPS with certificate pinning, and your server is reached over SSH with a key that the application creates for you. No method of transmission or storage is completely secure; keep your devices and your server up to date.

## 8. Your rights

Depending on the law that applies to you, you may have the right to access, correct and delete your personal data, to restrict or object to its processing, to data portability and to lodge a complaint with a supervisory authority. Because your data is kept on your own devices, you can exercise most of these rights yourself at any time. For data held by the operator, write to the contact given below.

## 9. Children

Korvex·Core is not intended for anyone under 18. The operator does not knowingly process data of children.

## 10. Changes

The operator may update this Privacy Policy. When the authoritative English text changes, the application asks for your consent again before you can continue to use it.

## 11. Contact

For questions about privacy, write to the operator through the contact details published with the download of Korvex·Core.
`;

const de = `# Korvex·Core — Datenschutzerklärung

*Stand: 1. März 2025*

Diese Datenschutzerklärung erläutert, welche personenbezogenen Daten Korvex·Core verarbeitet, wo sie liegen und welche Wahl du hast. Sie gilt für die Desktop-Anwendung und für die Software, die sie auf deinem Server installiert.

## 1. Deine Daten bleiben bei dir

Korvex·Core ist so gebaut, dass deine Daten auf deinen eigenen Geräten und auf dem Server bleiben, den du mietest und kontrollierst. Einstellungen, Bots, Trades, Analysen und das Aktivitätslog liegen in einer lokalen Datenbank auf deinem Rechner. Geheimnisse wie API-Schlüssel und Passwörter liegen im Schlüsselspeicher deines Betriebssystems. Der Betreiber führt kein Benutzerkonto für dich und hält keine Kopie deiner Handelsdaten.

## 2. Daten, die der Betreiber erhält

Der Betreiber erhält nur das Wenige, das zur Bereitstellung der Software und ihrer Dienste nötig ist.

### 2.1 Update-Prüfung und Downloads

Wenn die Anwendung nach Updates sucht oder einen Baustein lädt (zum Beispiel das Sprachmodell oder die Marktliste), erhält der Download-Server des Betreibers die üblichen technischen Anfragedaten: deine IP-Adresse, die Uhrzeit, die angefragte Datei und die Version der Anwendung. Diese Aufzeichnungen dienen nur der Auslieferung der Dateien und der Sicherheit des Dienstes.

### 2.2 Signal- und Scan-Dienste

Deine Bots fragen beim Signal-Dienst des Betreibers nach Handelssignalen, und der Scan-Dienst führt Optimierungen aus, die du startest. Diese Dienste erhalten die Anfragen selbst (zum Beispiel Markt, Zeitrahmen und Parameter eines Scans) und technische Anfragedaten. Sie erhalten weder deine Börsenzugänge noch Guthaben oder Trades.

### 2.3 Nachrichten an den Betreiber

Wenn du den Betreiber kontaktierst, werden der Inhalt deiner Nachricht und deine Kontaktdaten nur zur Beantwortung verwendet.

## 3. Dienste, die du verbindest

Du entscheidest, mit welchen externen Diensten Korvex·Core in deinem Auftrag spricht, zum Beispiel Handelsplätzen, Marktdatenanbietern, einem KI-Dienst und einem Nachrichtendienst für Hinweise. Daten an diese Dienste (etwa Orders, Fragen an den Assistenten, angehängte Bildschirmfotos oder Hinweistexte) gehen direkt von deinem Rechner oder deinem Server an den jeweiligen Dienst und unterliegen dessen eigenen Datenschutzbestimmungen. Bitte lies sie, bevor du einen Dienst verbindest.

## 4. Dienstleister

Für die Download-, Signal- und Scan-Dienste nutzt der Betreiber Hosting-Anbieter, die Anfragedaten in seinem Auftrag und nach seinen Weisungen verarbeiten. Sie dürfen diese Daten nicht für eigene Zwecke nutzen.

## 5. Übermittlung ins Ausland

Dienste, die du verbindest, und Hosting-Anbieter des Betreibers können Daten in anderen Ländern verarbeiten, auch in Ländern mit einem anderen Datenschutzniveau als deinem. Wo das Gesetz es verlangt, stützt sich der Betreiber auf geeignete Garantien wie Standardvertragsklauseln.

## 6. Speicherdauer

Daten auf deinen Geräten und deinem Server bleiben dort, bis du sie löschst; das Deinstallieren der Anwendung löscht weder deine Datenbank noch deinen Server. Anfrageaufzeichnungen der Dienste des Betreibers werden nach höchstens 30 Tagen gelöscht, sofern sie nicht länger zur Aufklärung eines Angriffs gebraucht werden.

## 7. Sicherheit

Geheimnisse liegen im Schlüsselspeicher deines Betriebssystems und werden nie in die Datenbank geschrieben. Verbindungen zu deinen Bots laufen verschlüsselt über HTTPS mit festgelegtem Zertifikat, und dein Server wird über SSH mit einem Schlüssel erreicht, den die Anwendung für dich erzeugt. Keine Übertragungs- oder Speichermethode ist vollkommen sicher; halte deine Geräte und deinen Server aktuell.

## 8. Deine Rechte

Je nach dem für dich geltenden Recht hast du das Recht auf Auskunft, Berichtigung und Löschung deiner personenbezogenen Daten, auf Einschränkung der Verarbeitung oder Widerspruch, auf Datenübertragbarkeit und auf Beschwerde bei einer Aufsichtsbehörde. Da deine Daten auf deinen eigenen Geräten liegen, kannst du die meisten dieser Rechte jederzeit selbst ausüben. Für Daten beim Betreiber schreibe an den unten genannten Kontakt.

## 9. Kinder

Korvex·Core ist nicht für Personen unter 18 Jahren bestimmt. Der Betreiber verarbeitet nicht wissentlich Daten von Kindern.

## 10. Änderungen

Der Betreiber kann diese Datenschutzerklärung aktualisieren. Ändert sich der maßgebliche englische Text, fragt die Anwendung erneut nach deiner Zustimmung, bevor du sie weiter nutzen kannst.

## 11. Kontakt

Bei Fragen zum Datenschutz schreibe dem Betreiber über die Kontaktangaben, die mit dem Download von Korvex·Core veröffentlicht sind.
`;

const crlf = (text) => text.replace(/\n/g, '\r\n');

export const DATENSCHUTZ_EN = crlf(en);
export const DATENSCHUTZ_DE = crlf(de);
