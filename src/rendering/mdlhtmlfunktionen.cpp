#include "mdlhtmlfunktionen.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include "BravikSys.Exceptions.h"
#include "BravikSys.IniFile.h"
#include "BravikSys.TextLines.h"
#include "WachtafelContext.h"

QString GetTagBlock(const QString &text, const QString &openTag, const QString &closeTag) {
  const qsizetype p1 = text.indexOf(openTag, 0, Qt::CaseInsensitive);
  if (p1 >= 0 && !openTag.isEmpty()) {
    const qsizetype p2 = text.indexOf(closeTag, p1 + openTag.size(), Qt::CaseInsensitive);
    if (p2 >= 0 && !closeTag.isEmpty())
      return text.mid(p1, p2 + closeTag.size() - p1);
  }
  return openTag + closeTag;
}

QString GetTagContent(const QString &block, const QString &openTag, const QString &closeTag) {
  const qsizetype p1 = block.indexOf(openTag);
  if (p1 < 0 || openTag.isEmpty())
    return {};
  const qsizetype start = p1 + openTag.size();
  const qsizetype p2 = block.indexOf(closeTag, start);
  if (p2 < 0 || closeTag.isEmpty())
    return {};
  return block.mid(start, p2 - start);
}

QString ReplaceTag(const QString &placeholder, const QString &value, const QString &text) {
  if (placeholder.isEmpty())
    return text;
  QString out = text;
  out.replace(placeholder, value, Qt::CaseSensitive);
  return out;
}

QString LoadTextFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EOPXError(QStringLiteral("Datei %1 konnte nicht gelesen werden: %2").arg(path, f.errorString()));
  return JoinLinesCrLf(TIniFile::DecodeText(f.readAll()));
}

namespace {

// Replaces the first occurrence of block at or after from; returns false when there is none.
bool ReplaceFirstFrom(QString &text, const QString &block, const QString &by, qsizetype from) {
  const qsizetype p = text.indexOf(block, from);
  if (p < 0)
    return false;
  text.replace(p, block.size(), by);
  return true;
}

} // namespace

QString EvaluateIf(const QString &input) {
  static const QString sIf = QStringLiteral("{if}"), sThen = QStringLiteral("{then}"),
                       sEndif = QStringLiteral("{endif}");
  QString text = input;
  qsizetype from = 0; // sections before this position could not be resolved and stay
  for (;;) {
    const qsizetype start = text.indexOf(sIf, from, Qt::CaseInsensitive);
    if (start < 0)
      break;
    const QString rest = text.mid(start);
    const QString block = GetTagBlock(rest, sIf, sEndif);
    QString cond = GetTagContent(block, sIf, sThen);
    const QString content = GetTagContent(block, sThen, sEndif);
    // The condition is "left"OP"right": drop the opening quote and the closing one.
    cond = cond.mid(cond.indexOf(u'"') + 1);
    cond.chop(1);

    bool handled = false;
    struct Op {
      const char *token;
      int kind; // 0 equal, 1 differ, 2 greater, 3 less
    };
    static const Op ops[] = {{"\"==\"", 0}, {"\"<>\"", 1}, {"\">\"", 2}, {"\"<\"", 3}};
    for (const Op &op : ops) {
      const QString token = QString::fromLatin1(op.token);
      const qsizetype p = cond.indexOf(token);
      if (p < 0)
        continue;
      handled = true;
      const QString left = cond.left(p), right = cond.mid(p + token.size());
      bool keep = false;
      if (op.kind == 0) {
        keep = left == right;
      } else if (op.kind == 1) {
        keep = left != right;
      } else {
        int l = 0, r = 0;
        if (!TIniFile::ParseInteger(left, l) || !TIniFile::ParseInteger(right, r))
          return text; // a failed conversion ends the whole pass
        keep = op.kind == 2 ? l > r : l < r;
      }
      ReplaceFirstFrom(text, block, keep ? content : QString(), start);
    }
    // A resolved section shrank the text at start, so look there again; an unresolvable one
    // (no operator, no "{then}" or "{endif}") stays and the scan goes on behind its "{if}".
    from = handled ? start : start + sIf.size();
  }
  return text;
}

QString ExpandExtern(TWachtafelContext &ctx, const QString &input) {
  static const QString sOpen = QStringLiteral("{extern}"), sClose = QStringLiteral("{/extern}");
  QString text = input;
  qsizetype from = 0;
  for (;;) {
    const qsizetype start = text.indexOf(sOpen, from, Qt::CaseInsensitive);
    if (start < 0)
      break;
    const QString block = GetTagBlock(text.mid(start), sOpen, sClose);
    const QString address = GetTagContent(block, sOpen, sClose).trimmed();
    QNetworkAccessManager *http = ctx.https();
    const QUrl url(address);
    if (!http || !url.isValid() || url.isRelative())
      break;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000); // a server that never answers must not stall the display
    QSslConfiguration tls = request.sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    QNetworkReply *reply = http->get(request);
    QEventLoop wait; // keeps timers and the socket of the window running meanwhile
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    if (!reply->isFinished())
      wait.exec();
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    reply->deleteLater();
    if (!ok)
      break;
    QString bodyText;
    const qsizetype cs = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (cs >= 0) {
      QStringDecoder dec(contentType.mid(cs + 8).section(u';', 0, 0).trimmed().remove(u'"').toLatin1().constData());
      bodyText = dec.isValid() ? dec.decode(body) : TIniFile::DecodeText(body);
    } else {
      bodyText = TIniFile::DecodeText(body);
    }
    const qsizetype at = text.indexOf(block, start);
    if (at < 0)
      break;
    text.replace(at, block.size(), bodyText);
    from = at + bodyText.size();
  }
  return text;
}
