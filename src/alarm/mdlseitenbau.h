#pragma once
// The page of the display built off the UI thread. A worker thread has its own read-only database
// session (opened when the display's database opens), its own settings object, HTTP client and
// background fetches of "{extern}" sections; it logs into the display's log. Each request names
// the deployment and a generation number; a newer request supersedes a running build: the
// statement it waits for is ended with KILL QUERY from the display's own session (a user may end
// its own connections' statements), and its late result is dropped. So a statement that a
// deployment's value makes slow (SELECT SLEEP) never holds the screen or the next page.
//
// Without a worker session (database not open yet, or its opening failed) the caller builds on
// the UI thread as before.
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "mdldatenbank.h"

class TLogFile;

// What one page build needs to know of the display at the moment it was asked for.
struct TPageRequest {
  quint64 generation = 0;
  QString pageName;
  QString einsatznummer;
  QDateTime alarmtimestamp;
  bool linkConnected = false;
};

class TPageWorker;

// The newest page a worker finished, for the UI thread to take before its queued signal arrives.
struct TFinishedPage {
  QMutex mutex;
  quint64 generation = 0;
  QString html;
  bool taken = false;
};

class TPageBuilder : public QObject {
  Q_OBJECT
public:
  TPageBuilder(const QString &installDir, TLogFile *log, QObject *parent = nullptr);
  ~TPageBuilder() override;

  // Opens (or reopens) the worker's session with the parameters of the display's connection.
  void Open(const TOPXSessionParams &params);
  // True once the worker's session is open.
  bool Ready() const { return bReady; }
  // Asks for a build; a running one is superseded. `ui` is the display's own session, used to
  // end the statement of the superseded build.
  void Build(TPageRequest request, QSqlDatabase ui);
  // True while a build runs.
  bool Busy() const { return iRunning != 0; }
  // The page of the newest request when the worker has finished it already (a null page has no
  // page); it is then not signalled again. Never waits.
  std::optional<QString> TakeFinished();
  // Ends the worker (a running statement is ended first).
  void Stop(QSqlDatabase ui);

signals:
  // A finished page of the newest request.
  void built(const QString &html);
  // An "{extern}" section arrived in the worker: the page should be built again.
  void externArrived();

private:
  void Kill(QSqlDatabase ui);
  QThread oThread;
  TPageWorker *pWorker = nullptr;
  bool bReady = false;
  quint64 iRunning = 0; // generation of the build under way, 0 = none
  std::shared_ptr<std::atomic<quint64>> oNewest = std::make_shared<std::atomic<quint64>>(0); // newest request
  std::shared_ptr<std::atomic<qint64>> oConnectionId = std::make_shared<std::atomic<qint64>>(0);
  std::shared_ptr<TFinishedPage> oFinished = std::make_shared<TFinishedPage>();
};
