#include "BravikSys.OPXDatenbank.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QSysInfo>

#include "BravikSys.Exceptions.h"
#include "BravikSys.XMLhelper.h"

namespace {
const QString kDeclaration =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// Element text with the XML special characters escaped, so that a password holding "&" or "<"
// still gives a readable document; values without them are written unchanged.
QString XmlText(const QString &value) { return value.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\"")); }

QString Element(const QString &name, const QString &text) {
  return QLatin1Char('<') + name + QLatin1Char('>') + XmlText(text) + QStringLiteral("</") + name +
         QLatin1Char('>');
}
} // namespace

QByteArray KonfigTextToBytes(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text)
    out.append(c.unicode() <= 255 ? char(c.unicode()) : '?');
  return out;
}

QString KonfigBytesToText(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

QString MaskPasswordInKonfig(const QString &text) {
  static const QRegularExpression re(QStringLiteral("(<Password(?:\\s[^>]*)?>)(.*?)(</Password>|$)"),
                                     QRegularExpression::DotMatchesEverythingOption |
                                         QRegularExpression::CaseInsensitiveOption);
  QString out = text;
  out.replace(re, QStringLiteral("\\1****\\3"));
  return out;
}

void TOPXDatabaseConnectionInfo::Reset() {
  ServerName = QStringLiteral("127.0.0.1");
  DatabaseName = QStringLiteral("OPXdb");
  Username = QStringLiteral("root");
  Password = QString::fromLatin1(DefaultDatabasePassword);
  DBVersionMin.clear();
  SSLCertificate.clear();
  SSLKey.clear();
  CACertificate.clear();
  ServerPort = 3306;
  SSLConnection = true;
}

QString TOPXDatabaseConnectionInfo::ComputerName() { return QSysInfo::machineHostName(); }

bool TOPXDatabaseConnectionInfo::IsLokal() const {
  return ServerName == QLatin1String("localhost") || ServerName == ComputerName().toLower() ||
         ServerName == QLatin1String("127.0.0.1");
}

QString TOPXDatabaseConnectionInfo::ToInfoString() const {
  return QStringLiteral("mariadb://") + Username + QStringLiteral(":****@") + ServerName +
         QLatin1Char(':') + QString::number(ServerPort) + QLatin1Char('/') + DatabaseName;
}

QString TOPXDatabaseConnectionInfo::ToKonfigXML(bool EncodeBase64) const {
  const QString xml =
      kDeclaration + QStringLiteral("<OPXdatenbank><Konfig>") +
      QStringLiteral("<ServerName lokal=\"%1\">").arg(IsLokal() ? 1 : 0) + XmlText(ServerName) +
      QStringLiteral("</ServerName>") + Element(QStringLiteral("ServerPort"), QString::number(ServerPort)) +
      Element(QStringLiteral("DatabaseName"), DatabaseName) + Element(QStringLiteral("Username"), Username) +
      Element(QStringLiteral("Password"), Password) +
      Element(QStringLiteral("SSL"), SSLConnection ? QStringLiteral("1") : QStringLiteral("0")) +
      QStringLiteral("</Konfig></OPXdatenbank>");
  if (!EncodeBase64)
    return xml;
  return QString::fromLatin1(KonfigTextToBytes(xml).toBase64());
}

void TOPXDatabaseConnectionInfo::ParseKonfigXML(const QString &XMLKonfig) {
  QString text = XMLKonfig;
  if (!text.startsWith(QLatin1String("<?xml")))
    text = KonfigBytesToText(QByteArray::fromBase64(text.toLatin1()));
  if (!text.startsWith(QLatin1String("<?xml")))
    throw EOPXXMLDataError(QStringLiteral("XML-Datenfehler: ") + MaskPasswordInKonfig(text));
  Reset();
  QDomDocument doc;
  QString error;
  int line = 0, column = 0;
  if (!doc.setContent(text, &error, &line, &column))
    throw EOPXXMLDataError(
        QStringLiteral("XML-Datenfehler: %1 (Zeile %2, Spalte %3)").arg(error).arg(line).arg(column));
  const QDomNode root = FindNode(doc, {QStringLiteral("OPXdatenbank")});
  if (root.isNull())
    throw EOPXXMLDataError(QStringLiteral("XML-Datenfehler: \"\\OPXdatenbank\\\" nicht gefunden"));
  const QDomNode konfig = FindNode(root, {QStringLiteral("Konfig")});
  if (konfig.isNull())
    throw EOPXXMLDataError(QStringLiteral("XML-Datenfehler: \"OPXdatenbank\\Konfig\" nicht gefunden"));
  ServerName = GetNodeString(konfig, QStringLiteral("ServerName"), QString());
  ServerPort = GetNodeInt(konfig, QStringLiteral("ServerPort"), -1);
  DatabaseName = GetNodeString(konfig, QStringLiteral("DatabaseName"), QString());
  Username = GetNodeString(konfig, QStringLiteral("Username"), QString());
  Password = GetNodeString(konfig, QStringLiteral("Password"), QString());
  SSLConnection = GetNodeBool(konfig, QStringLiteral("SSL"), false);
}
