// Splitting of message texts and formatted errors.
#include <gtest/gtest.h>

#include "BravikSys.Datenverarbeitung.h"
#include "BravikSys.Exceptions.h"

namespace {
struct SplitCase {
  QString text;
  QStringList expected;
};

class SplitTextCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextCases, Fields) {
  const SplitCase &c = GetParam();
  EXPECT_EQ(SplitText(c.text, QLatin1Char('|')), c.expected) << c.text.toStdString();
  // The copy-free form either declines or gives the same fields.
  TFieldViews views;
  if (SplitPlainText(c.text, QLatin1Char('|'), views)) {
    QStringList fields;
    for (QStringView v : views)
      fields << v.toString();
    EXPECT_EQ(fields, c.expected) << c.text.toStdString();
  } else {
    EXPECT_TRUE(views.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextCases,
    ::testing::Values(
        // blanks survive inside a field
        SplitCase{QStringLiteral("EINSATZ|NEW|Brand in Halle 3"),
                  {QStringLiteral("EINSATZ"), QStringLiteral("NEW"), QStringLiteral("Brand in Halle 3")}},
        // two delimiters in a row and one at the end give empty fields
        SplitCase{QStringLiteral("A||B|"), {QStringLiteral("A"), QString(), QStringLiteral("B"), QString()}},
        SplitCase{QString(), {}},
        SplitCase{QStringLiteral("|"), {QString(), QString()}},
        // tabs, CR and LF still split, and leading ones are skipped
        SplitCase{QStringLiteral("A\tB|C"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        SplitCase{QStringLiteral("\r\nA|B\r\n"), {QStringLiteral("A"), QStringLiteral("B")}},
        SplitCase{QStringLiteral("A \tB"), {QStringLiteral("A "), QStringLiteral("B")}},
        SplitCase{QStringLiteral("  A"), {QStringLiteral("  A")}},
        // quoted fields keep the delimiter; doubled quotes stand for one
        SplitCase{QStringLiteral("\"a|b\"|c"), {QStringLiteral("a|b"), QStringLiteral("c")}},
        SplitCase{QStringLiteral("\"sag \"\"hallo\"\"\"|x"), {QStringLiteral("sag \"hallo\""), QStringLiteral("x")}},
        SplitCase{QStringLiteral("A|\"offen"), {QStringLiteral("A"), QStringLiteral("offen")}},
        // the blank mark in the text itself comes back as a blank
        SplitCase{QStringLiteral("a\\_b"), {QStringLiteral("a b")}},
        // a NUL ends the text
        SplitCase{QString::fromUtf16(u"A|B\0C|D", 7), {QStringLiteral("A"), QStringLiteral("B")}}));

TEST(SplitText, OtherDelimiters) {
  EXPECT_EQ(SplitText(QStringLiteral("1;2;;3"), QLatin1Char(';')),
            (QStringList{QStringLiteral("1"), QStringLiteral("2"), QString(), QStringLiteral("3")}));
  // With "_" or "\\" as delimiter the blanks, carried as backslash + underscore, split too
  // (found by fuzzing: a one-pass split kept "A B" whole).
  EXPECT_EQ(SplitText(QStringLiteral("A B_C"), QLatin1Char('_')),
            (QStringList{QStringLiteral("A\\"), QStringLiteral("B"), QStringLiteral("C")}));
  EXPECT_EQ(SplitText(QStringLiteral("A B\\C"), QLatin1Char('\\')),
            (QStringList{QStringLiteral("A"), QStringLiteral("_B"), QStringLiteral("C")}));
}

TEST(SplitPlainText, TakesOnlyTextsThatNeedNoneOfTheFullRules) {
  struct Case {
    QString text;
    QChar delimiter;
    bool plain;
  };
  const Case cases[] = {
      {QStringLiteral("EINSATZ|NEW|"), QLatin1Char('|'), true},
      {QStringLiteral("MAP|EINSATZ|20260001"), QLatin1Char('|'), true},
      {QStringLiteral("Brand in Halle 3"), QLatin1Char('|'), true},
      {QString(), QLatin1Char('|'), true},
      {QStringLiteral("A|\"offen"), QLatin1Char('|'), false},
      {QStringLiteral("a\\_b"), QLatin1Char('|'), false},
      {QStringLiteral("A\tB"), QLatin1Char('|'), false},
      {QStringLiteral("Straße"), QLatin1Char('|'), false},
      {QStringLiteral("A B"), QLatin1Char('_'), false},
      {QStringLiteral("A B"), QLatin1Char(' '), false},
  };
  for (const Case &c : cases) {
    TFieldViews views;
    EXPECT_EQ(SplitPlainText(c.text, c.delimiter, views), c.plain) << c.text.toStdString();
  }
}

TEST(RaiseFmt, RaisesGeneralErrorWithFormattedText) {
  try {
    RaiseFmt("Einsatz %d nicht gefunden: %s", 42, "Ölspur");
    FAIL() << "no error";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Einsatz 42 nicht gefunden: Ölspur"));
  }
}
} // namespace
