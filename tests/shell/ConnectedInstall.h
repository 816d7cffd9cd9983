#pragma once
// A display installation that reaches the test database: an OPX test server that hands out the
// database settings (read-only user), and an installation folder whose monitor.ini points the
// display at that server, with the database's CA file. The server listens on the database's
// loopback address, so the settings' "127.0.0.1" (the link's own host) is the database.
#include <gtest/gtest.h>

#include "OPXTestServer.h"
#include "TestDatabase.h"
#include "TestUtil.h"

struct TConnectedInstall {
  testdb::Params params = testdb::FromEnv();
  TOPXTestServer server;
  testutil::TempInstallDir dir;

  // Starts the server; monitor.ini gets [Server], [Datenbank] CADatei and then `extraIni`.
  ::testing::AssertionResult Start(const QString &extraIni = QString()) {
    if (!server.Listen(0, params.host))
      return ::testing::AssertionFailure() << server.ErrorText().toStdString();
    TOPXDatabaseConnectionInfo konfig;
    konfig.ServerName = QStringLiteral("127.0.0.1");
    konfig.DatabaseName = params.database;
    konfig.Username = params.user;
    konfig.Password = params.password;
    server.SetKonfig(konfig);
    dir.WriteIni(QStringLiteral("[Server]\nHost=%1\nPort=%2\n[Datenbank]\nCADatei=%3\n%4")
                     .arg(params.host)
                     .arg(server.Port())
                     .arg(params.caFile, extraIni)
                     .toUtf8());
    return ::testing::AssertionSuccess();
  }
};
