/*
 * Finds and rewrites marked sections of page text and fetches external content for them under size
 * and time limits. NextTagBlock is the one block finder, and GetTagBlock, EvaluateIf and the
 * "{extern}" pass are built on it. FetchLimited does a blocking GET inside a local event loop.
 * ExpandExtern runs it once per section while building. TExternSections starts the same limited
 * requests without waiting and keeps the last text per address in oEntries. Its arrived signal
 * asks for a rebuild, and the next Expand then uses up the entry's fresh flag.
 */
#include "mdlhtmlfunktionen.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "BravikSys.Exceptions.h"
#include "BravikSys.IniFile.h"
#include "BravikSys.TextLines.h"
#include "WachtafelContext.h"

// The closing tag is searched only after the end of the opening tag, so the two cannot overlap.
// Example: text "a{SQL}x{/sql}" with openTag "{sql}" gives start 1 and block "{SQL}x{/sql}".
// GetTagContent matches exact case, so content is empty here because the text's "{SQL}" differs
// from "{sql}".
std::optional<TTagBlock> NextTagBlock(const QString &text, const QString &openTag, const QString &closeTag,
                                      qsizetype from) {
  if (openTag.isEmpty())
    return std::nullopt;
  const qsizetype p1 = text.indexOf(openTag, from, Qt::CaseInsensitive);
  if (p1 < 0)
    return std::nullopt;
  TTagBlock b;
  b.start = p1;
  // An empty closing tag counts as missing. The incomplete result then holds the tag arguments
  // themselves, not text taken from the input.
  const qsizetype p2 = closeTag.isEmpty() ? -1 : text.indexOf(closeTag, p1 + openTag.size(), Qt::CaseInsensitive);
  if (p2 < 0) {
    b.block = openTag + closeTag;
    return b;
  }
  b.complete = true;
  b.block = text.mid(p1, p2 + closeTag.size() - p1);
  b.content = GetTagContent(b.block, openTag, closeTag);
  return b;
}

QString GetTagBlock(const QString &text, const QString &openTag, const QString &closeTag) {
  const std::optional<TTagBlock> b = NextTagBlock(text, openTag, closeTag);
  return b ? b->block : openTag + closeTag;
}

// The closing tag is searched only after the opening tag ends. Example: block
// "{if}"1"=="1"{then}X{endif}" with "{then}" and "{endif}" gives "X".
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

// An empty placeholder returns the text unchanged. Otherwise every occurrence is replaced, not
// just the first.
QString ReplaceTag(const QString &placeholder, const QString &value, const QString &text) {
  if (placeholder.isEmpty())
    return text;
  QString out = text;
  out.replace(placeholder, value, Qt::CaseSensitive);
  return out;
}

// The error names the path and Qt's reason. The text comes back decoded by TIniFile::DecodeText
// and joined with CR LF.
QString LoadTextFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EOPXError(QStringLiteral("Datei %1 konnte nicht gelesen werden: %2").arg(path, f.errorString()));
  return JoinLinesCrLf(TIniFile::DecodeText(f.readAll()));
}

namespace {

// Replaces the first occurrence of block at or after from; returns false when there is none.
bool ReplaceFirstFrom(QString &text, const QString &block, const QString &by, qsizetype from) {
  // The search starts at `from`, so an identical section earlier in the text that was left
  // unresolved is not the one replaced.
  const qsizetype p = text.indexOf(block, from);
  if (p < 0)
    return false;
  text.replace(p, block.size(), by);
  return true;
}

} // namespace

QString EvaluateIf(const QString &input) { return EvaluateIf(input, {}); }

// Example: "{if}"5">"3"{then}yes{endif}" gives cond "5">"3". After dropping the first quote and
// the last character it is 5">"3. The token "\">\"" splits it into "5" and "3", and since 5 > 3
// the section becomes "yes".
QString EvaluateIf(const QString &input, const std::function<QString(const QString &)> &operand) {
  static const QString sIf = QStringLiteral("{if}"), sThen = QStringLiteral("{then}"),
                       sEndif = QStringLiteral("{endif}");
  QString text = input;
  qsizetype from = 0; // sections before this position could not be resolved and stay
  for (;;) {
    const std::optional<TTagBlock> found = NextTagBlock(text, sIf, sEndif, from);
    if (!found)
      break;
    const qsizetype start = found->start;
    const QString block = found->block;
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
    // Operators include their quotes, so a bare = or > inside an operand is not taken as an
    // operator.
    static const Op ops[] = {{"\"==\"", 0}, {"\"<>\"", 1}, {"\">\"", 2}, {"\"<\"", 3}};
    for (const Op &op : ops) {
      const QString token = QString::fromLatin1(op.token);
      const qsizetype p = cond.indexOf(token);
      if (p < 0)
        continue;
      handled = true;
      QString left = cond.left(p), right = cond.mid(p + token.size());
      // Operands are mapped only after the split, so a value that contains quotes or an operator
      // cannot move where the condition is divided.
      if (operand) {
        left = operand(left);
        right = operand(right);
      }
      bool keep = false;
      if (op.kind == 0) {
        keep = left == right;
      } else if (op.kind == 1) {
        keep = left != right;
      } else {
        int l = 0, r = 0;
        // Returning here keeps the sections already resolved. This section and all later ones stay
        // as written.
        if (!TIniFile::ParseInteger(left, l) || !TIniFile::ParseInteger(right, r))
          return text; // a failed conversion ends the whole pass
        keep = op.kind == 2 ? l > r : l < r;
      }
      // When the condition is false the whole section, content included, is removed.
      ReplaceFirstFrom(text, block, keep ? content : QString(), start);
    }
    // A resolved section shrank the text at start, so look there again; an unresolvable one
    // (no operator, no "{then}" or "{endif}") stays and the scan goes on behind its "{if}".
    from = handled ? start : start + sIf.size();
  }
  return text;
}

namespace {

// The address for log texts, without user name and password.
QString ShownUrl(const QUrl &url) { return url.toDisplayString(QUrl::RemoveUserInfo); }

// A GET of page content: redirects never from https to http, TLS 1.2 or newer, and a transfer
// that delivers no byte for the deadline ends early.
QNetworkRequest LimitedRequest(const QUrl &url, int deadlineMs) {
  // The transfer timeout is kept at 1 ms or more, because 0 would switch Qt's transfer timeout
  // off.
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(std::max(deadlineMs, 1));
  QSslConfiguration tls = request.sslConfiguration();
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  request.setSslConfiguration(tls);
  return request;
}

QString TooLargeText(const QUrl &url, qint64 maxBytes) {
  return QStringLiteral("Abruf von \"%1\" abgebrochen: Antwort größer als %2 Bytes").arg(ShownUrl(url), QString::number(maxBytes));
}

QString LateText(const QUrl &url, int deadlineMs) {
  return QStringLiteral("Abruf von \"%1\" abgebrochen: keine vollständige Antwort nach %2 ms")
      .arg(ShownUrl(url), QString::number(deadlineMs));
}

// Replaces every complete "{extern}" section of the text by what `body` gives for its address;
// nothing from `body` ends the pass there. Text put in is not searched again.
template <class F> QString ReplaceExternSections(const QString &input, F &&body) {
  // `from` moves past the inserted text. Example: a 40-character section at 10 replaced by 100
  // characters makes the next search start at 110.
  static const QString sOpen = QStringLiteral("{extern}"), sClose = QStringLiteral("{/extern}");
  QString text = input;
  qsizetype from = 0;
  while (const std::optional<TTagBlock> b = NextTagBlock(text, sOpen, sClose, from)) {
    if (!b->complete)
      break;
    // Whitespace around the address inside the tags is ignored.
    const std::optional<QString> put = body(b->content.trimmed());
    if (!put)
      break;
    text.replace(b->start, b->block.size(), *put);
    from = b->start + put->size();
  }
  return text;
}

TFetchResult FetchFailure(TFetchStatus status, const QString &error) {
  TFetchResult r;
  r.status = status;
  r.error = error;
  return r;
}

} // namespace

// Addresses are checked before any request is made, so a refused one never reaches the network.
TFetchResult FetchLimited(QNetworkAccessManager *http, const QUrl &url, qint64 maxBytes, int deadlineMs) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return FetchFailure(TFetchStatus::fsRefused,
                        QStringLiteral("Adresse \"%1\" nicht erlaubt: nur http- und https-Adressen werden abgerufen")
                            .arg(ShownUrl(url)));
  if (!http)
    return FetchFailure(TFetchStatus::fsRefused, QStringLiteral("Kein HTTP-Client für \"%1\"").arg(ShownUrl(url)));

  // The reply is deleted through deleteLater when this function returns.
  QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(http->get(LimitedRequest(url, deadlineMs)));
  TFetchResult r;
  bool tooLarge = false, late = false;
  QEventLoop wait; // keeps timers and the socket of the window running meanwhile
  const auto take = [&] {
    if (tooLarge || !reply->isOpen())
      return;
    // Reading at most maxBytes + 1 minus what is already held shows an overflow by one byte
    // without buffering more. Example: maxBytes 2097152 with 2097000 bytes held allows 153 more
    // bytes.
    r.body += reply->read(maxBytes + 1 - r.body.size());
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // An announced Content-Length over the cap aborts on metaDataChanged, before any body arrives.
    if (r.body.size() > maxBytes || (announced.isValid() && announced.toLongLong() > maxBytes)) {
      tooLarge = true;
      r.body.truncate(maxBytes);
      reply->abort();
    }
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &wait, take);
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &wait, take);
  // abort() also emits finished, so both the deadline and the size cap end the wait.
  QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &wait, [&] {
    late = true;
    reply->abort();
  });
  // A reply that already finished skips the loop. The take() below collects whatever is still
  // unread either way.
  if (!reply->isFinished()) {
    // This timer limits the whole fetch, while the transfer timeout only limits idle gaps. A
    // server that trickles data therefore still ends here.
    deadline.start(std::max(deadlineMs, 0));
    wait.exec();
  }
  take();

  r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  // The checks must run in this order: an aborted reply also carries a network error and would
  // otherwise be reported as fsFailed. Only fsTooLarge keeps its partial body.
  if (tooLarge) {
    r.status = TFetchStatus::fsTooLarge;
    r.error = TooLargeText(url, maxBytes);
  } else if (late) {
    r.status = TFetchStatus::fsDeadline;
    r.body.clear();
    r.error = LateText(url, deadlineMs);
  } else if (reply->error() != QNetworkReply::NoError) {
    r.status = TFetchStatus::fsFailed;
    r.body.clear();
    // The library's text may name the whole address, password included.
    QString detail = reply->errorString();
    for (const QString &secret : {url.password(QUrl::FullyEncoded), url.password(QUrl::FullyDecoded)})
      if (!secret.isEmpty())
        detail.replace(secret, QStringLiteral("***"));
    r.error = QStringLiteral("Abruf von \"%1\" fehlgeschlagen: %2").arg(ShownUrl(url), detail);
  } else {
    r.status = TFetchStatus::fsOk;
  }
  return r;
}

namespace {

// The body as text: by the charset of the answer, else by byte-order mark, UTF-8 or Windows-1252.
QString BodyText(const TFetchResult &r) {
  // Example: "text/html; charset="ISO-8859-1"" gives ISO-8859-1 once the part up to ";" is trimmed
  // and unquoted. An unknown name falls back to DecodeText.
  const qsizetype cs = r.contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
  if (cs >= 0) {
    const QByteArray name = r.contentType.mid(cs + 8).section(u';', 0, 0).trimmed().remove(u'"').toLatin1();
    QStringDecoder dec(name.constData());
    if (dec.isValid())
      return dec.decode(r.body);
  }
  return TIniFile::DecodeText(r.body);
}

} // namespace

QString ExpandExtern(TWachtafelContext &ctx, const QString &text) { return ExpandExtern(ctx, text, TFetchLimits()); }

QString ExpandExtern(TWachtafelContext &ctx, const QString &input, const TFetchLimits &limits) {
  return ReplaceExternSections(input, [&](const QString &address) -> std::optional<QString> {
    const TFetchResult r = FetchLimited(ctx.https(), QUrl(address), limits.maxBytes, limits.deadlineMs);
    if (r.status != TFetchStatus::fsOk) {
      // A plain network failure stays silent; a refusal or a limit says why the section stayed.
      if (r.status != TFetchStatus::fsFailed)
        ctx.LogQuietly(logWarnung, QStringLiteral("Extern-Abschnitt nicht geladen: ") + r.error);
      // Returning nothing stops ReplaceExternSections, so this section and all later ones stay
      // unexpanded.
      return std::nullopt;
    }
    return BodyText(r);
  });
}

TExternSections::TExternSections(TWachtafelContext &ctx, QObject *parent, TFetchLimits limits)
    : QObject(parent), oCtx(ctx), oLimits(limits) {}

TExternSections::~TExternSections() {
  // Fetches still running are deleted here, together with their deadline timers. A QPointer whose
  // reply is already gone is null, and deleting it does nothing.
  for (TEntry &e : oEntries)
    delete e.fetch.data();
}

int TExternSections::Running() const {
  // A reply counts from Start until its deleteLater has run, which is slightly after finished.
  int n = 0;
  for (const TEntry &e : oEntries)
    n += e.fetch ? 1 : 0;
  return n;
}

QString TExternSections::Expand(const QString &input) {
  return ReplaceExternSections(input, [&](const QString &address) -> std::optional<QString> {
    // operator[] creates an entry on first sight with empty text. The first build therefore starts
    // a fetch and puts in "". The lambda never returns nothing, so every section is replaced.
    TEntry &e = oEntries[address];
    // Example: build 1 starts a fetch. A changed arrival sets fresh. Build 2 uses the text without
    // fetching. Build 3 fetches again. No second fetch starts while e.fetch is set.
    if (e.fresh)
      e.fresh = false; // used once; the next build asks again
    else if (!e.fetch)
      Start(address, e);
    return e.text;
  });
}

void TExternSections::Start(const QString &address, TEntry &entry) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  // The same test as FetchLimited's, so that call refuses at once without a request and only
  // supplies the matching error text. fetch stays null, so the next build tries again.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty() ||
      !oCtx.https()) {
    // Refused at once, as the waiting fetch refuses it (one log line per build).
    const TFetchResult r = FetchLimited(oCtx.https(), url, oLimits.maxBytes, oLimits.deadlineMs);
    oCtx.LogQuietly(logWarnung, QStringLiteral("Extern-Abschnitt nicht geladen: ") + r.error);
    return;
  }
  QNetworkReply *reply = oCtx.https()->get(LimitedRequest(url, oLimits.deadlineMs));
  entry.fetch = reply;
  // The handlers outlive this call and share these values, so they are held by shared_ptr.
  auto body = std::make_shared<QByteArray>();
  auto tooLarge = std::make_shared<bool>(false);
  auto late = std::make_shared<bool>(false);
  const qint64 maxBytes = oLimits.maxBytes;
  // Unlike FetchLimited, the body is not truncated here, because an oversize body is discarded in
  // finished anyway.
  const auto take = [reply, body, tooLarge, maxBytes] {
    if (*tooLarge || !reply->isOpen())
      return;
    *body += reply->read(maxBytes + 1 - body->size());
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (body->size() > maxBytes || (announced.isValid() && announced.toLongLong() > maxBytes)) {
      *tooLarge = true;
      reply->abort();
    }
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, take);
  connect(reply, &QNetworkReply::readyRead, this, take);
  // Parented to the reply, the timer is deleted together with it.
  auto *deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, [reply, late] {
    *late = true;
    reply->abort();
  });
  deadline->start(std::max(oLimits.deadlineMs, 0));
  connect(reply, &QNetworkReply::finished, this, [this, reply, url, address, body, tooLarge, late, take] {
    take();
    reply->deleteLater();
    // The entry is looked up again, because a reference kept from Start could be invalidated when
    // Expand later inserts into the QHash.
    auto it = oEntries.find(address);
    if (it == oEntries.end())
      return;
    // A limit failure keeps the last text and leaves fresh as it was.
    if (*tooLarge || *late) {
      oCtx.LogQuietly(logWarnung, QStringLiteral("Extern-Abschnitt nicht geladen: ") +
                                      (*tooLarge ? TooLargeText(url, oLimits.maxBytes) : LateText(url, oLimits.deadlineMs)));
      return;
    }
    if (reply->error() != QNetworkReply::NoError)
      return; // a plain network failure stays silent; the last text stays
    TFetchResult r;
    r.status = TFetchStatus::fsOk;
    r.body = *body;
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString text = BodyText(r);
    // Only a changed text stays fresh and emits arrived. An unchanged one clears fresh, so the
    // next build starts a new fetch.
    const bool changed = text != it->text;
    it->text = text;
    it->fresh = true;
    if (changed)
      emit arrived();
    else
      it->fresh = false;
  });
}
