#pragma once
// A stand-in for the main window as the page engines see it: a throw-away installation folder
// with its "monitor.ini", a real log file, the test database (read-only user) and an HTTP client.
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "TestDatabase.h"
#include "WachtafelContext.h"

class TRenderingTestContext : public TWachtafelContext {
public:
  explicit TRenderingTestContext(const QByteArray &ini = QByteArray(), bool withDatabase = true) {
    dir.setAutoRemove(true);
    WriteFile(QStringLiteral("monitor.ini"), ini);
    settings = std::make_unique<TMonitorSettings>(dir.filePath(QStringLiteral("monitor.ini")));
    log = std::make_unique<TLogFile>(nullptr, dir.filePath(QStringLiteral("wachtafel.log")), 9, 0);
    if (withDatabase)
      db = testdb::OpenReadOnly(QStringLiteral("rendering"));
  }
  ~TRenderingTestContext() override {
    db = QSqlDatabase();
    testdb::Close(QStringLiteral("rendering"));
  }

  QString InstallDir() const override { return dir.path() + QLatin1Char('/'); }
  TMonitorSettings &ini() override { return *settings; }
  TLogFile *LogFileSys() override { return log.get(); }
  QSqlDatabase database() override { return db; }
  bool LinkConnected() const override { return link; }
  QNetworkAccessManager *https() override { return &http; }

  void WriteFile(const QString &name, const QByteArray &bytes) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Every log entry written so far as "LEVELWORD: text".
  QStringList LogTexts() const {
    QFile f(dir.filePath(QStringLiteral("wachtafel.log")));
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
  QTemporaryDir dir;
  std::unique_ptr<TMonitorSettings> settings;
  std::unique_ptr<TLogFile> log;
  QNetworkAccessManager http;
};
