#pragma once
// The one stand-in for the display window as the libraries see it (TWachtafelContext), for
// tests, benchmarks and tools: an installation folder with its "monitor.ini", a real log file,
// optionally the test database (read-only user), a link flag and an HTTP client. Every service
// can be replaced after construction:
//
//   TTestContext ctx("[Karte]\nZoom=15\n");        throw-away folder, test database
//   TTestContext bare({}, false);                  no database
//   TTestContext demo(folder, logFile);            an existing folder, read as it is
//   ctx.link = false;                              the server link is down
//   ctx.linkSource = [&] { return link.Connected(); };   or follows a real link
//   ctx.dbSource = [&] { return db.database(); };        the database of a real connection
//   ctx.SetLog(nullptr);                           no log, as before the window was shown
#include <QNetworkAccessManager>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "WachtafelContext.h"

class TTestContext : public TWachtafelContext {
public:
  // A throw-away installation folder holding `ini` as "monitor.ini"; with `withDatabase` the
  // test database as the read-only user (a failure to reach it fails the running test).
  explicit TTestContext(const QByteArray &ini = QByteArray(), bool withDatabase = true);
  // An existing installation folder, used as it is; no database until one is set. The log is
  // `logFile`, by default "Monitor.log" of the folder.
  explicit TTestContext(const QString &installDir, const QString &logFile = QString());
  ~TTestContext() override;

  QString InstallDir() const override { return sDir; }
  TMonitorSettings &ini() override { return *oSettings; }
  TLogFile *LogFileSys() override { return pLog; }
  QSqlDatabase database() override { return dbSource ? dbSource() : db; }
  bool LinkConnected() const override { return linkSource ? linkSource() : link; }
  QNetworkAccessManager *https() override { return pHttps; }

  // Replaces the log (null: no log) or the HTTP client (not owned).
  void SetLog(TLogFile *log) { pLog = log; }
  void SetHttps(QNetworkAccessManager *http) { pHttps = http; }

  // Writes a file into the installation folder; throws when that fails.
  void WriteFile(const QString &name, const QByteArray &bytes);
  // Path of the context's own log file.
  QString LogFileName() const { return sLogFile; }
  // Every entry of the own log so far as "LEVELWORD: text".
  QStringList LogTexts() const;

  // The server link is up (LinkConnected), unless linkSource is set.
  bool link = true;
  std::function<bool()> linkSource;
  // The database (database()), unless dbSource is set.
  QSqlDatabase db;
  std::function<QSqlDatabase()> dbSource;

private:
  std::unique_ptr<QTemporaryDir> oTempDir;
  QString sDir;
  QString sLogFile;
  QString sConnection; // the test database connection this context opened, if any
  std::unique_ptr<TMonitorSettings> oSettings;
  std::unique_ptr<TLogFile> oLog;
  TLogFile *pLog = nullptr;
  QNetworkAccessManager oHttps;
  QNetworkAccessManager *pHttps = &oHttps;
};
