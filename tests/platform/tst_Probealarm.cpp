// The test-alarm channel: a request from the display's own user arrives as a signal, the socket
// file is the user's alone, another user is refused (by the file's mode, and by the peer check
// when the file is opened up), and the marking of page, announcement and printout.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Probealarm.h"
#include "ProbealarmClient.h"
#include "TestUtil.h"

namespace {

using probealarmclient::Senden;
using probealarmclient::TAntwort;

class Kanal : public ::testing::Test {
protected:
  void SetUp() override {
    pfad = dir.filePath(QStringLiteral("probealarm.sock"));
    server = std::make_unique<TProbealarmServer>(pfad);
    QObject::connect(server.get(), &TProbealarmServer::probealarmAngefordert, [this] { ++angefordert; });
    server->OnLog = [this](const QString &t) { log << t; };
    QString fehler;
    ASSERT_TRUE(server->Starten(fehler)) << fehler.toStdString();
  }
  QTemporaryDir dir;
  QString pfad;
  std::unique_ptr<TProbealarmServer> server;
  int angefordert = 0;
  QStringList log;
};

TEST_F(Kanal, RequestOfTheOwnUserArrivesAndTheSocketIsTheUsersAlone) {
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(pfad).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  const TAntwort a = Senden(pfad);
  EXPECT_EQ(a.rc, 0) << a.meldung.toStdString();
  EXPECT_EQ(a.meldung, QStringLiteral("Probealarm ausgelöst: die Anzeige zeigt jetzt \"PROBEALARM – KEIN EINSATZ\"."));
  EXPECT_TRUE(testutil::WaitUntil([&] { return angefordert == 1; }));
}

TEST_F(Kanal, DisplayRefusesAndNoDisplayRunning) {
  server->Annehmen = [] { return QStringLiteral("ein echter Einsatz wird angezeigt"); };
  const TAntwort nein = Senden(pfad);
  EXPECT_EQ(nein.rc, 1);
  EXPECT_EQ(nein.meldung, QStringLiteral("Die Anzeige hat den Probealarm abgelehnt: ein echter Einsatz wird angezeigt"));
  EXPECT_EQ(angefordert, 0);

  server.reset(); // the display ended
  const TAntwort keine = Senden(pfad);
  EXPECT_EQ(keine.rc, 2);
  EXPECT_TRUE(keine.meldung.startsWith(QStringLiteral("Keine laufende Anzeige gefunden"))) << keine.meldung.toStdString();
}

TEST_F(Kanal, SecondDisplayDoesNotTakeTheChannelOfARunningOne) {
  TProbealarmServer zweiter(pfad);
  QString fehler;
  EXPECT_FALSE(zweiter.Starten(fehler));
  EXPECT_TRUE(fehler.contains(QStringLiteral("antwortet schon eine laufende Anzeige"))) << fehler.toStdString();
  EXPECT_EQ(Senden(pfad).rc, 0) << "the first display keeps its channel";
}

TEST(Peer, OwnUserMayTrigger) {
  // The check on a socket pair, whose peer is this process.
  int fd[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
  QString grund;
  EXPECT_TRUE(PeerDarfAusloesen(fd[0], grund)) << grund.toStdString();
  ::close(fd[0]);
  ::close(fd[1]);
}

// Another user of the machine: as root the client runs as "nobody" (runuser), a plain Python
// client so that no build output needs to be readable for that user.
TEST_F(Kanal, AnotherUserCannotTrigger) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a client as another user; Peer.OwnUserMayTrigger covers the check itself";
  const QString client = probealarmclient::PythonClient();
  auto alsNobody = [&] {
    QProcess p;
    p.start(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                        QStringLiteral("python3"), QStringLiteral("-c"), client, pfad});
    EXPECT_TRUE(testutil::WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
  };

  // As installed: the socket's mode keeps the other user out.
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  EXPECT_EQ(alsNobody(), QStringLiteral("CONNECT 13")) << "EACCES";

  // Opened up by mistake: the peer check refuses all the same.
  ::chmod(QFile::encodeName(pfad).constData(), 0666);
  const QString antwort = alsNobody();
  EXPECT_TRUE(antwort.startsWith(QStringLiteral("ANSWER ABGELEHNT Nicht berechtigt"))) << antwort.toStdString();
  testutil::Spin(200);
  EXPECT_EQ(angefordert, 0);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("Probealarm abgelehnt: der Aufruf kommt von Benutzer "))) << log[0].toStdString();
}

TEST(Markierung, PageAnnouncementAndPrintout) {
  const QString seite = ProbealarmSeite(QStringLiteral("<html><BODY class=\"x\"><h1>Brand</h1></BODY></html>"));
  EXPECT_TRUE(seite.startsWith(QStringLiteral("<html><BODY class=\"x\"><div id=\"probealarm\" ")));
  EXPECT_TRUE(seite.contains(QStringLiteral(">PROBEALARM – KEIN EINSATZ</div><h1>Brand</h1>")));
  EXPECT_TRUE(ProbealarmSeite(QStringLiteral("<h1>ohne body</h1>")).startsWith(QStringLiteral("<div id=\"probealarm\"")));

  EXPECT_EQ(ProbealarmAnsage(QStringLiteral("Brand, Altstadt")),
            QStringLiteral("Probealarm. Kein Einsatz. Brand, Altstadt Probealarm. Kein Einsatz."));

  EXPECT_EQ(ProbealarmBericht(QStringLiteral("Einsatz 1"), false),
            QStringLiteral("PROBEALARM – KEIN EINSATZ\r\n\r\nEinsatz 1\r\nPROBEALARM – KEIN EINSATZ\r\n"));
  const QString html = ProbealarmBericht(QStringLiteral("<body><p>Einsatz 1</p></body>"), true);
  EXPECT_EQ(html.count(QStringLiteral("PROBEALARM – KEIN EINSATZ")), 2);
  EXPECT_TRUE(html.endsWith(QStringLiteral("KEIN EINSATZ</h1></body>")));
}

TEST(Kanalpfad, RuntimeFolderPerInstallationElseTheInstallation) {
  const QByteArray alt = qgetenv("XDG_RUNTIME_DIR");
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const QString a = ProbealarmSocketPfad(QStringLiteral("/opt/wachtafel"));
  EXPECT_TRUE(a.startsWith(runtime.path() + QStringLiteral("/wachtafel-probealarm-")));
  EXPECT_NE(a, ProbealarmSocketPfad(QStringLiteral("/opt/wachtafel2")));
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ProbealarmSocketPfad(QStringLiteral("/opt/wachtafel/")), QStringLiteral("/opt/wachtafel/probealarm.sock"));
  if (!alt.isEmpty())
    qputenv("XDG_RUNTIME_DIR", alt);
}

} // namespace
