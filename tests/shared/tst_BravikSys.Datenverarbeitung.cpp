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

TEST(RaiseFmt, RaisesGeneralErrorWithFormattedText) {
  try {
    RaiseFmt("Einsatz %d nicht gefunden: %s", 42, "Ölspur");
    FAIL() << "no error";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Einsatz 42 nicht gefunden: Ölspur"));
  }
}
} // namespace
