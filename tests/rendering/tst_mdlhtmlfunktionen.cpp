// Tag helpers, template files, conditional sections and external sections.
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "BravikSys.Exceptions.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "mdlhtmlfunktionen.h"
#include "mdlpageproducer.h"

namespace {

struct TagCase {
  const char *name, *text, *open, *close, *block, *content;
};

class TagBlockTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagBlockTest, BlockAndContent) {
  const TagCase &c = GetParam();
  const QString block = GetTagBlock(QString::fromUtf8(c.text), QString::fromUtf8(c.open), QString::fromUtf8(c.close));
  EXPECT_EQ(block, QString::fromUtf8(c.block));
  EXPECT_EQ(GetTagContent(block, QString::fromUtf8(c.open), QString::fromUtf8(c.close)), QString::fromUtf8(c.content));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagBlockTest,
    ::testing::Values(
        TagCase{"first_block", "a{sql}x{/sql}b{sql}y{/sql}", "{sql}", "{/sql}", "{sql}x{/sql}", "x"},
        // The block is found regardless of case and keeps the text's case; the content is exact.
        TagCase{"upper_case_tags", "a{SQL}x{/Sql}b", "{sql}", "{/sql}", "{SQL}x{/Sql}", ""},
        TagCase{"no_closing_tag", "a{sql}x", "{sql}", "{/sql}", "{sql}{/sql}", ""},
        TagCase{"closing_before_opening", "{/sql}a{sql}x", "{sql}", "{/sql}", "{sql}{/sql}", ""},
        TagCase{"no_opening_tag", "x{/sql}", "{sql}", "{/sql}", "{sql}{/sql}", ""},
        TagCase{"empty_content", "{if}{endif}", "{if}", "{endif}", "{if}{endif}", ""},
        TagCase{"line_breaks_kept", "{extern}\r\nhttp://a\r\n{/extern}", "{extern}", "{/extern}",
                "{extern}\r\nhttp://a\r\n{/extern}", "\r\nhttp://a\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplaceTag, EveryExactCaseOccurrence) {
  EXPECT_EQ(ReplaceTag("{ZEIT}", "12:00", "{ZEIT} {zeit} {ZEIT}"), "12:00 {zeit} 12:00");
}

struct IfCase {
  const char *name, *text, *expected;
};

class EvaluateIfTest : public ::testing::TestWithParam<IfCase> {};

TEST_P(EvaluateIfTest, Resolves) {
  EXPECT_EQ(EvaluateIf(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateIfTest,
    ::testing::Values(
        IfCase{"equal_kept", "a{if}\"x\"==\"x\"{then}JA{endif}b", "aJAb"},
        IfCase{"equal_removed", "a{if}\"x\"==\"X\"{then}JA{endif}b", "ab"},
        IfCase{"differ_kept", "{if}\"4711\"<>\"-1\"{then}Einsatz{endif}", "Einsatz"},
        IfCase{"differ_removed", "{if}\"-1\"<>\"-1\"{then}Einsatz{endif}", ""},
        IfCase{"greater_kept", "{if}\"10\">\"9\"{then}G{endif}", "G"},
        IfCase{"greater_equal_numbers_removed", "{if}\"5\">\"5\"{then}G{endif}", ""},
        IfCase{"less_kept", "{if}\"-3\"<\"2\"{then}L{endif}", "L"},
        IfCase{"less_removed", "{if}\"3\"<\"2\"{then}L{endif}", ""},
        // A failed integer conversion ends the pass: this and every later section stay.
        IfCase{"conversion_fails", "{if}\"a\"==\"a\"{then}1{endif}{if}\"x\">\"2\"{then}2{endif}{if}\"a\"==\"a\"{then}3{endif}",
               "1{if}\"x\">\"2\"{then}2{endif}{if}\"a\"==\"a\"{then}3{endif}"},
        IfCase{"two_identical_sections", "{if}\"a\"==\"a\"{then}X{endif}-{if}\"a\"==\"a\"{then}X{endif}", "X-X"},
        // Sections that cannot be resolved stay; the pass goes on behind them.
        IfCase{"no_operator", "{if}\"a\"{then}X{endif}{if}\"b\"==\"b\"{then}Y{endif}",
               "{if}\"a\"{then}X{endif}Y"},
        IfCase{"no_endif", "{if}\"a\"==\"a\"{then}X", "{if}\"a\"==\"a\"{then}X"},
        IfCase{"no_then", "{if}\"a\"==\"a\"X{endif}", "{if}\"a\"==\"a\"X{endif}"},
        IfCase{"empty_section", "{if}{endif}", "{if}{endif}"},
        IfCase{"operands_with_blanks", "{if}\"Brand 3\"==\"Brand 3\"{then}ok{endif}", "ok"},
        IfCase{"content_spans_lines", "{if}\"1\"==\"1\"{then}\r\n<b>x</b>\r\n{endif}", "\r\n<b>x</b>\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoadTextFile, DecodesAndJoinsLinesWithCrLf) {
  QTemporaryDir dir;
  struct {
    const char *file;
    QByteArray bytes;
    QString expected;
  } cases[] = {
      {"bom.txt", QByteArray("\xEF\xBB\xBFGr\xC3\xBCn\nzwei"), QStringLiteral("Grün\r\nzwei\r\n")},
      {"utf8.txt", QByteArray("Gr\xC3\xBCn\r\n"), QStringLiteral("Grün\r\n")},
      {"cp1252.txt", QByteArray("Gr\xFCn \x80\rx"), QStringLiteral("Grün €\r\nx\r\n")},
      {"empty.txt", QByteArray(), QString()},
  };
  for (const auto &c : cases) {
    QFile f(dir.filePath(QString::fromLatin1(c.file)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    EXPECT_EQ(LoadTextFile(f.fileName()), c.expected) << c.file;
  }
  EXPECT_THROW(LoadTextFile(dir.filePath(QStringLiteral("fehlt.txt"))), EOPXError);
}

// A loopback HTTP server answering each path with a fixed status and body, plus two paths that
// never finish: "/endlos" sends an endless body as fast as it is taken, "/tropfen" announces a
// body and sends one byte of it every 20 ms; "/zurdatei" redirects to a local file. onRequest
// runs before each answer.
class TinyHttpServer {
public:
  TinyHttpServer() {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *s = server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          buffer[s] += s->readAll();
          if (!buffer[s].contains("\r\n\r\n"))
            return;
          const QByteArray path = buffer[s].split(' ').value(1);
          buffer[s].clear();
          ++requests;
          paths << path;
          if (onRequest)
            onRequest(path);
          if (path == "/endlos")
            return Endless(s);
          if (path == "/tropfen")
            return Trickle(s);
          if (path == "/zurdatei") {
            s->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return s->disconnectFromHost();
          }
          const auto it = answers.find(path);
          const QByteArray status = it == answers.end() ? QByteArray("404 Not Found") : it->second.first;
          const QByteArray body = it == answers.end() ? QByteArray("fehlt") : it->second.second;
          s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
  QString Url(const char *path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QString::fromLatin1(path));
  }
  QTcpServer server;
  std::map<QByteArray, std::pair<QByteArray, QByteArray>> answers;
  std::map<QTcpSocket *, QByteArray> buffer;
  std::function<void(const QByteArray &)> onRequest;
  int requests = 0;
  QByteArrayList paths;

private:
  static void Endless(QTcpSocket *s) {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
    const auto more = [s] {
      if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 65536)
        s->write(QByteArray(65536, 'x'));
    };
    QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
    more();
  }
  static void Trickle(QTcpSocket *s) {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 900\r\n\r\n");
    auto *tick = new QTimer(s);
    QObject::connect(tick, &QTimer::timeout, s, [s] {
      if (s->state() == QAbstractSocket::ConnectedState)
        s->write("x");
    });
    tick->start(20);
  }
};

TEST(FetchLimited, OnlyHttpWithinSizeAndDeadline) {
  TinyHttpServer http;
  http.answers["/wetter"] = {"200 OK", "<p>Sturm</p>"};
  QNetworkAccessManager client;
  const struct {
    QString url;
    qint64 maxBytes;
    int deadlineMs;
    TFetchStatus status;
    qsizetype bodySize; // -1: not fixed, only within the cap
  } cases[] = {
      {http.Url("/wetter"), 100000, 5000, TFetchStatus::fsOk, 12},
      {http.Url("/wetter"), 12, 5000, TFetchStatus::fsOk, 12},
      {http.Url("/wetter"), 11, 5000, TFetchStatus::fsTooLarge, -1}, // announced larger than the cap
      {http.Url("/fehlt"), 100000, 5000, TFetchStatus::fsFailed, 0},
      {QStringLiteral("file:///etc/passwd"), 100000, 5000, TFetchStatus::fsRefused, 0},
      {QStringLiteral("ftp://127.0.0.1/x"), 100000, 5000, TFetchStatus::fsRefused, 0},
      {QStringLiteral("/relativ"), 100000, 5000, TFetchStatus::fsRefused, 0},
      {http.Url("/zurdatei"), 100000, 5000, TFetchStatus::fsFailed, 0}, // redirects stay on http(s)
      {http.Url("/tropfen"), 100000, 1000, TFetchStatus::fsDeadline, 0},      // bytes keep coming
      {http.Url("/endlos"), 100000, 60000, TFetchStatus::fsTooLarge, 100000}, // cut at the cap
  };
  for (const auto &c : cases) {
    const TFetchResult r = FetchLimited(&client, QUrl(c.url), c.maxBytes, c.deadlineMs);
    EXPECT_EQ(r.status, c.status) << c.url.toStdString() << ": " << r.error.toStdString();
    if (c.bodySize >= 0) {
      EXPECT_EQ(r.body.size(), c.bodySize) << c.url.toStdString();
    }
    EXPECT_LE(r.body.size(), c.maxBytes) << c.url.toStdString();
    EXPECT_EQ(r.error.isEmpty(), c.status == TFetchStatus::fsOk) << c.url.toStdString();
  }
  // Every http case reached the server (the deadline case too), the refused schemes none; the
  // password of an address is never shown.
  EXPECT_EQ(http.requests, 7) << http.paths.join(' ').toStdString();
  for (const QString &address : {QStringLiteral("ftp://nutzer:geheim@127.0.0.1/x"),
                                 http.Url("/fehlt").replace(QLatin1String("//"), QLatin1String("//nutzer:geheim@"))}) {
    const TFetchResult r = FetchLimited(&client, QUrl(address), 1000, 5000);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(r.error.contains(QStringLiteral("geheim"))) << r.error.toStdString();
  }
}

TEST(ExpandExtern, FetchesSectionsAndStopsAtTheFirstFailure) {
  TTestContext ctx({}, false);
  TinyHttpServer http;
  http.answers["/wetter"] = {"200 OK", "<p>Sturmb\xC3\xB6""en</p>"};
  // A body that holds a section again is put in as it is and not fetched again.
  http.answers["/schleife"] = {"200 OK", "{extern}" + http.Url("/schleife").toUtf8() + "{/extern}"};
  const QString ok = QStringLiteral("A{extern}%1{/extern}B{extern}%2{/extern}C")
                         .arg(http.Url("/wetter"), http.Url("/schleife"));
  EXPECT_EQ(ExpandExtern(ctx, ok),
            QStringLiteral("A<p>Sturmböen</p>B{extern}%1{/extern}C").arg(http.Url("/schleife")));
  EXPECT_EQ(http.requests, 2);

  const QString failing = QStringLiteral("{extern}%1{/extern}|{extern}%2{/extern}|{extern}%1{/extern}")
                              .arg(http.Url("/wetter"), http.Url("/kaputt"));
  EXPECT_EQ(ExpandExtern(ctx, failing),
            QStringLiteral("<p>Sturmböen</p>|{extern}%2{/extern}|{extern}%1{/extern}")
                .arg(http.Url("/wetter"), http.Url("/kaputt")));
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString(); // a 404 stays silent

  // Refused addresses and limits stop the pass with one log line each.
  const TFetchLimits small{1000, 1000};
  const struct {
    QString address;
    const char *logged;
  } limited[] = {
      {QStringLiteral("file:///etc/passwd"), "nur http- und https-Adressen"},
      {QStringLiteral("ftp://127.0.0.1/datei"), "nur http- und https-Adressen"},
      {http.Url("/endlos"), "Antwort größer als 1000 Bytes"},
      {http.Url("/tropfen"), "keine vollständige Antwort nach 1000 ms"},
  };
  for (const auto &c : limited) {
    TTestContext quiet({}, false);
    const QString text = QStringLiteral("{extern}%1{/extern}{extern}%2{/extern}").arg(c.address, http.Url("/wetter"));
    EXPECT_EQ(ExpandExtern(quiet, text, small), text);
    const QStringList log = quiet.LogTexts();
    ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Warnung: Extern-Abschnitt nicht geladen: "))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QString::fromUtf8(c.logged))) << log[0].toStdString();
  }
}

// The display's sections never make a build wait (a hanging web server held every alarm): the
// first build has the section empty and starts the fetch, its arrival is announced once, the next
// build has it, and the build after that fetches again while keeping the last text. Limits are
// logged as ExpandExtern logs them.
TEST(ExternSections, BuildsNeverWaitAndGetTheSectionWhenItArrives) {
  TTestContext ctx({}, false);
  TinyHttpServer http;
  http.answers["/wetter"] = {"200 OK", "<p>Sturm</p>"};
  TExternSections sections(ctx, nullptr, TFetchLimits{1000, 1000});
  int arrived = 0;
  QObject::connect(&sections, &TExternSections::arrived, [&] { ++arrived; });
  const QString page = QStringLiteral("A{extern}%1{/extern}B").arg(http.Url("/wetter"));
  EXPECT_EQ(sections.Expand(page), QStringLiteral("AB"));
  ASSERT_TRUE(testutil::WaitUntil([&] { return arrived == 1; }, 10000));
  EXPECT_EQ(sections.Expand(page), QStringLiteral("A<p>Sturm</p>B"));
  EXPECT_EQ(http.requests, 1) << "the arrived text is used without a new fetch";
  EXPECT_EQ(sections.Expand(page), QStringLiteral("A<p>Sturm</p>B")) << "the last text while the next fetch runs";
  ASSERT_TRUE(testutil::WaitUntil([&] { return http.requests == 2 && sections.Running() == 0; }, 10000));
  EXPECT_EQ(arrived, 1) << "an unchanged text is not announced again";
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString();

  for (const char *path : {"/endlos", "/tropfen"}) {
    TTestContext quiet({}, false);
    TExternSections limited(quiet, nullptr, TFetchLimits{1000, 1000});
    EXPECT_EQ(limited.Expand(QStringLiteral("{extern}%1{/extern}").arg(http.Url(path))), QString()) << path;
    ASSERT_TRUE(testutil::WaitUntil([&] { return limited.Running() == 0; }, 10000)) << path;
    const QStringList log = quiet.LogTexts();
    ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Warnung: Extern-Abschnitt nicht geladen: Abruf von"))) << log[0].toStdString();
  }
}

// A timer or server message that asks for the page while an external section is being fetched
// must not start a second build inside the first one.
TEST(ExpandExtern, NoPageBuildInsideTheWait) {
  TTestContext ctx({}, false);
  TinyHttpServer http;
  http.answers["/innen"] = {"200 OK", "<p>innen</p>"};
  const QString page = ctx.InstallDir() + QStringLiteral("seite.txt");
  ctx.WriteFile(QStringLiteral("seite.txt"), QStringLiteral("{extern}%1{/extern}").arg(http.Url("/innen")).toUtf8());
  QString nested = QStringLiteral("nicht aufgerufen");
  bool runningInside = false;
  http.onRequest = [&](const QByteArray &) {
    runningInside = PageBuildRunning();
    nested = ProducePage(ctx, page);
  };
  EXPECT_EQ(ProducePage(ctx, page), QStringLiteral("<p>innen</p>\r\n"));
  EXPECT_TRUE(runningInside);
  EXPECT_TRUE(nested.isNull()) << nested.toStdString();
  EXPECT_FALSE(PageBuildRunning());
  const QStringList log = ctx.LogTexts();
  ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("Warnung: Seitenaufbau läuft noch"))) << log[0].toStdString();
  // Afterwards the page builds again.
  http.onRequest = nullptr;
  EXPECT_EQ(ProducePage(ctx, page), QStringLiteral("<p>innen</p>\r\n"));
}

} // namespace
