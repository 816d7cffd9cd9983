/*
 * Builds a worker thread's context from the installation folder's monitor.ini and its HTTP
 * settings, and hands out the database session only while the job is current.
 */
#include "mdlworkercontext.h"

TWorkerContext::TWorkerContext(const QString &installDir, TLogFile *log, QString connection,
                               std::shared_ptr<std::atomic<quint64>> newest)
    : sDir(installDir), oIni(installDir + QStringLiteral("monitor.ini")), pLog(log), sConnection(std::move(connection)),
      oNewest(std::move(newest)) {
  oHttps.Apply(THttpConfig::FromSettings(oIni));
}

QSqlDatabase TWorkerContext::database() {
  // A superseded job gets an invalid QSqlDatabase; passing false looks up the named connection
  // without opening it.
  return Stale() ? QSqlDatabase() : QSqlDatabase::database(sConnection, false);
}
