// Tag helpers, template files, conditional sections and external sections.
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "BravikSys.Exceptions.h"
#include "RenderingTestContext.h"
#include "mdlhtmlfunktionen.h"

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

// A loopback HTTP server answering each path with a fixed status and body.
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
          ++requests;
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
  int requests = 0;
};

TEST(ExpandExtern, FetchesSectionsAndStopsAtTheFirstFailure) {
  TRenderingTestContext ctx({}, false);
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
}

} // namespace
