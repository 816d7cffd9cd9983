#pragma once
// Small text helpers shared by every page pass: finding tag blocks, replacing placeholders,
// reading template files, resolving conditional sections and fetching external sections.
//
// All matching is plain substring search; nothing here parses HTML.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

class TWachtafelContext;
class QNetworkAccessManager;

// One "{tag}" ... "{/tag}" block of a text, as the page passes find them.
struct TTagBlock {
  qsizetype start = -1; // position of the opening tag in the text
  QString block;        // opening tag to closing tag, both included, in the text's own case
  QString content;      // between the tags (exact-case search inside the block)
  bool complete = false; // false: no closing tag after the opening one; block is then the two
                         // tags alone and content is empty, as GetTagBlock gives it
};

// The first block whose opening tag stands at or after from: the opening tag and the first
// closing tag after it, both found regardless of case. Nothing when no opening tag follows.
// Shared by the "{sql}", "{if}", "{tableau}" and "{extern}" passes.
std::optional<TTagBlock> NextTagBlock(const QString &text, const QString &openTag, const QString &closeTag,
                                      qsizetype from = 0);

// First block of the text from the opening tag up to and including the first closing tag after
// it; both searches ignore case, the block keeps the text's own case. When there is no such
// block the result is the opening tag followed by the closing tag.
QString GetTagBlock(const QString &text, const QString &openTag, const QString &closeTag);

// Text between the first opening tag and the first closing tag after it (exact case); empty
// when there is none.
QString GetTagContent(const QString &block, const QString &openTag, const QString &closeTag);

// The text with every exact-case occurrence of the placeholder replaced by the value.
QString ReplaceTag(const QString &placeholder, const QString &value, const QString &text);

// Whole text of a file: decoded by its byte-order mark, else as UTF-8 when valid, else as
// Windows-1252; lines joined again with CR LF after every line, the last one included.
// Raises EOPXError when the file cannot be read.
QString LoadTextFile(const QString &path);

// Resolves the "{if}"CONDITION"{then}"CONTENT"{endif}" sections. A section whose condition has
// no operator, or that lacks "{then}" or "{endif}", is left as it stands and the scan goes on
// behind it; a ">" or "<" comparison whose operand is no integer ends the pass.
QString EvaluateIf(const QString &text);
// The same; each operand is passed through `operand` before it is compared (the report engine
// puts its protected values in there, after the section was parsed). An empty function leaves
// the operands as they stand.
QString EvaluateIf(const QString &text, const std::function<QString(const QString &)> &operand);

// Outcome of one limited fetch.
enum class TFetchStatus {
  fsOk,
  fsRefused,  // not an http or https address (file, ftp, ...), or no HTTP client
  fsTooLarge, // the body passed the size cap; the download was stopped there
  fsDeadline, // no complete answer within the deadline (also a server that trickles forever)
  fsFailed    // network or HTTP error (refused connection, 404, TLS failure, ...)
};

struct TFetchResult {
  TFetchStatus status = TFetchStatus::fsFailed;
  QByteArray body;     // the body; for fsTooLarge its first maxBytes bytes, else empty on failure
  QString contentType; // the Content-Type header of the answer
  QString error;       // German text for the log; empty on success
};

// HTTP GET of page content (external sections, page images) through the window's client, so its
// proxy settings apply: only http and https addresses, TLS 1.2 or newer with the certificate
// checked, redirects followed but never from https to http, the body cut off at maxBytes and the
// whole fetch ended after deadlineMs however the server answers. Waits in a local event loop, so
// the window's timers and sockets keep running meanwhile (callers guard against re-entry).
// User names and passwords of the address never appear in the error text.
TFetchResult FetchLimited(QNetworkAccessManager *http, const QUrl &url, qint64 maxBytes, int deadlineMs);

// Limits of the fetches of external sections.
struct TFetchLimits {
  qint64 maxBytes = 2 * 1024 * 1024;
  int deadlineMs = 30000;
};

// Replaces "{extern}"ADDRESS"{/extern}" sections by the body fetched with FetchLimited. A failed
// fetch ends the pass; the failed section and all later ones stay as they are. An address that
// is refused, a body over the cap and a passed deadline also write one log line (Warnung). Text
// that a fetch brings in is not searched for further sections.
QString ExpandExtern(TWachtafelContext &ctx, const QString &text);
QString ExpandExtern(TWachtafelContext &ctx, const QString &text, const TFetchLimits &limits);

// External sections for the display's page: a build never waits for them. Each address is
// fetched in the background (FetchLimited's limits, without a local event loop); a build uses
// the text last fetched (empty before the first answer) and starts a new fetch unless one runs or
// the text arrived since the last build. Each arrival of a changed text is announced by
// `arrived`, so the page can be rebuilt with it; a failed fetch keeps the last text and is logged
// as ExpandExtern logs it. UI thread only.
class TExternSections : public QObject {
  Q_OBJECT
public:
  explicit TExternSections(TWachtafelContext &ctx, QObject *parent = nullptr, TFetchLimits limits = TFetchLimits());
  ~TExternSections() override;
  // The text with every complete "{extern}" section replaced by its last fetched text.
  QString Expand(const QString &text);
  // Fetches under way.
  int Running() const;

signals:
  void arrived();

private:
  struct TEntry {
    QString text;       // last fetched body, decoded
    bool fresh = false; // arrived after the last build that used it
    QPointer<QObject> fetch;
  };
  void Start(const QString &address, TEntry &e);
  TWachtafelContext &oCtx;
  TFetchLimits oLimits;
  QHash<QString, TEntry> oEntries;
};
