#pragma once
// The display as the page and report engines see it on a worker thread: the installation folder,
// a settings object and an HTTP client of the thread's own, the display's log (which takes lines
// from any thread) and the thread's own database session. A job that a newer one superseded
// (`newest` set and moved on past `iGeneration`) sees no database, so its remaining statements
// end at once, and writes no log lines.
#include <QString>
#include <atomic>
#include <memory>

#include "HttpClient.h"
#include "MonitorSettings.h"
#include "WachtafelContext.h"

class TWorkerContext : public TWachtafelContext {
public:
  TWorkerContext(const QString &installDir, TLogFile *log, QString connection,
                 std::shared_ptr<std::atomic<quint64>> newest = nullptr);
  QString InstallDir() const override { return sDir; }
  TMonitorSettings &ini() override { return oIni; }
  TLogFile *LogFileSys() override { return Stale() ? nullptr : pLog; }
  QSqlDatabase database() override;
  bool LinkConnected() const override { return bLink; }
  QNetworkAccessManager *https() override { return &oHttps; }
  bool Stale() const { return oNewest && iGeneration != 0 && iGeneration != oNewest->load(); }
  bool bLink = false;
  quint64 iGeneration = 0; // of the job under way; 0 while none runs

private:
  QString sDir;
  TMonitorSettings oIni;
  TLogFile *pLog;
  QString sConnection;
  std::shared_ptr<std::atomic<quint64>> oNewest;
  THttpClient oHttps;
};
