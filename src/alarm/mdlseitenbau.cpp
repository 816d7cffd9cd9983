/*
 * Builds display pages on a thread of their own. TPageBuilder numbers each request with a
 * generation in oNewest, and TPageWorker builds only the newest request, using its own session and
 * context. A finished page comes back either through the built signal or through TakeFinished,
 * which reads the shared TFinishedPage under its mutex; the taken flag lets only one of these two
 * paths deliver it. A newer Build, or Stop, kills the running statement by its connection id, and
 * that build's page is dropped because its generation is no longer the newest.
 */
#include "mdlseitenbau.h"

#include <QPointer>
#include <utility>

#include "BravikSys.Exceptions.h"
#include "HttpClient.h"
#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "Zeitmarken.h"
#include "WachtafelContext.h"
#include "mdlhtmlfunktionen.h"
#include "mdlpageproducer.h"
#include "mdlworkercontext.h"

namespace {

std::atomic<int> gBuilders{0};

} // namespace

// Lives in the worker thread; every slot runs there.
class TPageWorker : public QObject {
  Q_OBJECT
public:
  TPageWorker(const QString &installDir, TLogFile *log, std::shared_ptr<std::atomic<qint64>> connectionId,
              std::shared_ptr<std::atomic<quint64>> newest, std::shared_ptr<TFinishedPage> finished)
      : sDir(installDir), pLog(log), sConnection(QStringLiteral("wachtafel_seitenbau_%1").arg(++gBuilders)),
        oConnectionId(std::move(connectionId)), oNewest(std::move(newest)), oFinished(std::move(finished)) {}
  // oExtern is built on *oCtx, so it goes first; the session is then closed on this thread, where
  // it was opened.
  ~TPageWorker() override {
    oExtern.reset();
    oCtx.reset();
    QSqlDatabase::database(sConnection, false).close();
    QSqlDatabase::removeDatabase(sConnection);
  }

public slots:
  void Open(const TOPXSessionParams &params) {
    // The context is made on the first Open, on the worker thread; a reopen keeps it and replaces
    // only the session.
    if (!oCtx) {
      oCtx = std::make_unique<TWorkerContext>(sDir, pLog, sConnection, oNewest);
      oExtern = std::make_unique<TExternSections>(*oCtx);
      connect(oExtern.get(), &TExternSections::arrived, this, &TPageWorker::externArrived);
    }
    *oConnectionId = 0;
    try {
      *oConnectionId = TOPXDatenbank::ConnectionId(TOPXDatenbank::OpenSession(params, sConnection));
      emit opened(true);
    } catch (const std::exception &e) {
      oCtx->LogQuietly(logFehler, QStringLiteral("Fehler beim Öffnen der Datenbank für den Seitenaufbau: ") +
                                      ErrorMessage(e));
      emit opened(false);
    }
  }
  void Build(const TPageRequest &r) {
    // A request that a newer one superseded before it started is not built at all.
    if (!oCtx || r.generation != oNewest->load()) {
      emit built(r.generation, QString());
      return;
    }
    oCtx->einsatznummer = r.einsatznummer;
    oCtx->alarmtimestamp = r.alarmtimestamp;
    oCtx->bLink = r.linkConnected;
    oCtx->iGeneration = r.generation;
    zeitmarken::Mark("seitenbau_start");
    const QString html = ProducePage(*oCtx, r.pageName, nullptr, oExtern.get());
    zeitmarken::Mark("seitenbau_ende");
    oCtx->iGeneration = 0;
    {
      // The page is stored before the signal, so TakeFinished can fetch it before the queued built
      // signal arrives.
      QMutexLocker lock(&oFinished->mutex);
      oFinished->generation = r.generation;
      oFinished->html = html;
      oFinished->taken = false;
    }
    emit built(r.generation, html);
  }

signals:
  void opened(bool ok);
  void built(quint64 generation, const QString &html);
  void externArrived();

private:
  QString sDir;
  TLogFile *pLog;
  QString sConnection;
  std::shared_ptr<std::atomic<qint64>> oConnectionId;
  std::shared_ptr<std::atomic<quint64>> oNewest;
  std::shared_ptr<TFinishedPage> oFinished;
  std::unique_ptr<TWorkerContext> oCtx;
  std::unique_ptr<TExternSections> oExtern;
};

TPageBuilder::TPageBuilder(const QString &installDir, TLogFile *log, QObject *parent) : QObject(parent) {
  oThread.setObjectName(QStringLiteral("Seitenaufbau"));
  pWorker = new TPageWorker(installDir, log, oConnectionId, oNewest, oFinished);
  pWorker->moveToThread(&oThread);
  connect(&oThread, &QThread::finished, pWorker, &QObject::deleteLater);
  // bReady was set to false in Open and reflects only the latest opening.
  connect(pWorker, &TPageWorker::opened, this, [this](bool ok) { bReady = ok; });
  connect(pWorker, &TPageWorker::externArrived, this, &TPageBuilder::externArrived);
  connect(pWorker, &TPageWorker::built, this, [this](quint64 generation, const QString &html) {
    if (generation == iRunning)
      iRunning = 0;
    // A superseded build's page is never shown, a page taken already not twice.
    bool taken = false;
    {
      QMutexLocker lock(&oFinished->mutex);
      taken = oFinished->generation == generation && oFinished->taken;
    }
    // A null page marks a build that was skipped.
    if (generation == oNewest->load() && !html.isNull() && !taken) {
      zeitmarken::Mark("seite_zurueck");
      emit built(html);
    }
  });
  oThread.start();
}

TPageBuilder::~TPageBuilder() {
  oThread.quit();
  oThread.wait();
}

void TPageBuilder::Open(const TOPXSessionParams &params) {
  bReady = false;
  QMetaObject::invokeMethod(pWorker, [w = pWorker, params] { w->Open(params); }, Qt::QueuedConnection);
}

void TPageBuilder::Build(TPageRequest request, QSqlDatabase ui) {
  // Generations start at 1, so an iRunning of 0 means no build is under way.
  request.generation = ++*oNewest;
  // The kill happens before iRunning is overwritten, while it still names the stale build.
  if (iRunning != 0)
    Kill(ui); // the running build is stale: end its statement, its page is dropped
  iRunning = request.generation;
  QMetaObject::invokeMethod(pWorker, [w = pWorker, request] { w->Build(request); }, Qt::QueuedConnection);
}

std::optional<QString> TPageBuilder::TakeFinished() {
  QMutexLocker lock(&oFinished->mutex);
  // Nothing is returned for an older page or one already delivered by either path.
  if (oFinished->generation != oNewest->load() || oFinished->taken)
    return std::nullopt;
  oFinished->taken = true;
  if (iRunning == oFinished->generation)
    iRunning = 0;
  // A skipped build's null page is marked as taken as well, so it is not looked at again.
  if (oFinished->html.isNull())
    return std::nullopt;
  zeitmarken::Mark("seite_zurueck");
  return std::exchange(oFinished->html, QString());
}

void TPageBuilder::Kill(QSqlDatabase ui) { TOPXDatenbank::KillQuery(ui, oConnectionId->load()); }

void TPageBuilder::Stop(QSqlDatabase ui) {
  if (iRunning != 0)
    Kill(ui);
  // Raising the generation makes a build that is running or queued count as superseded, so its
  // page is neither emitted nor returned by TakeFinished.
  ++*oNewest;
  oThread.quit();
}

#include "mdlseitenbau.moc"
