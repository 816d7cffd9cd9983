/*
 * Sets up a test's install directory, settings and a level-9 log file, either in a fresh temporary
 * directory seeded with the given monitor.ini (optionally plus a read-only test database
 * connection) or in an existing install directory. LogTexts reads the log back for assertions.
 */
#include "TestContext.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "TestDatabase.h"
#include "TestUtil.h"

namespace {
// Numbers each database connection, as testcontext_1, testcontext_2 and so on, so contexts alive
// at once never share a connection name.
int gConnections = 0;
} // namespace

TTestContext::TTestContext(const QByteArray &ini, bool withDatabase) : oTempDir(std::make_unique<QTemporaryDir>()) {
  sDir = oTempDir->path() + u'/';
  sLogFile = sDir + QStringLiteral("Monitor.log");
  // The ini must be on disk before the settings object below reads it.
  WriteFile(QStringLiteral("monitor.ini"), ini);
  oSettings = std::make_unique<TMonitorSettings>(sDir + QStringLiteral("monitor.ini"));
  oLog = std::make_unique<TLogFile>(nullptr, sLogFile, 9, 0);
  pLog = oLog.get();
  if (withDatabase) {
    sConnection = QStringLiteral("testcontext_%1").arg(++gConnections);
    db = testdb::OpenReadOnly(sConnection);
  }
}

TTestContext::TTestContext(const QString &installDir, const QString &logFile) {
  sDir = QDir(installDir).absolutePath() + u'/';
  sLogFile = logFile.isEmpty() ? sDir + QStringLiteral("Monitor.log") : logFile;
  oSettings = std::make_unique<TMonitorSettings>(sDir + QStringLiteral("monitor.ini"));
  oLog = std::make_unique<TLogFile>(nullptr, sLogFile, 9, 0);
  pLog = oLog.get();
}

TTestContext::~TTestContext() {
  // Drops this handle first, so nothing held here still refers to the connection when
  // testdb::Close runs.
  db = QSqlDatabase();
  if (!sConnection.isEmpty())
    testdb::Close(sConnection);
}

void TTestContext::WriteFile(const QString &name, const QByteArray &bytes) {
  if (!testutil::WriteAll(sDir + name, bytes))
    throw std::runtime_error("Testdatei nicht schreibbar: " + (sDir + name).toStdString());
}

QStringList TTestContext::LogTexts() const {
  QFile f(sLogFile);
  QStringList out;
  if (!f.open(QIODevice::ReadOnly))
    return out;
  // Splits on CRLF. "t | x | Fehler | a | b" becomes "Fehler: a | b". A missing log file gives an
  // empty list.
  for (const QString &line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    out << line.section(QStringLiteral(" | "), 2, 2).trimmed() + QStringLiteral(": ") +
               line.section(QStringLiteral(" | "), 3);
  return out;
}
