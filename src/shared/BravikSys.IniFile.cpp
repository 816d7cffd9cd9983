/*
 * Reads an INI file into a hash whose keys join the lower-cased section and key, and reloads it on
 * demand. Every public read calls Refresh first, which parses the file again only when its
 * existence, modification time or size changed. Bytes are decoded by byte-order mark, else as
 * UTF-8 when valid, else as Windows-1252 or Latin-1. ReadInteger and ReadBool build on ReadString
 * through ParseInteger.
 */
#include "BravikSys.IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

TIniFile::TIniFile(const QString &fileName) : sFileName(fileName) {}

QString TIniFile::Id(const QString &section, const QString &key) {
  // The 0x1f separator keeps section "a" with key "bc" apart from "ab" with "c"; trimming and
  // lower-casing make lookups ignore blanks and letter case.
  return section.trimmed().toLower() + QChar(u'\x1f') + key.trimmed().toLower();
}

QString TIniFile::DecodeText(const QByteArray &bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    return dec(bytes.mid(2));
  }
  // Stateless, so hasError reflects only this call; on invalid UTF-8, Windows-1252 is used if Qt
  // provides that codec, otherwise Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError())
    return text;
  QStringDecoder cp1252("windows-1252");
  if (cp1252.isValid())
    return cp1252(bytes);
  return QString::fromLatin1(bytes);
}

QHash<QString, QString> TIniFile::Parse(const QString &text) {
  QHash<QString, QString> values;
  QString section;
  // Lines split on LF only; trimmed() below also drops the CR of CR LF endings.
  const auto lines = QStringView(text).split(u'\n');
  for (QStringView raw : lines) {
    QStringView line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';'))
      continue;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      // "[Main]" gives "Main"; without a closing bracket the rest of the line is the section name.
      section = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).toString();
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Lines without "=" or with an empty key name are skipped.
    if (eq <= 0)
      continue;
    const QString id = Id(section, line.left(eq).toString());
    // The first occurrence of a key wins.
    if (!values.contains(id))
      values.insert(id, line.mid(eq + 1).trimmed().toString());
  }
  return values;
}

void TIniFile::Refresh() {
  const QFileInfo fi(sFileName);
  const bool exists = fi.exists() && fi.isFile();
  // Nothing to do when existence is unchanged and, for an existing file, time and size match too.
  if (exists == bExists && (!exists || (fi.lastModified() == dtModified && fi.size() == iSize)))
    return;
  bExists = exists;
  hValues.clear();
  if (!exists)
    return;
  // The time and size are stored before opening, so a failed open leaves the values empty until
  // the file changes again.
  dtModified = fi.lastModified();
  iSize = fi.size();
  QFile f(sFileName);
  if (f.open(QIODevice::ReadOnly))
    hValues = Parse(DecodeText(f.readAll()));
}

bool TIniFile::ValueExists(const QString &section, const QString &key) {
  Refresh();
  return hValues.contains(Id(section, key));
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) {
  Refresh();
  const auto it = hValues.constFind(Id(section, key));
  return it == hValues.constEnd() ? def : it.value();
}

// The sign comes before any hex prefix: "-$1F" gives -31, "+12" gives 12; "1e3", "" or values
// outside int give false.
bool TIniFile::ParseInteger(const QString &text, int &value) {
  QString t = text.trimmed();
  bool neg = false;
  if (t.startsWith(u'-') || t.startsWith(u'+')) {
    neg = t.startsWith(u'-');
    t = t.mid(1);
  }
  bool ok = false;
  qlonglong v = 0;
  if (t.startsWith(u'$'))
    v = t.mid(1).toLongLong(&ok, 16);
  else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toLongLong(&ok, 16);
  else if (!t.isEmpty() && t.front().isDigit())
    v = t.toLongLong(&ok, 10);
  if (!ok)
    return false;
  if (neg)
    v = -v;
  if (v < INT_MIN || v > INT_MAX)
    return false;
  value = static_cast<int>(v);
  return true;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) {
  int v = def;
  // A missing key reads as an empty string, which fails parsing and returns def.
  return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) {
  // Text that is no integer, such as "yes", gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}
