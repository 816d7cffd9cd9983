#pragma once
// The OPX database's connection settings as the OPX server hands them to the display, and
// their XML form (root "OPXdatenbank", child "Konfig"), plain or Base64 with one byte per
// character (ISO 8859-1, whatever the declaration says).
#include <QString>

// Default password of the record: only the value a fresh record carries, never a credential
// the display uses on its own (the server always sends the real one).
inline constexpr const char *DefaultDatabasePassword = "OPX";

struct TOPXDatabaseConnectionInfo {
  QString ServerName;      // host as seen from the OPX server
  QString DatabaseName;
  QString Username;
  QString Password;        // plain text; never logged (ToInfoString masks it)
  QString DBVersionMin;    // not used by the display
  QString SSLCertificate;  // not used by the display
  QString SSLKey;          // not used by the display
  QString CACertificate;   // not used by the display
  int ServerPort = 3306;
  bool SSLConnection = true;

  TOPXDatabaseConnectionInfo() { Reset(); }

  void Reset();
  // "localhost", "127.0.0.1" or this computer's name in lower case (exact comparisons).
  bool IsLokal() const;
  // "mariadb://user:****@host:port/db"
  QString ToInfoString() const;
  QString ToKonfigXML(bool EncodeBase64) const;
  // Fills the record from the XML or its Base64 form. Raises EOPXXMLDataError
  // ("XML-Datenfehler: ..."); a password in the offending text is masked in the message.
  void ParseKonfigXML(const QString &XMLKonfig);

  // The computer name IsLokal compares with (the machine's host name).
  static QString ComputerName();
};

// One byte per character: codes up to 255 as that byte, any other character as "?".
QByteArray KonfigTextToBytes(const QString &text);
// Each byte as the character of the same code.
QString KonfigBytesToText(const QByteArray &bytes);
// The text with the contents of every <Password> element replaced by "****".
QString MaskPasswordInKonfig(const QString &text);
