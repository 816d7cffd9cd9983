// The server link: frame and message handling of one read (without a socket), and the whole
// road with the OPX test server and the real database.
#include <gtest/gtest.h>

#include <thread>

#include <QSqlError>
#include <QSqlQuery>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "OPXTestServer.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "WachtafelContext.h"
#include "mdldatenbank.h"
#include "mdlkommunikation.h"

namespace {
const QString kKey = QString::fromLatin1(DefaultLinkKey);
const QString kAck = QString(QChar(6));

QByteArray Frame(const QString &message) { return EncryptFrame(message, kKey); }

// The test database's connection settings as the server sends them: the display's read-only
// account, or the dispatch account (which may write) with `dispatch`.
TOPXDatabaseConnectionInfo DatabaseInfo(const testdb::Params &params, bool dispatch = false) {
  TOPXDatabaseConnectionInfo info;
  info.ServerName = params.host;
  info.DatabaseName = params.database;
  info.Username = dispatch ? params.adminUser : params.user;
  info.Password = dispatch ? params.adminPassword : params.password;
  return info;
}

// Records everything the message handling asks of its surroundings.
class TRecordingEnv : public TLinkEnvironment {
public:
  QString LinkKey() override { return kKey; }
  void SendFrame(const QString &message) override { sent << message; }
  bool DatabaseConnected() override { return dbOpen; }
  void OpenDatabase(const TOPXDatabaseConnectionInfo &info) override {
    opened << info;
    dbOpen = true;
  }
  QString DisplayId() override { return displayId; }
  bool QuickMode() override { return quick; }
  QString Einsatznummer() override { return einsatz; }
  void CheckEinsatzdaten() override {
    calls << QStringLiteral("check");
    if (throwUnknown)
      throw 42; // an error outside the product's exception family
  }
  void MakeAnzeige() override { calls << QStringLiteral("anzeige"); }
  void MakePrint() override { calls << QStringLiteral("print"); }
  void Log(TLogLevel level, const QString &text) override { logs << QStringLiteral("%1 %2").arg(level).arg(text); }

  QStringList sent, calls, logs;
  QList<TOPXDatabaseConnectionInfo> opened;
  bool dbOpen = false;
  bool quick = false;
  bool throwUnknown = false;
  QString displayId = QStringLiteral("1");
  QString einsatz = QStringLiteral("4711");
};

struct ChunkCase {
  const char *name;
  std::function<void(TRecordingEnv &)> setup;
  QList<QByteArray> reads;
  QStringList calls;
  QStringList sent;
  QStringList logs;   // exact lines "level text"
  qsizetype maxFrame = opxlink::MaxFrame;
};

TEST(TLinkReceiver, ChunkRules) {
  const QByteArray enq(1, opxlink::ENQ);
  const QByteArray badBase64 = QByteArray(1, opxlink::STX) + "@@nicht base64@@" + QByteArray(1, opxlink::ETX);
  const QByteArray newFrame = Frame(QStringLiteral("EINSATZ|NEW|"));
  const QByteArray stale = QByteArray(1, opxlink::STX) + "AAECAwQF"; // a frame the sender broke off
  const QByteArray staleLog = "3 Unvollständiger Rahmen verworfen: 9 Bytes vor einem neuen Rahmenanfang";
  const std::vector<ChunkCase> cases = {
      {"a broken-off frame start in an earlier read does not swallow the next frame", {},
       {stale, newFrame}, {QStringLiteral("check")}, {}, {QString::fromUtf8(staleLog)}},
      {"... nor in the same read, nor when the next frame is split", {},
       {stale + newFrame, stale + newFrame.left(5), newFrame.mid(5)},
       {QStringLiteral("check"), QStringLiteral("check")}, {},
       {QString::fromUtf8(staleLog), QString::fromUtf8(staleLog)}},
      {"a frame longer than the limit is dropped with a line, the next one is handled", {},
       {QByteArray(1, opxlink::STX) + QByteArray(200, 'A') + QByteArray(1, opxlink::ETX) + newFrame},
       {QStringLiteral("check")}, {}, {QStringLiteral("3 Rahmen verworfen: 202 Bytes sind zu lang")}, 100},
      {"an error of any kind in a reaction is logged and ends the read", [](TRecordingEnv &e) { e.throwUnknown = true; },
       {Frame(QStringLiteral("UPDATE|ANZEIGE|")) + newFrame}, {QStringLiteral("check")}, {},
       {QStringLiteral("2 Fehler: unbekannter Fehler")}},
      {"two frames in one read, in order", {},
       {Frame(QStringLiteral("UPDATE|ANZEIGE|")) + Frame(QStringLiteral("MAP|EINSATZ|4711"))},
       {QStringLiteral("check"), QStringLiteral("anzeige")}, {}, {}},
      {"ENQ with a frame: one ACK, frame handled", {},
       {enq + newFrame + enq}, {QStringLiteral("check")}, {kAck}, {}},
      {"ENQ alone", {}, {enq}, {}, {kAck}, {}},
      {"bytes before STX are dropped", {},
       {QByteArray("rauschen\x03\x01") + Frame(QStringLiteral("UPDATE|ANZEIGE|"))}, {QStringLiteral("check")}, {}, {}},
      {"bad Base64: level 2 line, later frames of the read lost", {},
       {Frame(QStringLiteral("UPDATE|ANZEIGE|")) + badBase64 + newFrame},
       {QStringLiteral("check")}, {},
       {QStringLiteral("2 Fehler: Entschlüsselung: ungültiger Base64-Text")}},
      {"a frame split over two reads is delivered once", {},
       {newFrame.left(10), newFrame.mid(10)}, {QStringLiteral("check")}, {}, {}},
      {"a frame split in three, with ENQ in the last read", {},
       {newFrame.left(1), newFrame.mid(1, 20), newFrame.mid(21) + enq}, {QStringLiteral("check")}, {kAck}, {}},
      {"the next read starts clean after an error", {},
       {badBase64 + newFrame.left(8), newFrame.mid(8), newFrame}, {QStringLiteral("check")}, {},
       {QStringLiteral("2 Fehler: Entschlüsselung: ungültiger Base64-Text")}},
      {"quick mode: NEW and UPDATE do nothing, UPDATE|ANZEIGE still checks",
       [](TRecordingEnv &e) { e.quick = true; },
       {Frame(QStringLiteral("EINSATZ|NEW|")) + Frame(QStringLiteral("EINSATZ|UPDATE|")) +
        Frame(QStringLiteral("UPDATE|ANZEIGE|"))},
       {QStringLiteral("check")}, {}, {}},
      {"without quick mode both deployment messages check", {},
       {Frame(QStringLiteral("EINSATZ|NEW|")) + Frame(QStringLiteral("EINSATZ|UPDATE|"))},
       {QStringLiteral("check"), QStringLiteral("check")}, {}, {}},
      {"print request for EINSATZANZEIGE alone prints where the id is empty",
       [](TRecordingEnv &e) { e.displayId.clear(); },
       {Frame(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE"))}, {QStringLiteral("print")}, {}, {}},
      {"... and not where the id is set", {},
       {Frame(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE"))}, {}, {}, {}},
      {"print request for this display", {},
       {Frame(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE1")) +
        Frame(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE2"))},
       {QStringLiteral("print")}, {}, {}},
      {"messages outside plain ASCII follow the same rules: umlauts, quotes, control characters",
       [](TRecordingEnv &e) {
         e.einsatz = QStringLiteral("Übung-7");
         e.displayId = QStringLiteral("Wache Süd");
       },
       {Frame(QStringLiteral("MAP|EINSATZ|Übung-7")) +
        Frame(QStringLiteral("EINSATZ|MONITORPRINT|\"EINSATZANZEIGEWache Süd\"")) +
        Frame(QStringLiteral("UPDATE\tANZEIGE")) + Frame(QStringLiteral("MAP|EINSATZ|\"Übung-7\"|x"))},
       {QStringLiteral("anzeige"), QStringLiteral("print"), QStringLiteral("check"), QStringLiteral("anzeige")},
       {}, {}},
      {"map message for another deployment does nothing", {},
       {Frame(QStringLiteral("MAP|EINSATZ|4712"))}, {}, {}, {}},
      {"a known type without its field is an index error", {},
       {Frame(QStringLiteral("MAP|EINSATZ")) + newFrame}, {}, {},
       {QStringLiteral("2 Fehler: Listenindex überschreitet das Maximum (2)")}},
      {"unknown and short messages pass through", {},
       {Frame(QStringLiteral("HALLO")) + Frame(QStringLiteral("einsatz|new|")) + newFrame},
       {QStringLiteral("check")}, {}, {}},
      {"a frame encrypted with another key fails like bad data", {},
       {EncryptFrame(QStringLiteral("UPDATE|ANZEIGE|"), QStringLiteral("falsch"),
                     QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"))},
       {}, {}, {QStringLiteral("2 Fehler: Entschlüsselung: ungültiges Padding (falscher Schlüssel?)")}},
  };
  for (const ChunkCase &c : cases) {
    TRecordingEnv env;
    if (c.setup)
      c.setup(env);
    TLinkReceiver receiver(env, c.maxFrame);
    for (const QByteArray &read : c.reads)
      receiver.ReceiveMessages(read);
    EXPECT_EQ(env.calls, c.calls) << c.name;
    EXPECT_EQ(env.sent, c.sent) << c.name;
    EXPECT_EQ(env.logs, c.logs) << c.name;
    EXPECT_TRUE(receiver.Pending().isEmpty()) << c.name;
  }
}

TEST(TLinkReceiver, SettingsMessageRepliesAndOpensOnlyWhenClosed) {
  TOPXDatabaseConnectionInfo info;
  info.ServerName = QStringLiteral("localhost");
  info.DatabaseName = QStringLiteral("OPXdb");
  info.Username = QStringLiteral("leser");
  info.Password = QStringLiteral("pw");
  const QByteArray konfig = Frame(QStringLiteral("KONFIG|DB|") + info.ToKonfigXML(true));
  TRecordingEnv env;
  TLinkReceiver receiver(env);
  receiver.ReceiveMessages(konfig);
  const QStringList replies = {QStringLiteral("KONFIG|PROGRAMM|OPXCLIENTSTD"), QStringLiteral("KONFIG|USER|OPXCLIENTSTD")};
  EXPECT_EQ(env.sent, replies);
  ASSERT_EQ(env.opened.size(), 1);
  EXPECT_EQ(env.opened[0].ServerName, QStringLiteral("localhost"));
  EXPECT_EQ(env.opened[0].Username, QStringLiteral("leser"));
  EXPECT_EQ(env.opened[0].Password, QStringLiteral("pw"));
  // While open, a settings message (even with other settings) only gets its two replies.
  info.DatabaseName = QStringLiteral("anders");
  receiver.ReceiveMessages(Frame(QStringLiteral("KONFIG|DB|") + info.ToKonfigXML(true)));
  EXPECT_EQ(env.sent, replies + replies);
  EXPECT_EQ(env.opened.size(), 1);
  EXPECT_TRUE(env.logs.isEmpty()) << env.logs.join(QLatin1Char('\n')).toStdString();

  // Broken settings are logged at level 2 with their own words.
  TRecordingEnv closed;
  TLinkReceiver r2(closed);
  r2.ReceiveMessages(Frame(QStringLiteral("KONFIG|DB|") +
                           QString::fromLatin1(QByteArray("<?xml version=\"1.0\"?><Andere/>").toBase64())));
  EXPECT_EQ(closed.sent, replies);
  EXPECT_EQ(closed.logs, QStringList{QStringLiteral("2 Fehler: XML-Datenfehler: \"\\OPXdatenbank\\\" nicht gefunden")});
}

TEST(TLinkReceiver, OverlongUnfinishedFrameIsDropped) {
  TRecordingEnv env;
  TLinkReceiver receiver(env, 64);
  receiver.ReceiveMessages(QByteArray(1, opxlink::STX) + QByteArray(40, 'A'));
  EXPECT_EQ(receiver.Pending().size(), 41);
  receiver.ReceiveMessages(QByteArray(40, 'A'));
  EXPECT_TRUE(receiver.Pending().isEmpty());
  EXPECT_EQ(env.logs, QStringList{QStringLiteral("3 Unvollständiger Rahmen verworfen: 81 Bytes ohne Endezeichen")});
  // The tail of the dropped frame has no STX and is ignored; the next frame is handled.
  receiver.ReceiveMessages(QByteArray("AAAA\x03") + Frame(QStringLiteral("UPDATE|ANZEIGE|")));
  EXPECT_EQ(env.calls, QStringList{QStringLiteral("check")});
}

// The database host: the link's host when the settings name the local machine (exactly
// "127.0.0.1" or "localhost"), else the settings' server. Database, user, port and TLS of the
// opened connection are checked end to end below.
TEST(TOPXDatenbank, HostForTakesTheLinkHostForTheLocalMachine) {
  struct Case {
    QString serverName;
    QString server;
  };
  const std::vector<Case> cases = {{QStringLiteral("127.0.0.1"), QStringLiteral("link.host")},
                                   {QStringLiteral("localhost"), QStringLiteral("link.host")},
                                   {QStringLiteral("LOCALHOST"), QStringLiteral("LOCALHOST")},
                                   {QStringLiteral("db.wache"), QStringLiteral("db.wache")}};
  for (const Case &c : cases) {
    TOPXDatabaseConnectionInfo info;
    info.ServerName = c.serverName;
    EXPECT_EQ(TOPXDatenbank::HostFor(info, QStringLiteral("link.host")), c.server) << c.serverName.toStdString();
  }
}

// ---------------------------------------------------------------------------------------------
// End to end: a display (link + database, on a small context) against the OPX test server and
// the real database.

class LinkEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    params = testdb::FromEnv();
    // The link server shares the database's loopback address, so "the link's host" is the database.
    ASSERT_TRUE(server.Listen(0, params.host)) << server.ErrorText().toStdString();
    TOPXDatabaseConnectionInfo konfig;
    konfig.ServerName = QStringLiteral("localhost"); // the display uses its link host
    konfig.DatabaseName = params.database;
    konfig.Username = params.user;
    konfig.Password = params.password;
    konfig.ServerPort = 4406;        // never applied: the standard port is used
    konfig.SSLConnection = false;   // never applied: TLS stays on
    server.SetKonfig(konfig);
    server.SetDispatchAccount({params.host, params.port, params.database, params.adminUser,
                               params.adminPassword, params.caFile});
    dir.WriteIni(QStringLiteral("[Server]\nHost=%3\nPort=%1\n[Datenbank]\nCADatei=%2\n[Anzeige]\nID=1\n")
                     .arg(server.Port())
                     .arg(params.caFile, params.host)
                     .toUtf8());
    context = std::make_unique<TTestContext>(dir.Path());
    db = std::make_unique<TOPXDatenbank>(*context);
    link = std::make_unique<TServerLink>(*context, *db);
    context->dbSource = [this] { return db->database(); };
    context->linkSource = [this] { return link->Connected(); };
    const auto setStatus = [this](const QString &s) { status = s; };
    QObject::connect(link.get(), &TServerLink::statusChanged, setStatus);
    QObject::connect(db.get(), &TOPXDatenbank::statusChanged, setStatus);
    QObject::connect(db.get(), &TOPXDatenbank::closed, [this] { link->Deactivate(); });
    const auto check = [this] { workflow << QStringLiteral("checksqleinsatzdaten"); };
    QObject::connect(db.get(), &TOPXDatenbank::opened, check);
    QObject::connect(link.get(), &TServerLink::checkRequested, check);
  }
  void TearDown() override {
    link.reset();
    db.reset();
    context.reset();
  }
  QString Log() const { return QString::fromUtf8(testutil::ReadAll(dir.File(QStringLiteral("Monitor.log")))); }
  int LogCount(const QString &text) const { return int(Log().count(text)); }
  bool WaitConnectedToDb(int count, int ms) {
    return testutil::WaitUntil([&] { return LogCount(QStringLiteral("Mit DB verbunden.")) >= count; }, ms);
  }

  testdb::Params params;
  testutil::TempInstallDir dir;
  TOPXTestServer server;
  std::unique_ptr<TTestContext> context;
  std::unique_ptr<TOPXDatenbank> db;
  std::unique_ptr<TServerLink> link;
  QString status;
  QStringList workflow;
};

TEST_F(LinkEndToEnd, ConnectsAnswersSettingsAndOpensDatabaseEncryptedReadOnly) {
  link->Activate();
  ASSERT_TRUE(WaitConnectedToDb(1, 20000)) << Log().toStdString();
  EXPECT_TRUE(Log().contains(QStringLiteral("Verbunden mit OPX-Server.")));
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.Received().size() >= 2; }, 5000));
  EXPECT_EQ(server.Received().size(), 2);
  EXPECT_EQ(server.CountReceived(QStringLiteral("KONFIG|PROGRAMM|OPXCLIENTSTD")), 1);
  EXPECT_EQ(server.CountReceived(QStringLiteral("KONFIG|USER|OPXCLIENTSTD")), 1);
  EXPECT_EQ(server.Received().value(0).message, QStringLiteral("KONFIG|PROGRAMM|OPXCLIENTSTD"));
  EXPECT_EQ(status, QStringLiteral("Verbunden (DB)"));
  EXPECT_EQ(workflow, QStringList{QStringLiteral("checksqleinsatzdaten")});
  // The built-in key is in use: said once, the key itself never.
  EXPECT_EQ(Log().count(QStringLiteral("| Warnung   | Die Serververbindung verwendet den eingebauten Standardschlüssel.")), 1);
  EXPECT_FALSE(Log().contains(QLatin1String(DefaultLinkKey)));
  // Opened on the link's host (the settings say "localhost"), with the settings' database,
  // user and password, and no port of its own (the settings' 4406 is not used).
  const QSqlDatabase session = db->database();
  EXPECT_EQ(session.hostName(), params.host);
  EXPECT_EQ(session.databaseName(), params.database);
  EXPECT_EQ(session.userName(), params.user);
  EXPECT_EQ(session.password(), params.password);
  EXPECT_EQ(session.port(), -1);

  // Encrypted, read-only, on the standard port.
  QSqlDatabase conn = db->database();
  QSqlQuery q(conn);
  ASSERT_TRUE(q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && q.next());
  EXPECT_FALSE(q.value(1).toString().isEmpty());
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT @@session.tx_read_only, @@port")) && q.next());
  EXPECT_EQ(q.value(0).toInt(), 1);
  EXPECT_EQ(q.value(1).toInt(), 3306);
  EXPECT_FALSE(q.exec(QStringLiteral("CREATE TEMPORARY TABLE t_link (a INT)")));
  EXPECT_FALSE(q.exec(QStringLiteral("UPDATE OPTIONEN SET WERT = WERT WHERE 1 = 0")));
  q.finish();

  // Deployment messages reach the workflow; ENQ is answered with one ACK.
  server.SendEinsatzNew();
  server.SendEnq();
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.CountReceived(kAck) == 1 && workflow.size() == 2; }, 5000));
  EXPECT_TRUE(status.endsWith(QStringLiteral(" - Verbunden"))) << status.toStdString();

  // A second settings message while open: two replies, nothing reopened.
  const int opened = LogCount(QStringLiteral("Mit DB verbunden."));
  server.SendKonfig();
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.CountReceived(QStringLiteral("KONFIG|USER|OPXCLIENTSTD")) == 2; }, 5000));
  testutil::Spin(200);
  EXPECT_EQ(LogCount(QStringLiteral("Mit DB verbunden.")), opened);
  // Neither the database password nor the link key reaches the log.
  EXPECT_FALSE(Log().contains(params.password));
  EXPECT_FALSE(Log().contains(kKey));
}

TEST_F(LinkEndToEnd, SilentServerIsDroppedByTheWatchdogAndReconnected) {
  server.SetSendKonfigOnConnect(false);
  link->pingtimer->setInterval(300);
  link->connecttimer->setInterval(400);
  link->Activate();
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.ClientCount() == 1; }, 5000));
  server.SendEnq(); // the watchdog starts with the first data
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.CountReceived(kAck) == 1; }, 5000));
  // Nothing more arrives: the watchdog drops the link, connecttimer brings it back.
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.ConnectionsSeen() >= 2; }, 5000)) << Log().toStdString();
  EXPECT_TRUE(Log().contains(QStringLiteral("Reconnect TCP ")));
  EXPECT_TRUE(testutil::WaitUntil([&] { return server.ClientCount() == 1; }, 3000));
}

TEST_F(LinkEndToEnd, ServerGoneGivesStatusAndReconnect) {
  link->connecttimer->setInterval(300);
  link->Activate();
  ASSERT_TRUE(WaitConnectedToDb(1, 20000)) << Log().toStdString();
  server.Close();
  ASSERT_TRUE(testutil::WaitUntil([&] { return status == QStringLiteral("Getrennt."); }, 5000)) << status.toStdString();
  // Reconnect attempts to a closed port fail with the error line and status.
  ASSERT_TRUE(testutil::WaitUntil([&] { return status == QStringLiteral("TCP-Fehler"); }, 5000)) << status.toStdString();
  EXPECT_TRUE(Log().contains(QStringLiteral("TCP getrennt: 0"))) << Log().toStdString();
}

TEST_F(LinkEndToEnd, DatabaseRestartDropsTheLinkAndReopensWithoutHelp) {
  link->connecttimer->setInterval(500);
  db->dbchecktimer->setInterval(300);
  server.SetKonfigInterval(1000);
  link->Activate();
  ASSERT_TRUE(WaitConnectedToDb(1, 20000)) << Log().toStdString();
  const int connections = server.ConnectionsSeen();
  // Every read of the link writes its own status line, so the settings message sent each second
  // may overwrite "Verbunden (DB)" before the test looks: keep every status line.
  QStringList statuses;
  const auto keep = [&](const QString &s) {
    status = s;
    statuses << s;
  };
  QObject::connect(link.get(), &TServerLink::statusChanged, keep);
  QObject::connect(db.get(), &TOPXDatenbank::statusChanged, keep);
  ASSERT_TRUE(testdb::StopServer());
  ASSERT_TRUE(testutil::WaitUntil([&] { return LogCount(QStringLiteral("Verbindung zur Datenbank verloren.")) == 1; }, 15000))
      << Log().toStdString();
  EXPECT_FALSE(db->Connected());
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.ConnectionsSeen() > connections; }, 5000));
  const bool started = testdb::StartServer();
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitConnectedToDb(2, 60000)) << Log().toStdString();
  EXPECT_TRUE(db->Connected());
  const qsizetype reopened = statuses.lastIndexOf(QStringLiteral("Verbunden (DB)"));
  ASSERT_GE(reopened, 0) << statuses.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(statuses.lastIndexOf(QStringLiteral("Verbunden.")), reopened - 1);
  // Anything after it is a read of the link with the database open.
  for (const QString &s : statuses.mid(reopened + 1))
    EXPECT_TRUE(s.endsWith(QStringLiteral(" - Verbunden"))) << s.toStdString();
}

// Opens the test database through the display's own connection with the given CA file, as
// the read-only user; returns the error text, or an empty text (and a test failure) when it
// opened. Nothing may be left open either way.
QString RefusalWithCa(const testdb::Params &params, const QString &caFile) {
  testutil::TempInstallDir dir;
  dir.WriteIni(QStringLiteral("[Datenbank]\nCADatei=%1\n").arg(caFile).toUtf8());
  TTestContext context(dir.Path());
  TOPXDatenbank db(context);
  TOPXDatabaseConnectionInfo info = DatabaseInfo(params);
  QString refusal;
  try {
    db.Open(info, params.host);
    ADD_FAILURE() << "opened with " << caFile.toStdString();
  } catch (const EOPXDatabaseError &e) {
    refusal = e.Message();
  }
  EXPECT_FALSE(db.Connected());
  return refusal;
}

// The server certificate is checked against the configured CA: a foreign CA refuses the
// connection, a missing CA file is an error of its own, and nothing is left open.
TEST(TOPXDatenbank, RefusesServerNotSignedByTheConfiguredCa) {
  const testdb::Params params = testdb::FromEnv();
  struct Case {
    QString caFile;
    QString messagePart;
  };
  const std::vector<Case> cases = {
      {QStringLiteral(WACHTAFEL_TEST_DATA "/fremde-ca.pem"), QStringLiteral("certificate")},
      {QStringLiteral(WACHTAFEL_TEST_DATA "/gibt-es-nicht.pem"), QStringLiteral("CA-Datei der Datenbank nicht gefunden")},
  };
  for (const Case &c : cases) {
    const QString refusal = RefusalWithCa(params, c.caFile);
    EXPECT_TRUE(refusal.contains(c.messagePart, Qt::CaseInsensitive)) << refusal.toStdString();
  }
}

// The chain check of the client library alone lets a server through whose certificate comes
// from the configured CA but names another host; the display refuses it before the password
// goes out. The test server is restarted with such a certificate and restored afterwards.
TEST(TOPXDatenbank, RefusesServerWhoseCertificateNamesAnotherHost) {
  const testdb::Params params = testdb::FromEnv();
  struct Restore {
    ~Restore() {
      qunsetenv("WACHTAFEL_DB_SERVER_CERT");
      testdb::StopServer();
      testdb::StartServer();
    }
  } restore;
  ASSERT_TRUE(testdb::StopServer());
  qputenv("WACHTAFEL_DB_SERVER_CERT", "anderer-name");
  ASSERT_TRUE(testdb::StartServer());
  qunsetenv("WACHTAFEL_DB_SERVER_CERT");

  {
    QSqlDatabase bare = testdb::TryOpen(QStringLiteral("tst_fremder_name"), params.user, params.password,
                                        testdb::TlsOptions(params.caFile));
    EXPECT_TRUE(bare.isOpen()) << "the driver's own check is expected to pass: "
                               << bare.lastError().text().toStdString();
  }
  testdb::Close(QStringLiteral("tst_fremder_name"));

  const QString refusal = RefusalWithCa(params, params.caFile);
  EXPECT_TRUE(refusal.startsWith(QStringLiteral("Zertifikat des Datenbankservers %1:3306 abgelehnt: ").arg(params.host)))
      << refusal.toStdString();
  EXPECT_TRUE(refusal.contains(QStringLiteral("host name"), Qt::CaseInsensitive)) << refusal.toStdString();
}

// An error in the handling of a lost connection (here: the hook that closes the link) is
// logged; it never reaches the event loop.
TEST(TOPXDatenbank, ErrorWhileHandlingALostConnectionIsLogged) {
  const testdb::Params params = testdb::FromEnv();
  testutil::TempInstallDir dir;
  dir.WriteIni(QStringLiteral("[Datenbank]\nCADatei=%1\n").arg(params.caFile).toUtf8());
  TTestContext context(dir.Path());
  TOPXDatenbank db(context);
  QObject::connect(&db, &TOPXDatenbank::closed, [] { throw EOPXError(QStringLiteral("Verbindung bleibt hängen")); });
  TOPXDatabaseConnectionInfo info = DatabaseInfo(params);
  ASSERT_NO_THROW(db.Open(info, params.host));
  QSqlDatabase conn = db.database();
  const QString id = testdb::Scalar(conn, QStringLiteral("SELECT CONNECTION_ID()")).toString();
  {
    QSqlDatabase killer = testdb::OpenReadOnly(QStringLiteral("tst_killer"));
    testdb::Exec(killer, QStringLiteral("KILL ") + id);
  }
  testdb::Close(QStringLiteral("tst_killer"));
  db.dbchecktimer->setInterval(50);
  const auto log = [&] { return QString::fromUtf8(testutil::ReadAll(dir.File(QStringLiteral("Monitor.log")))); };
  EXPECT_TRUE(testutil::WaitUntil(
      [&] { return log().contains(QStringLiteral("Fehler bei DisconnectDB: Verbindung bleibt hängen")); }, 5000))
      << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Verbindung zur Datenbank verloren.")));
  EXPECT_FALSE(db.Connected());
}

// The session itself is read-only, not only the display's account: opened with the dispatch
// account, which may write, every writing statement is refused as a write in a read-only
// transaction (server error 1792), while the same statements pass on that account's own
// connection.
TEST(TOPXDatenbank, SessionRefusesWritesEvenForAnAccountThatMayWrite) {
  const testdb::Params params = testdb::FromEnv();
  testutil::TempInstallDir dir;
  dir.WriteIni(QStringLiteral("[Datenbank]\nCADatei=%1\n").arg(params.caFile).toUtf8());
  TTestContext context(dir.Path());
  TOPXDatenbank db(context);
  TOPXDatabaseConnectionInfo info = DatabaseInfo(params, true);
  ASSERT_NO_THROW(db.Open(info, params.host));
  ASSERT_TRUE(db.Connected());
  // Statements that change nothing even where they are allowed.
  const QStringList writes = {
      QStringLiteral("UPDATE OPTIONEN SET WERT = WERT WHERE 1 = 0"),
      QStringLiteral("DELETE FROM OPTIONEN WHERE 1 = 0"),
      QStringLiteral("INSERT INTO OPTIONEN (NAME, WERT) SELECT NAME, WERT FROM OPTIONEN WHERE 1 = 0"),
  };
  QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("tst_readonly_admin"));
  for (const QString &sql : writes) {
    QSqlQuery allowed(admin);
    EXPECT_TRUE(allowed.exec(sql)) << sql.toStdString() << ": " << allowed.lastError().text().toStdString();
    QSqlQuery q(db.database());
    EXPECT_FALSE(q.exec(sql)) << sql.toStdString();
    EXPECT_EQ(q.lastError().nativeErrorCode(), QStringLiteral("1792"))
        << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
  admin = QSqlDatabase();
  testdb::Close(QStringLiteral("tst_readonly_admin"));
  db.Close();
}

// A further session opened on another thread with the display's parameters is like the
// display's own: encrypted, read-only, and a statement that runs longer than
// "Datenbank"/"Abfragezeit" is ended by the server with an error instead of holding its caller.
TEST(TOPXDatenbank, WorkerSessionIsReadOnlyAndEndsSlowStatements) {
  const testdb::Params params = testdb::FromEnv();
  testutil::TempInstallDir dir;
  dir.WriteIni(QStringLiteral("[Datenbank]\nCADatei=%1\nAbfragezeit=1\n").arg(params.caFile).toUtf8());
  TTestContext context(dir.Path());
  TOPXDatenbank db(context);
  TOPXDatabaseConnectionInfo info = DatabaseInfo(params, true);
  ASSERT_NO_THROW(db.Open(info, params.host));
  const TOPXSessionParams session = db.SessionParams();
  ASSERT_TRUE(session.isValid());
  EXPECT_EQ(session.statementTimeSec, 1);
  {
    QSqlQuery own(db.database());
    EXPECT_FALSE(own.exec(QStringLiteral("SELECT SLEEP(5)")) && own.next() && own.value(0).toInt() == 0);
  }
  QString cipher, writeError, sleepError;
  bool sleptFully = true;
  std::thread worker([&] {
    {
      QSqlDatabase w = TOPXDatenbank::OpenSession(session, QStringLiteral("tst_worker_session"));
      QSqlQuery q(w);
      if (q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && q.next())
        cipher = q.value(1).toString();
      if (!q.exec(QStringLiteral("DELETE FROM OPTIONEN WHERE 1 = 0")))
        writeError = q.lastError().nativeErrorCode();
      // MariaDB ends SLEEP either with an error or with the result 1 (interrupted).
      if (!q.exec(QStringLiteral("SELECT SLEEP(5)")))
        sleepError = q.lastError().text();
      else
        sleptFully = q.next() && q.value(0).toInt() == 0;
      if (!sleepError.isEmpty())
        sleptFully = false;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_worker_session"));
  });
  worker.join();
  EXPECT_FALSE(cipher.isEmpty());
  EXPECT_EQ(writeError, QStringLiteral("1792"));
  EXPECT_FALSE(sleptFully) << sleepError.toStdString();
  db.Close();
  EXPECT_FALSE(db.SessionParams().isValid());
}

// A key of the station's own gives no warning about the built-in one.
TEST(TServerLink, OwnKeyGivesNoDefaultKeyWarning) {
  testutil::TempInstallDir dir;
  dir.WriteIni(QByteArrayLiteral("[Server]\nHost=127.0.0.1\nPort=1\nSchluessel=eigener-schluessel-der-wache\n"));
  TTestContext context(dir.Path());
  TOPXDatenbank db(context);
  TServerLink link(context, db);
  link.Activate();
  link.Activate();
  const QString log = QString::fromUtf8(testutil::ReadAll(dir.File(QStringLiteral("Monitor.log"))));
  EXPECT_FALSE(log.contains(QStringLiteral("Standardschlüssel"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("eigener-schluessel-der-wache")));
}

// A database that cannot be opened, or is lost, while the server link stays up is opened again
// with the last settings (the server sends its settings only once per connection): an account
// locked for a moment, a server that is down and comes up, a restart noticed by a check. One
// log line when it becomes unreachable (per reason), one when it is back.
TEST(TOPXDatenbank, OpenIsRetriedUntilTheDatabaseAnswers) {
  struct Case {
    const char *name;
    bool openFirst;                       // the first open works, then the database goes
    std::function<bool()> breakIt, mend;  // how the database becomes unreachable and back
  };
  // The display's account on every host it is defined for.
  const auto lockAccount = [](bool lock) {
    QString sql;
    for (const QString &h : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), testdb::FromEnv().host})
      sql += QStringLiteral("ALTER USER IF EXISTS '%1'@'%2' ACCOUNT %3;")
                 .arg(testdb::FromEnv().user, h, lock ? QStringLiteral("LOCK") : QStringLiteral("UNLOCK"));
    return testdb::AdminSql(sql);
  };
  const Case cases[] = {
      {"account locked, then unlocked", false, [&] { return lockAccount(true); }, [&] { return lockAccount(false); }},
      {"server down, then up", false, [] { return testdb::StopServer(); }, [] { return testdb::StartServer(); }},
      {"server restarted during a check", true, [] { return testdb::StopServer(); }, [] { return testdb::StartServer(); }},
  };
  const testdb::Params params = testdb::FromEnv();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempInstallDir dir;
    dir.WriteIni(QStringLiteral("[Datenbank]\nCADatei=%1\n").arg(params.caFile).toUtf8());
    TTestContext context(dir.Path());
    TOPXDatenbank db(context);
    int opened = 0;
    QStringList unavailable;
    QObject::connect(&db, &TOPXDatenbank::opened, [&] { ++opened; });
    QObject::connect(&db, &TOPXDatenbank::unavailable, [&](const QString &r) { unavailable << r; });
    TOPXDatabaseConnectionInfo info = DatabaseInfo(params);
    const auto log = [&] { return QString::fromUtf8(testutil::ReadAll(dir.File(QStringLiteral("Monitor.log")))); };
    if (c.openFirst) {
      ASSERT_NO_THROW(db.Open(info, params.host));
      ASSERT_TRUE(c.breakIt());
      // The check's query notices the loss.
      EXPECT_ANY_THROW(OpenQuery(db.database(), QStringLiteral("SELECT 1")));
      ASSERT_TRUE(testutil::WaitUntil([&] { return !db.Connected() && db.Retrying(); }, 10000)) << log().toStdString();
    } else {
      ASSERT_TRUE(c.breakIt());
      EXPECT_ANY_THROW(db.Open(info, params.host));
      EXPECT_FALSE(db.Connected());
      EXPECT_TRUE(db.Retrying());
      EXPECT_FALSE(unavailable.isEmpty());
      // Further failed tries with the same reason stay quiet.
      testutil::Spin(6000);
    }
    ASSERT_TRUE(c.mend());
    EXPECT_TRUE(testutil::WaitUntil([&] { return db.Connected(); }, 90000)) << log().toStdString();
    EXPECT_EQ(opened, c.openFirst ? 2 : 1);
    EXPECT_FALSE(db.Retrying());
    EXPECT_EQ(log().count(QStringLiteral("Die Datenbank ist wieder erreichbar.")), 1) << log().toStdString();
    if (!c.openFirst)
      EXPECT_EQ(log().count(QStringLiteral("Die Datenbank ist nicht erreichbar:")), 1) << log().toStdString();
    db.Close();
  }
}

// The test server writes the display option with its own dispatch account.
TEST(OPXTestServer, SetsAndClearsTheDisplayOption) {
  const testdb::Params params = testdb::FromEnv();
  TOPXTestServer server;
  server.SetDispatchAccount({params.host, params.port, params.database, params.adminUser,
                             params.adminPassword, params.caFile});
  const QString name = QStringLiteral("EINSATZANZEIGE91");
  QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("tst_testserver_admin"));
  const auto value = [&] {
    return testdb::Scalar(admin, QStringLiteral("SELECT COALESCE(MAX(WERT), 'fehlt') FROM OPTIONEN WHERE NAME = '%1'").arg(name)).toString();
  };
  server.SetAnzeige(QStringLiteral("91"), QStringLiteral("4711"));
  EXPECT_EQ(value(), QStringLiteral("4711"));
  server.SetAnzeige(QStringLiteral("91"), QStringLiteral("4712"));
  EXPECT_EQ(value(), QStringLiteral("4712"));
  server.ClearAnzeige(QStringLiteral("91"));
  EXPECT_EQ(value(), QString());
  testdb::Exec(admin, QStringLiteral("DELETE FROM OPTIONEN WHERE NAME = '%1'").arg(name));
  admin = QSqlDatabase();
  testdb::Close(QStringLiteral("tst_testserver_admin"));
}

} // namespace
