#pragma once
// Reader of Windows-style INI text ("monitor.ini"). Values are taken verbatim to the end of the
// line (only surrounding blanks are trimmed): commas, quotes, "%" and "<%...%>" stay as they
// are. Section and key names match regardless of case; the first occurrence of a key wins.
// The file is read again when it changed on disk, so callers that read a key at each use see
// an administrator's edits at once.
#include <QDateTime>
#include <QHash>
#include <QString>

class TIniFile {
public:
  explicit TIniFile(const QString &fileName);

  const QString &FileName() const { return sFileName; }
  bool ValueExists(const QString &section, const QString &key);
  QString ReadString(const QString &section, const QString &key, const QString &def);
  // Decimal integer (optionally signed, "$"/"0x" hexadecimal too); anything else gives def.
  int ReadInteger(const QString &section, const QString &key, int def);
  // An integer, non-zero meaning true; anything that is no integer gives def.
  bool ReadBool(const QString &section, const QString &key, bool def);

  // Parses INI text; exposed for tests and for reading text that is not a file.
  static QHash<QString, QString> Parse(const QString &text);
  // Decodes file bytes: byte-order mark, else UTF-8 when valid, else Windows-1252.
  static QString DecodeText(const QByteArray &bytes);
  static bool ParseInteger(const QString &text, int &value);

private:
  void Refresh();
  static QString Id(const QString &section, const QString &key);

  QString sFileName;
  QHash<QString, QString> hValues;
  QDateTime dtModified;
  qint64 iSize = -1;
  bool bExists = false;
};
