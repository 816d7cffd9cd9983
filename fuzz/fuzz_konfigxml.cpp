// The database settings text from the server, read as the link hands it over (one byte per
// character) and as UTF-8. Whatever was read must come back unchanged from its own XML form
// (the Base64 form the test server sends, in which every character above U+00FF is "?").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "BravikSys.Exceptions.h"
#include "BravikSys.OPXDatenbank.h"

namespace {
[[noreturn]] void Fail(const char *what, const QString &detail) {
  std::fprintf(stderr, "Rundreise der Einstellungen: %s: %s\n", what, detail.toUtf8().constData());
  std::abort();
}

// A text as it survives the one-byte-per-character form and XML's own rules, which the reader
// keeps: a carriage return in element text is read as a line feed, and element text of only
// white space is dropped.
QString Folded(const QString &text) {
  QString folded = KonfigBytesToText(KonfigTextToBytes(text));
  folded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  folded.replace(u'\r', u'\n');
  return folded.trimmed().isEmpty() ? QString() : folded;
}

void CompareText(const char *field, const QString &read, const QString &back) {
  if (Folded(read) != back)
    Fail(field, QStringLiteral("\"%1\" kam als \"%2\" zurück").arg(read, back));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const QString &text : {KonfigBytesToText(bytes), QString::fromUtf8(bytes)}) {
    TOPXDatabaseConnectionInfo info;
    try {
      info.ParseKonfigXML(text);
    } catch (const EOPXError &) {
      continue;
    }
    TOPXDatabaseConnectionInfo back;
    try {
      back.ParseKonfigXML(info.ToKonfigXML(true));
    } catch (const std::exception &e) {
      Fail("eigene XML-Form nicht lesbar", ErrorMessage(e));
    } catch (...) {
      Fail("eigene XML-Form nicht lesbar", QStringLiteral("unbekannte Ausnahme"));
    }
    CompareText("ServerName", info.ServerName, back.ServerName);
    CompareText("DatabaseName", info.DatabaseName, back.DatabaseName);
    CompareText("Username", info.Username, back.Username);
    CompareText("Password", info.Password, back.Password);
    if (info.ServerPort != back.ServerPort)
      Fail("ServerPort", QStringLiteral("%1 kam als %2 zurück").arg(info.ServerPort).arg(back.ServerPort));
    if (info.SSLConnection != back.SSLConnection)
      Fail("SSL", QStringLiteral("%1 kam als %2 zurück").arg(info.SSLConnection).arg(back.SSLConnection));
  }
  return 0;
}
