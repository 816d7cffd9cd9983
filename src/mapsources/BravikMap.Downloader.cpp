/*
 * Runs one Qt network reply at a time. Start checks the address and builds a request from the
 * agent, TLS, proxy and credential settings; the reply's signals then reach OnProgress,
 * OnRedirected, the body buffer and Done, each through Guarded. A download ends either in Done or
 * in Fail, and both stop the deadline timer, clear pReply and emit Finished. pReply is also the
 * running flag, and it is cleared before Finished is emitted, so a receiver may start the next
 * download. StartDownload waits for Finished in a nested event loop.
 */
#include "BravikMap.Downloader.h"

#include "BravikSys.Exceptions.h"

#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {

bool AllowedScheme(const QUrl &u) {
  const QString s = u.scheme().toLower();
  return s == QLatin1String("http") || s == QLatin1String("https");
}

bool SameOrigin(const QUrl &a, const QUrl &b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

TBravikMapDownloader::TBravikMapDownloader(QObject *AOwner) : QObject(AOwner) {
  oManager = new QNetworkAccessManager(this);
  timerDeadline = new QTimer(this);
  timerDeadline->setSingleShot(true);
  // The single-shot deadline covers the whole download, redirects included. Start arms it only
  // when Deadline is positive.
  connect(timerDeadline, &QTimer::timeout, this, [this] {
    Guarded([this] { Fail(QStringLiteral("Zeitüberschreitung beim Download (%1 ms)").arg(Deadline)); });
  });
}

TBravikMapDownloader::~TBravikMapDownloader() {
  // The reply is disconnected before the abort, so the finished signal that the abort raises
  // reaches no slot of the object being destroyed.
  if (pReply) {
    pReply->disconnect(this);
    pReply->abort();
  }
}

void TBravikMapDownloader::AssignSettings(const TBravikMap_FileHandler &h) { Settings = h.HttpSettings(); }

void TBravikMapDownloader::Start(const QString &Source) {
  if (Running())
    throw EOPXError(QStringLiteral("Es läuft bereits ein Download."));
  bCancel = false;
  bWorkBegun = false;
  iExpectedSize = 0;
  baBody.clear();
  nStatus = dlWaitung;

  QString user, password;
  const QString plain = BravikMapFileHandler::SplitURLCredentials(Source.trimmed(), user, password);
  const QUrl url(plain, QUrl::StrictMode);
  if (!url.isValid() || !AllowedScheme(url) || url.host().isEmpty())
    throw EOPXError(QStringLiteral("Ungültige Download-Adresse (nur http und https): %1").arg(plain));
  urlStart = url;
  urlCurrent = url;

  QNetworkRequest req(url);
  req.setHeader(QNetworkRequest::UserAgentHeader, Settings.UserAgent);
  // With the user-verified policy, Qt follows a redirect only after redirectAllowed is emitted,
  // which OnRedirected does once its checks pass. At most five hops are followed.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::UserVerifiedRedirectPolicy);
  req.setMaximumRedirectsAllowed(5);
  // Qt's transfer timeout ends a reply after that long without data. It is the larger of the two
  // settings, so 5000 ms response and 10000 ms connect give 10000 ms.
  if (Settings.TimeoutResponse > 0)
    req.setTransferTimeout(std::max(Settings.TimeoutResponse, Settings.TimeoutConnect));
  bHasAuth = !user.isEmpty() || !password.isEmpty();
  if (bHasAuth)
    req.setRawHeader("Authorization",
                     "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());

  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setProtocol(QSsl::TlsV1_2OrLater);
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!Settings.CAFile.isEmpty())
    ssl.addCaCertificates(QSslCertificate::fromPath(Settings.CAFile, QSsl::Pem));
  req.setSslConfiguration(ssl);

  // The proxy is set on the shared manager at every start, so an empty proxy server forces a
  // direct connection instead of keeping a proxy from an earlier start.
  if (Settings.ProxyServer.isEmpty())
    oManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  else
    oManager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, Settings.ProxyServer,
                                     quint16(Settings.ProxyPort), Settings.ProxyUsername,
                                     Settings.ProxyPassword));

  pReply = oManager->get(req);
  connect(pReply, &QNetworkReply::downloadProgress, this,
          [this](qint64 received, qint64 total) { Guarded([&] { OnProgress(received, total); }); });
  connect(pReply, &QNetworkReply::redirected, this, [this](const QUrl &url) { Guarded([&] { OnRedirected(url); }); });
  connect(pReply, &QNetworkReply::readyRead, this, [this] {
    Guarded([this] {
      if (!pReply)
        return;
      // The cap is checked as data arrives, since a body without a Content-Length is only found to
      // be too large while it streams.
      baBody.append(pReply->readAll());
      if (baBody.size() > MaxSize)
        Fail(QStringLiteral("Download zu groß (mehr als %1 Bytes)").arg(MaxSize));
    });
  });
  connect(pReply, &QNetworkReply::finished, this, [this] { Guarded([this] { Done(); }); });
  if (Deadline > 0)
    timerDeadline->start(Deadline);
}

void TBravikMapDownloader::OnProgress(qint64 received, qint64 total) {
  if (!bWorkBegun) {
    bWorkBegun = true;
    // total is -1 when the size is unknown and becomes 0 here. A declared size above MaxSize fails
    // the download before any body is kept. OnWorkBegin is called on the first progress report
    // only.
    iExpectedSize = std::max<qint64>(total, 0);
    if (iExpectedSize > MaxSize) {
      Fail(QStringLiteral("Download zu groß (mehr als %1 Bytes)").arg(MaxSize));
      return;
    }
    if (OnWorkBegin)
      OnWorkBegin(this, wmRead, iExpectedSize);
  }
  if (OnWork)
    OnWork(this, wmRead, received, iExpectedSize);
}

void TBravikMapDownloader::OnRedirected(const QUrl &url) {
  if (!pReply)
    return;
  const QUrl from = urlCurrent; // the reply may already report the new address
  if (!AllowedScheme(url)) {
    Fail(QStringLiteral("Umleitung auf %1 abgelehnt (nur http und https)").arg(url.scheme()));
    return;
  }
  // The check compares with the previous hop, not the first address, so a chain https -> https ->
  // http is refused as well.
  if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
      url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
    Fail(QStringLiteral("Umleitung von https auf http abgelehnt"));
    return;
  }
  if (bHasAuth && !SameOrigin(urlStart, url)) {
    Fail(QStringLiteral("Umleitung mit Anmeldedaten auf einen anderen Server abgelehnt"));
    return;
  }
  urlCurrent = url;
  emit pReply->redirectAllowed();
}

void TBravikMapDownloader::Guarded(const std::function<void()> &work) noexcept {
  BravikMapFileHandler::RunGuarded(work, [this](const QString &error) {
    try {
      // Only a running download can be failed. An error after the end, or one raised by Fail
      // itself, is only logged.
      if (Running()) {
        Fail(error);
        return;
      }
    } catch (...) {
    }
    qWarning("Download: %s", qUtf8Printable(error));
  });
}

void TBravikMapDownloader::Fail(const QString &error) {
  timerDeadline->stop();
  // pReply is cleared before the abort, so Running() is false while Finished is handled. bCancel
  // tells receivers whether CancelDownload caused this end.
  QNetworkReply *r = pReply.data();
  pReply = nullptr;
  if (r) {
    r->disconnect(this);
    r->abort();
    r->deleteLater();
  }
  baBody.clear();
  emit Finished(false, QByteArray(), error, bCancel);
}

void TBravikMapDownloader::Done() {
  QNetworkReply *r = pReply.data();
  if (!r)
    return;
  timerDeadline->stop();
  // When the server answered, the status code is shown, for example "HTTP-Fehler 404 bei ...";
  // otherwise only the network error text. User info is stripped from the address in both.
  if (r->error() != QNetworkReply::NoError) {
    const int code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString err = code > 0 ? QStringLiteral("HTTP-Fehler %1 bei %2: %3")
                                       .arg(code)
                                       .arg(r->url().toString(QUrl::RemoveUserInfo), r->errorString())
                                 : QStringLiteral("Download von %1 fehlgeschlagen: %2")
                                       .arg(r->url().toString(QUrl::RemoveUserInfo), r->errorString());
    Fail(err);
    return;
  }
  // Bytes still buffered at the finish did not pass through readyRead, so they are read here and
  // the cap is checked once more.
  baBody.append(r->readAll());
  if (baBody.size() > MaxSize) {
    Fail(QStringLiteral("Download zu groß (mehr als %1 Bytes)").arg(MaxSize));
    return;
  }
  // The reply is released and the status set to dlFinished before OnWorkEnd and Finished run, so
  // they see an idle, finished downloader. The body is moved out, leaving baBody empty.
  pReply = nullptr;
  r->disconnect(this);
  r->deleteLater();
  nStatus = dlFinished;
  if (OnWorkEnd)
    OnWorkEnd(this, wmRead);
  const QByteArray data = std::exchange(baBody, QByteArray());
  emit Finished(true, data, QString(), false);
}

void TBravikMapDownloader::CancelDownload() {
  bCancel = true;
  if (Running())
    Fail(QStringLiteral("Download abgebrochen"));
}

bool TBravikMapDownloader::StartDownload(const QString &Source, QByteArray *ResponseStream) {
  if (!ResponseStream)
    throw EOPXError(QStringLiteral("Kein Zielspeicher angegeben"));
  bool ok = false, cancelled = false;
  QString error;
  // The wait runs the event loop; a handler may delete the downloader meanwhile. Then the call
  // ends with false and touches nothing of it.
  const QPointer<TBravikMapDownloader> self(this);
  QEventLoop loop;
  connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  // The handler writes the caller's locals. It is disconnected before every return on a living
  // object, including when Start throws, so a later Finished cannot reach freed stack variables.
  auto c = connect(this, &TBravikMapDownloader::Finished, &loop,
                   [&](bool Ok, const QByteArray &Data, const QString &Error, bool Cancelled) {
                     ok = Ok;
                     cancelled = Cancelled;
                     error = Error;
                     if (Ok)
                       ResponseStream->append(Data);
                     loop.quit();
                   });
  try {
    Start(Source);
  } catch (...) {
    disconnect(c);
    throw;
  }
  loop.exec();
  if (!self)
    return false;
  disconnect(c);
  // A failure raises its German error and a cancel returns false; true also requires the status
  // dlFinished.
  if (!ok && !cancelled)
    throw EOPXError(error);
  return ok && nStatus == dlFinished;
}

bool TBravikMapDownloader::StartDownload(const QString &Source, const QString &Destination) {
  if (Source.trimmed().isEmpty())
    throw EOPXError(QStringLiteral("Kein Quelldateiname angegeben"));
  if (Destination.trimmed().isEmpty())
    throw EOPXError(QStringLiteral("Kein Zieldateiname angegeben"));
  if (QFileInfo::exists(Destination))
    throw EOPXError(QStringLiteral("Kein Zieldatei bereits vorhanden"));
  QByteArray data;
  // A cancelled download returns false here, and no file is written.
  if (!StartDownload(Source, &data))
    return false;
  QString error;
  // Written under a temporary name and renamed, so a failed write leaves no half file.
  if (!BravikMapFileHandler::SaveFileAtomic(Destination, data, &error))
    throw EOPXError(error.isEmpty() ? QStringLiteral("Datei %1 konnte nicht geschrieben werden")
                                          .arg(Destination)
                                    : error);
  return true;
}
