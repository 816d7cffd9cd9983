#pragma once
// How the window's HTML viewers reach content: two URL schemes of their own, registered at
// program start, and the request routing onto them.
//
//   wtimg   page images with an "http..." address: the interceptor redirects them here and the
//           image handler fetches them through the window's HTTP client, so proxy, TLS and the
//           download error line apply; only http and https, a size cap and an overall deadline.
//           The print viewer's "anfahrt..." pictures come here too (path "/anfahrt"): the map
//           picture of the moment, taken afresh for every request.
//   wtpage  pages too large to hand to the viewer as a string, served from memory.
#include <QByteArray>
#include <QImage>
#include <functional>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QNetworkAccessManager;
class TWachtafelContext;

namespace viewerschemes {
inline constexpr const char *Image = "wtimg";
inline constexpr const char *Page = "wtpage";
} // namespace viewerschemes

// Redirects image requests whose address begins with "http" (any case) onto wtimg.
class TImageInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

// The print viewer's router: a picture named "anfahrt..." (exact case) in the installation
// folder, as a report's relative "anfahrt_<nr>.bmp" resolves, goes to the map picture of wtimg;
// every request gets its own address, so no printout takes a picture from a cache. Web images go
// to wtimg as in the main viewer.
class TPrintInterceptor : public TImageInterceptor {
  Q_OBJECT
public:
  TPrintInterceptor(const QString &installDir, QObject *parent);
  void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
  QString sInstallDir;
  quint64 iCounter = 0;
};

// Fetches the images of wtimg requests. A failure writes "Fehler beim Download von " + address
// + ": " + reason at level 3 and gives the viewer no image.
class TImageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  TImageSchemeHandler(QNetworkAccessManager *http, TWachtafelContext &context, QObject *parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob *job) override;

  // Limits of one image: body size and time for the whole fetch, redirects included.
  qint64 MaxBytes = 2 * 1024 * 1024;
  int DeadlineMs = 15000;
  // The map picture for "anfahrt..." requests (the window's live map); a null picture or no
  // hook gives the viewer no image.
  std::function<QImage()> MapPicture;

private:
  void Fail(QWebEngineUrlRequestJob *job, const QUrl &address, const QString &reason);
  void ReplyMapPicture(QWebEngineUrlRequestJob *job);

  QNetworkAccessManager *oHttp;
  TWachtafelContext &oContext;
};

// Serves the one page stored last.
class TPageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  // Keeps the page and returns the address the viewer loads it from.
  QUrl Store(const QByteArray &html);
  void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
  QByteArray baPage;
};
