/*
 * Runs database jobs on a thread of its own, under a connection name made unique by a process-wide
 * counter. Open, Post and the destructor's cleanup are all queued to the worker object, so they
 * run in call order: reads come after the session's opening, and the session is closed after the
 * last read. Shared pointers carry the connection id, the busy flag and the closed reason between
 * the two threads.
 */
#include "mdlqueryworker.h"

#include <atomic>

namespace {
std::atomic<int> gWorkers{0};
}

TQueryWorker::TQueryWorker(const QString &name, QObject *parent)
    : QObject(parent), sConnection(QStringLiteral("wachtafel_%1_%2").arg(name).arg(++gWorkers)) {
  oThread.setObjectName(name);
  pWorker = new QObject;
  pWorker->moveToThread(&oThread);
  // The worker object is deleted on its own thread once that thread ends.
  connect(&oThread, &QThread::finished, pWorker, &QObject::deleteLater);
  oThread.start();
}

TQueryWorker::~TQueryWorker() {
  // The session belongs to the worker thread: it is closed there, as the last job.
  QMetaObject::invokeMethod(pWorker, [c = sConnection] {
    QSqlDatabase::database(c, false).close();
    QSqlDatabase::removeDatabase(c);
  }, Qt::QueuedConnection);
  oThread.quit();
  oThread.wait();
}

void TQueryWorker::Open(const TOPXSessionParams &params) {
  QMetaObject::invokeMethod(pWorker, [c = sConnection, params, reason = oClosedReason, id = oConnectionId] {
    {
      QSqlDatabase old = QSqlDatabase::database(c, false);
      if (old.isValid())
        old.close();
    }
    // The inner block ends `old` first, because removeDatabase expects no copy of the connection
    // to remain.
    QSqlDatabase::removeDatabase(c);
    *id = 0;
    try {
      *id = TOPXDatenbank::ConnectionId(TOPXDatenbank::OpenSession(params, c));
    } catch (const std::exception &e) {
      *reason = ErrorMessage(e); // the reads report it as their error
    }
  }, Qt::QueuedConnection);
}

void TQueryWorker::Post(std::function<void(const QSqlDatabase &, const QString &)> job) {
  QMetaObject::invokeMethod(pWorker, [c = sConnection, job = std::move(job), reason = oClosedReason, busy = oBusy] {
    *busy = true;
    job(QSqlDatabase::database(c, false), *reason);
    *busy = false;
  }, Qt::QueuedConnection);
}

void TQueryWorker::Stop(QSqlDatabase ui) {
  // KILL QUERY is sent only while a job is running on the worker.
  if (*oBusy)
    TOPXDatenbank::KillQuery(ui, oConnectionId->load());
}
