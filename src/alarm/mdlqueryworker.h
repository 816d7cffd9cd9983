#pragma once
// Reads of the display that need not happen on the UI thread (the station layers' rows): a worker
// thread with its own read-only database session, opened with the parameters of the display's
// connection. A read runs there and its result (or its error) comes back on the UI thread, in the
// order the reads were asked for. So a slow or stalled database holds a map layer, never the
// screen or the link.
//
// Reads are queued behind the session's opening; a read without an open session fails with the
// reason the session could not be opened ("Die Datenbank ist nicht verbunden." before any).
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "BravikSys.Exceptions.h"
#include "mdldatenbank.h"

class TQueryWorker : public QObject {
  Q_OBJECT
public:
  explicit TQueryWorker(const QString &name, QObject *parent = nullptr);
  // Waits for a read under way (see Stop).
  ~TQueryWorker() override;
  // The display closes: a statement running now is ended with KILL QUERY from `ui` (the display's
  // own session; a user may end its own connections' statements), so the end does not wait for it.
  void Stop(QSqlDatabase ui);

  // Opens (or reopens) the worker's session.
  void Open(const TOPXSessionParams &params);
  // Runs `read` on the worker with its session; then `done` with the result, or `failed` with the
  // error's German text, on the thread that asked (the owner's). Dropped once the worker is gone.
  template <class T>
  void Run(std::function<T(const QSqlDatabase &)> read, std::function<void(const T &)> done,
           std::function<void(const QString &)> failed) {
    ++iPending;
    Post([read = std::move(read), done = std::move(done), failed = std::move(failed),
          back = QPointer<TQueryWorker>(this)](const QSqlDatabase &db, const QString &closedReason) {
      try {
        if (!db.isOpen())
          throw EOPXDatabaseError(closedReason);
        auto result = std::make_shared<T>(read(db));
        QMetaObject::invokeMethod(back, [back, done, result] {
          --back->iPending;
          done(*result);
        }, Qt::QueuedConnection);
      } catch (...) {
        // Nothing may leave the worker's event loop; the error goes back like a result.
        QString text = QStringLiteral("unbekannter Fehler");
        try {
          throw;
        } catch (const std::exception &e) {
          text = ErrorMessage(e);
        } catch (...) {
        }
        QMetaObject::invokeMethod(back, [back, failed, text] {
          --back->iPending;
          failed(text);
        }, Qt::QueuedConnection);
      }
    });
  }
  // True when every read asked for has delivered its result.
  bool Idle() const { return iPending == 0; }
  // Reads asked for whose result has not come back yet.
  int Pending() const { return iPending; }

private:
  void Post(std::function<void(const QSqlDatabase &, const QString &closedReason)> job);
  QThread oThread;
  QObject *pWorker = nullptr; // lives in oThread
  QString sConnection;
  int iPending = 0; // reads asked for whose result has not come back; owner's thread only
  // The session's connection id, and whether a read runs on it now (both set on the worker).
  std::shared_ptr<std::atomic<qint64>> oConnectionId = std::make_shared<std::atomic<qint64>>(0);
  std::shared_ptr<std::atomic<bool>> oBusy = std::make_shared<std::atomic<bool>>(false);
  // Why the session is not open; read and written on the worker thread only.
  std::shared_ptr<QString> oClosedReason =
      std::make_shared<QString>(QStringLiteral("Die Datenbank ist nicht verbunden."));
};
