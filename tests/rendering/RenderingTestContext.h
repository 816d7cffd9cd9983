#pragma once
// A stand-in for the main window as the page engines see it: a throw-away installation folder
// with its "monitor.ini", a real log file, the test database (read-only user) and an HTTP client.
#include <QFile>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "WachtafelContext.h"

class TRenderingTestContext : public TWachtafelContext {
public:
  explicit TRenderingTestContext(const QByteArray &ini = QByteArray(), bool withDatabase = true)
      : ownsConnection(withDatabase) {
    WriteFile(QStringLiteral("monitor.ini"), ini);
    settings = std::make_unique<TMonitorSettings>(dir.File(QStringLiteral("monitor.ini")));
    log = std::make_unique<TLogFile>(nullptr, dir.File(QStringLiteral("wachtafel.log")), 9, 0);
    if (withDatabase)
      db = testdb::OpenReadOnly(QStringLiteral("rendering"));
  }
  // Closes the connection only when this context opened it: a context without a database may
  // live next to one that has it.
  ~TRenderingTestContext() override {
    db = QSqlDatabase();
    if (ownsConnection)
      testdb::Close(QStringLiteral("rendering"));
  }

  QString InstallDir() const override { return dir.Path(); }
  TMonitorSettings &ini() override { return *settings; }
  TLogFile *LogFileSys() override { return log.get(); }
  QSqlDatabase database() override { return db; }
  bool LinkConnected() const override { return link; }
  QNetworkAccessManager *https() override { return &http; }

  void WriteFile(const QString &name, const QByteArray &bytes) {
    ASSERT_TRUE(testutil::WriteAll(dir.File(name), bytes)) << name.toStdString();
  }
  // Every log entry written so far as "LEVELWORD: text".
  QStringList LogTexts() const {
    QFile f(dir.File(QStringLiteral("wachtafel.log")));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
      return out;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
      out << line.section(QStringLiteral(" | "), 2, 2).trimmed() + QStringLiteral(": ") +
                 line.section(QStringLiteral(" | "), 3);
    return out;
  }

  bool link = true;
  QSqlDatabase db;

private:
  const bool ownsConnection;
  testutil::TempInstallDir dir;
  std::unique_ptr<TMonitorSettings> settings;
  std::unique_ptr<TLogFile> log;
  QNetworkAccessManager http;
};
