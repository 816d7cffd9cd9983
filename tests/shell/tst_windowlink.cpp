// The real window on the link: shown headless, it activates the link, answers the settings
// message and opens the database; once closing, it no longer reconnects.
#include <gtest/gtest.h>

#include "ConnectedInstall.h"
#include "OPXTestServer.h"
#include "TestUtil.h"
#include "mdlwachtafel.h"
#include "WachtafelApp.h"
#include "mdlkommunikation.h"
#include "ufrmmain.h"

namespace {

TEST(WindowLink, ShownWindowConnectsOpensTheDatabaseAndStopsReconnectingWhenClosed) {
  TConnectedInstall install;
  ASSERT_TRUE(install.Start(QStringLiteral("[Logging]\nLevel=9\n")));
  testutil::TempInstallDir &dir = install.dir;
  TOPXTestServer &server = install.server;
  QStringList workflow;
  SetWorkflowObserver([&](const QString &routine, bool) { workflow << routine; });
  auto app = std::make_unique<TWachtafelApp>(dir.Path());
  Tfrmmain *w = &app->Window();
  EXPECT_EQ(app->Link().connecttimer->interval(), 20000);
  EXPECT_TRUE(app->Link().connecttimer->isActive());
  EXPECT_EQ(app->Link().pingtimer->interval(), 90000);
  EXPECT_FALSE(app->Link().pingtimer->isActive());
  EXPECT_FALSE(app->LinkConnected());
  w->ShowMain();
  const auto log = [&] { return QString::fromUtf8(testutil::ReadAll(dir.File(QStringLiteral("Monitor.log")))); };
  ASSERT_TRUE(testutil::WaitUntil([&] { return log().contains(QStringLiteral("Mit DB verbunden.")); }, 20000))
      << log().toStdString();
  EXPECT_TRUE(app->LinkConnected());
  EXPECT_TRUE(app->database().isOpen());
  EXPECT_EQ(w->StatusText(), QStringLiteral("Verbunden (DB)"));
  EXPECT_TRUE(app->Link().pingtimer->isActive());
  EXPECT_TRUE(log().contains(QStringLiteral("| Hinweis   | Verbunden mit OPX-Server.")));
  EXPECT_TRUE(log().contains(QStringLiteral("| Hinweis   | Mit DB verbunden.")));
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.CountReceived(QStringLiteral("KONFIG|USER|OPXCLIENTSTD")) == 1; }, 5000));

  workflow.clear();
  server.SendUpdateAnzeige();
  ASSERT_TRUE(testutil::WaitUntil([&] { return workflow.contains(QStringLiteral("checksqleinsatzdaten")); }, 5000));

  // Closing: the link is not rebuilt any more.
  app->Link().connecttimer->setInterval(100);
  w->close();
  EXPECT_TRUE(w->bclose);
  const int seen = server.ConnectionsSeen();
  server.DisconnectClients();
  testutil::Spin(600);
  EXPECT_EQ(server.ConnectionsSeen(), seen);
  SetWorkflowObserver({});
}
} // namespace

namespace {

// The server link is up but the database it names cannot be opened (here: a wrong password): the
// page says that the database is missing, not the server, and the display keeps trying.
TEST(WindowLink, PageSaysTheDatabaseIsMissingWhileTheLinkIsUp) {
  TConnectedInstall install;
  ASSERT_TRUE(install.Start());
  TOPXDatabaseConnectionInfo konfig;
  konfig.ServerName = QStringLiteral("127.0.0.1");
  konfig.DatabaseName = install.params.database;
  konfig.Username = install.params.user;
  konfig.Password = QStringLiteral("falsches-passwort");
  install.server.SetKonfig(konfig);
  auto app = std::make_unique<TWachtafelApp>(install.dir.Path());
  Tfrmmain *w = &app->Window();
  w->ShowMain();
  ASSERT_TRUE(testutil::WaitUntil([&] { return w->ShownHtml().contains(QStringLiteral("Keine Verbindung zur Datenbank")); }, 30000))
      << w->ShownHtml().toStdString();
  EXPECT_TRUE(app->LinkConnected());
  EXPECT_FALSE(w->ShownHtml().contains(QStringLiteral("keine Verbindung zum OPX-Server")));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Keine Verbindung zur Datenbank"));
  EXPECT_FALSE(w->ShownHtml().contains(QStringLiteral("falsches-passwort")));
}

} // namespace
