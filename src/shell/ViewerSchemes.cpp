#include "ViewerSchemes.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <memory>

#include "Guarded.h"
#include "Zeitmarken.h"

namespace {

// Custom schemes must be known before the application object exists; this runs at program
// start because every program with the window links this file.
struct TSchemeRegistrar {
  TSchemeRegistrar() {
    // Images: the target of redirects from web addresses, so it must not count as local.
    QWebEngineUrlScheme image(viewerschemes::Image);
    image.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    image.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(image);
    // Pages: behave like a local page so the style sheet of the installation folder loads.
    QWebEngineUrlScheme page(viewerschemes::Page);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    page.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(page);
  }
} gSchemeRegistrar;

const QString kAddressKey = QStringLiteral("u");

} // namespace

void TImageInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
  try {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeImage)
      return;
    const QString address = info.requestUrl().toString();
    if (!address.toLower().startsWith(QLatin1String("http")))
      return;
    QUrl target;
    target.setScheme(QString::fromLatin1(viewerschemes::Image));
    target.setPath(QStringLiteral("/image"));
    QUrlQuery q;
    q.addQueryItem(kAddressKey, QString::fromLatin1(QUrl::toPercentEncoding(address)));
    target.setQuery(q);
    info.redirect(target);
  } catch (...) {
    // Called by the viewer's engine: a request that cannot be routed stays as it was.
  }
}

TPrintInterceptor::TPrintInterceptor(const QString &installDir, QObject *parent)
    : TImageInterceptor(parent), sInstallDir(QDir(installDir).absolutePath()) {}

void TPrintInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
  try {
    const QUrl url = info.requestUrl();
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage && url.isLocalFile()) {
      const QFileInfo file(url.toLocalFile());
      if (file.fileName().startsWith(QLatin1String("anfahrt")) && file.absolutePath() == sInstallDir) {
        QUrl target;
        target.setScheme(QString::fromLatin1(viewerschemes::Image));
        target.setPath(QStringLiteral("/anfahrt"));
        target.setQuery(QStringLiteral("n=%1").arg(++iCounter));
        info.redirect(target);
        return;
      }
    }
  } catch (...) {
    return;
  }
  TImageInterceptor::interceptRequest(info);
}

TImageSchemeHandler::TImageSchemeHandler(QNetworkAccessManager *http, TWachtafelContext &context, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), oHttp(http), oContext(context) {}

void TImageSchemeHandler::Fail(QWebEngineUrlRequestJob *job, const QUrl &address, const QString &reason) {
  oContext.LogQuietly(logFehler, QStringLiteral("Fehler beim Download von ") + address.toString(QUrl::RemovePassword) +
                             QStringLiteral(": ") + reason);
  if (job)
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
}

void TImageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  RunGuarded(oContext, QStringLiteral("Fehler beim Bildabruf: "), [&] {
    if (job->requestUrl().path() == QLatin1String("/anfahrt")) {
      ReplyMapPicture(job);
      return;
    }
    const QUrl address(QUrl::fromPercentEncoding(
        QUrlQuery(job->requestUrl()).queryItemValue(kAddressKey).toLatin1()));
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
      Fail(job, address, QStringLiteral("nur http- und https-Adressen sind erlaubt"));
      return;
    }
    QNetworkReply *reply = oHttp->get(QNetworkRequest(address));
    // What ended the fetch early, if anything; shared by the handlers below.
    auto stop = std::make_shared<QString>();
    // Runs inside the reply's, the timer's and the job's signals: nothing may escape.
    auto cut = [reply, stop](const QString &reason) noexcept {
      try {
        if (stop->isEmpty()) {
          *stop = reason;
          reply->abort();
        }
      } catch (...) {
      }
    };
    const qint64 cap = MaxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [cut, cap](qint64 received, qint64 total) {
      if (received > cap || total > cap)
        try {
          cut(QStringLiteral("das Bild ist größer als %1 Bytes").arg(cap));
        } catch (...) {
        }
    });
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [cut, ms = DeadlineMs] {
      try {
        cut(QStringLiteral("keine vollständige Antwort innerhalb von %1 ms").arg(ms));
      } catch (...) {
      }
    });
    deadline->start(DeadlineMs);
    QPointer<QWebEngineUrlRequestJob> guard(job);
    // A job the viewer gave up (page replaced) needs no more bytes.
    QObject::connect(job, &QObject::destroyed, reply, [cut] {
      try {
        cut(QStringLiteral("abgebrochen"));
      } catch (...) {
      }
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, guard, address, stop] {
      RunGuarded(oContext, QStringLiteral("Fehler beim Bildabruf: "), [&] {
        reply->deleteLater();
        if (!guard)
          return; // nobody waits for the image any more
        if (!stop->isEmpty()) {
          Fail(guard, address, *stop);
          return;
        }
        if (reply->error() != QNetworkReply::NoError) {
          Fail(guard, address, reply->errorString());
          return;
        }
        auto *buffer = new QBuffer(guard);
        buffer->setData(reply->readAll());
        buffer->open(QIODevice::ReadOnly);
        QByteArray mime = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (mime.isEmpty())
          mime = "application/octet-stream";
        guard->reply(mime.split(';').first().trimmed(), buffer);
      });
    });
  });
}

void TImageSchemeHandler::ReplyMapPicture(QWebEngineUrlRequestJob *job) {
  const QImage picture = MapPicture ? MapPicture() : QImage();
  if (picture.isNull()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray bmp;
  {
    QBuffer out(&bmp);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "BMP");
  }
  auto *buffer = new QBuffer(job);
  buffer->setData(bmp);
  buffer->open(QIODevice::ReadOnly);
  job->reply("image/bmp", buffer);
}

QUrl TPageSchemeHandler::Store(const QByteArray &html) {
  baPage = html;
  QUrl url;
  url.setScheme(QString::fromLatin1(viewerschemes::Page));
  // Always the same address: the engine then replaces its one history entry. A new address per
  // page (and a data: address all the more) left a little of every page on the heap for good,
  // even with the history cleared.
  url.setPath(QStringLiteral("/seite.html"));
  return url;
}

void TPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  zeitmarken::Mark("seite_anfrage");
  try {
    auto *buffer = new QBuffer(job);
    buffer->setData(baPage);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
    zeitmarken::Mark("seite_antwort");
  } catch (...) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
  }
}
