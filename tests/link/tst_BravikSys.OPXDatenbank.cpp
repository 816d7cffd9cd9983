// Database connection settings, their XML form and the XML readers.
#include <gtest/gtest.h>

#include <QDomDocument>

#include "BravikSys.Exceptions.h"
#include "BravikSys.OPXDatenbank.h"
#include "BravikSys.XMLhelper.h"

namespace {
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

TEST(TOPXDatabaseConnectionInfo, ResetRecordAsXml) {
  TOPXDatabaseConnectionInfo info;
  EXPECT_EQ(info.ToKonfigXML(false),
            kDecl + QStringLiteral("<OPXdatenbank><Konfig><ServerName lokal=\"1\">127.0.0.1</ServerName>"
                                   "<ServerPort>3306</ServerPort><DatabaseName>OPXdb</DatabaseName>"
                                   "<Username>root</Username><Password>OPX</Password><SSL>1</SSL>"
                                   "</Konfig></OPXdatenbank>"));
  EXPECT_EQ(info.ToInfoString(), QStringLiteral("mariadb://root:****@127.0.0.1:3306/OPXdb"));
}

TEST(TOPXDatabaseConnectionInfo, IsLokal) {
  TOPXDatabaseConnectionInfo info;
  const QString host = TOPXDatabaseConnectionInfo::ComputerName();
  const std::vector<std::pair<QString, bool>> cases = {
      {QStringLiteral("localhost"), true},   {QStringLiteral("127.0.0.1"), true},
      {QStringLiteral("LOCALHOST"), false},  {QStringLiteral("db.example"), false},
      {host.toLower(), true},                {QString(), false}};
  for (const auto &[name, lokal] : cases) {
    info.ServerName = name;
    EXPECT_EQ(info.IsLokal(), lokal) << name.toStdString();
  }
  info.ServerName = QStringLiteral("db.example");
  EXPECT_TRUE(info.ToKonfigXML(false).contains(QStringLiteral("<ServerName lokal=\"0\">db.example<")));
}

TEST(TOPXDatabaseConnectionInfo, Base64OneBytePerCharacter) {
  TOPXDatabaseConnectionInfo info;
  info.Username = QStringLiteral("Jörg");        // ö = 0xF6, fits one byte
  info.Password = QStringLiteral("p€ss");        // € has no byte: written as "?"
  const QByteArray bytes = QByteArray::fromBase64(info.ToKonfigXML(true).toLatin1());
  EXPECT_TRUE(bytes.contains(QByteArray("<Username>J\xF6rg</Username>")));
  EXPECT_TRUE(bytes.contains(QByteArray("<Password>p?ss</Password>")));
  TOPXDatabaseConnectionInfo back;
  back.ParseKonfigXML(info.ToKonfigXML(true));
  EXPECT_EQ(back.Username, QStringLiteral("Jörg"));
  EXPECT_EQ(back.Password, QStringLiteral("p?ss"));
}

TEST(TOPXDatabaseConnectionInfo, SpecialCharactersSurviveTheRoundTrip) {
  // Unescaped, a password with "&" or "<" would make the whole document unreadable.
  TOPXDatabaseConnectionInfo info;
  info.Password = QStringLiteral("a&b<c>d\"e");
  TOPXDatabaseConnectionInfo back;
  back.ParseKonfigXML(info.ToKonfigXML(false));
  EXPECT_EQ(back.Password, info.Password);
}

TEST(TOPXDatabaseConnectionInfo, ParseFillsFieldsAndMissingOnesAreNotDefaults) {
  TOPXDatabaseConnectionInfo info;
  info.ParseKonfigXML(kDecl + QStringLiteral(
                                  "<OPXdatenbank><Konfig><ServerName lokal=\"0\">dbhost</ServerName>"
                                  "<ServerPort>3307</ServerPort><DatabaseName>einsatz</DatabaseName>"
                                  "<Username>leser</Username><Password>geheim</Password><SSL>0</SSL>"
                                  "</Konfig></OPXdatenbank>"));
  EXPECT_EQ(info.ServerName, QStringLiteral("dbhost"));
  EXPECT_EQ(info.ServerPort, 3307);
  EXPECT_EQ(info.DatabaseName, QStringLiteral("einsatz"));
  EXPECT_EQ(info.Username, QStringLiteral("leser"));
  EXPECT_EQ(info.Password, QStringLiteral("geheim"));
  EXPECT_FALSE(info.SSLConnection);

  info.ParseKonfigXML(kDecl + QStringLiteral("<OPXdatenbank><Konfig><SSL>true</SSL></Konfig></OPXdatenbank>"));
  EXPECT_EQ(info.ServerName, QString());
  EXPECT_EQ(info.ServerPort, -1);
  EXPECT_EQ(info.Username, QString());
  EXPECT_EQ(info.Password, QString());
  EXPECT_TRUE(info.SSLConnection);
}

TEST(TOPXDatabaseConnectionInfo, PlainXmlIsNotDecodedAgain) {
  // A text starting with "<?xml" is taken as it is; its Base64 form is decoded once.
  TOPXDatabaseConnectionInfo src;
  src.DatabaseName = QStringLiteral("X1");
  const QString once = src.ToKonfigXML(true);
  const QString twice = QString::fromLatin1(once.toLatin1().toBase64());
  TOPXDatabaseConnectionInfo info;
  info.ParseKonfigXML(once);
  EXPECT_EQ(info.DatabaseName, QStringLiteral("X1"));
  EXPECT_THROW(info.ParseKonfigXML(twice), EOPXXMLDataError);
}

TEST(TOPXDatabaseConnectionInfo, ParseErrorsHaveTheirExactWords) {
  struct Case {
    QString text;
    QString message;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("kein xml"), QString()}, // prefix only, checked below
      {kDecl + QStringLiteral("<Andere><Konfig/></Andere>"),
       QStringLiteral("XML-Datenfehler: \"\\OPXdatenbank\\\" nicht gefunden")},
      {kDecl + QStringLiteral("<OPXdatenbank><Einstellungen/></OPXdatenbank>"),
       QStringLiteral("XML-Datenfehler: \"OPXdatenbank\\Konfig\" nicht gefunden")},
  };
  for (const Case &c : cases) {
    TOPXDatabaseConnectionInfo info;
    try {
      info.ParseKonfigXML(c.text);
      ADD_FAILURE() << "no error for " << c.text.toStdString();
    } catch (const EOPXXMLDataError &e) {
      if (c.message.isEmpty())
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("XML-Datenfehler: "))) << e.what();
      else
        EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Broken XML after the declaration is an XML data error too.
  TOPXDatabaseConnectionInfo info;
  EXPECT_THROW(info.ParseKonfigXML(kDecl + QStringLiteral("<OPXdatenbank><Konfig>")), EOPXXMLDataError);
}

TEST(TOPXDatabaseConnectionInfo, ErrorTextNeverShowsThePassword) {
  // Without declaration the text is rejected and quoted in the message: the password is masked.
  const QString text = QStringLiteral("<OPXdatenbank><Konfig><Password>streng-geheim</Password></Konfig></OPXdatenbank>");
  TOPXDatabaseConnectionInfo info;
  try {
    info.ParseKonfigXML(QString::fromLatin1(text.toLatin1().toBase64()));
    FAIL() << "no error";
  } catch (const EOPXXMLDataError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("XML-Datenfehler: <OPXdatenbank>")));
    EXPECT_FALSE(e.Message().contains(QStringLiteral("streng-geheim")));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("<Password>****</Password>")));
  }
}

TEST(XMLhelper, ReadersNeverRaiseAndGiveDefaults) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<r><a><b>text</b><leer></leer><n>42</n><x>4x</x><t>TRUE</t><f>false</f><z>0</z><m>-3</m></a></r>")));
  const QDomNode a = FindNode(doc, {QStringLiteral("r"), QStringLiteral("a")});
  ASSERT_FALSE(a.isNull());
  EXPECT_TRUE(FindNode(doc, {QStringLiteral("r"), QStringLiteral("fehlt")}).isNull());
  EXPECT_EQ(FindNode(a, {}), a);
  EXPECT_EQ(GetNodeText(doc, {QStringLiteral("r"), QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("d")),
            QStringLiteral("text"));
  EXPECT_EQ(GetNodeString(a, QStringLiteral("leer"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(GetNodeString(a, QStringLiteral("fehlt"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(GetNodeString(QDomNode(), QStringLiteral("b"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(GetNodeInt(a, QStringLiteral("n"), 7), 42);
  EXPECT_EQ(GetNodeInt(a, QStringLiteral("x"), 7), 7);
  EXPECT_EQ(GetNodeInt(a, QStringLiteral("fehlt"), 7), 7);
  EXPECT_TRUE(GetNodeBool(a, QStringLiteral("t"), false));
  EXPECT_FALSE(GetNodeBool(a, QStringLiteral("f"), true));
  EXPECT_FALSE(GetNodeBool(a, QStringLiteral("z"), true));
  EXPECT_TRUE(GetNodeBool(a, QStringLiteral("m"), false));
  EXPECT_TRUE(GetNodeBool(a, QStringLiteral("b"), true)); // "text": default
  EXPECT_FALSE(GetNodeBool(a, QStringLiteral("b"), false));

  // With the create flag the missing path is appended.
  const QDomNode made = FindNode(doc, {QStringLiteral("r"), QStringLiteral("neu"), QStringLiteral("tief")}, true);
  ASSERT_FALSE(made.isNull());
  EXPECT_EQ(made.toElement().tagName(), QStringLiteral("tief"));
  EXPECT_FALSE(FindNode(doc, {QStringLiteral("r"), QStringLiteral("neu"), QStringLiteral("tief")}).isNull());
}
} // namespace
