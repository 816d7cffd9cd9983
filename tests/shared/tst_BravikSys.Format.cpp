// Number and date-time patterns with German regional settings.
#include <gtest/gtest.h>

#include "BravikSys.Format.h"

namespace {
// Every case formats with German settings: "." groups thousands and "," marks decimals, whatever
// characters the pattern uses for them.
const QLocale kDe(QLocale::German, QLocale::Germany);

struct FloatCase {
  const char *pattern;
  double value;
  const char *expected;
};

class FormatFloatGerman : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FormatFloatGerman, Pattern) {
  const FloatCase &c = GetParam();
  // On failure, the pattern and the value are printed next to the two texts.
  EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value, kDe), QString::fromUtf8(c.expected))
      << c.pattern << " / " << c.value;
}

// Rules shown by the cases: a "," among the digit marks turns on grouping, "0" forces a digit and
// "#" makes one optional, ";" separates the positive, negative and zero sections, and quoted text
// is copied as it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFloatGerman,
    ::testing::Values(
        FloatCase{"0,0", 1234.5, "1.235"},          // grouping, half away from zero
        FloatCase{"0,0", 5, "05"},                  // two zeros: at least two digits
        FloatCase{"#,##0.00", 1234567.891, "1.234.567,89"},
        FloatCase{"#,##0.00", 0, "0,00"},
        FloatCase{"#,##0.00", -1234.5, "-1.234,50"},
        FloatCase{"#,##0", 999999.5, "1.000.000"}, // carry through every digit
        FloatCase{"0.##", 2.5, "2,5"},
        FloatCase{"0.##", 3, "3"},                  // no separator without decimals
        FloatCase{"#.##", 0.5, ",5"},
        FloatCase{"0.00", 2.675, "2,68"},           // decided on 15 significant digits
        FloatCase{"0.00", 0.125, "0,13"},
        FloatCase{"0", -0.4, "0"},                  // no "-0"
        FloatCase{"0.0;(0.0);'null'", -1.25, "(1,3)"},
        FloatCase{"0.0;(0.0);'null'", 0, "null"},
        FloatCase{"0.0;(0.0);'null'", 1.25, "1,3"},
        FloatCase{"0.00E+00", 12345, "1,23E+04"},
        FloatCase{"0.0E-0", 0.00123, "1,2E-3"},
        FloatCase{"0.0E+0#\" m\"0", 12345, "1,2E+4 m"}, // after the exponent only literals count
        FloatCase{"'Nr. '0", 7, "Nr. 7"},
        FloatCase{"0 km", 12.4, "12 km"},
        FloatCase{"", 1.5, "1,5"}));

// With QLocale::c() the same pattern gives "," between groups and "." before the decimals.
TEST(FormatFloat, CLocaleUsesPointAndComma) {
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, QLocale::c()), QStringLiteral("1,234.50"));
}

struct DateCase {
  const char *pattern;
  const char *expected;
};

// Each DateCase formats the same moment, kWhen, with German settings.
class FormatDateTimeGerman : public ::testing::TestWithParam<DateCase> {};

// Thursday, 5 March 2026, 08:04:09.007
const QDateTime kWhen(QDate(2026, 3, 5), QTime(8, 4, 9, 7));

TEST_P(FormatDateTimeGerman, Pattern) {
  const DateCase &c = GetParam();
  EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), kWhen, kDe), QString::fromUtf8(c.expected))
      << c.pattern;
}

// In the patterns, d, m and y give day, month and year, n gives the minute, and ddddd, dddddd, c,
// t and tt give the locale's short date, long date, combined form, short time and long time.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDateTimeGerman,
    ::testing::Values(DateCase{"DD.MM.YYYY HH:NN:SS", "05.03.2026 08:04:09"},
                      DateCase{"hh:nn", "08:04"},
                      DateCase{"hh:mm", "08:04"}, // "m" after an hour is the minute
                      DateCase{"dddd", "Donnerstag"},
                      DateCase{"d.m.yy", "5.3.26"},
                      DateCase{"dd/mm/yyyy", "05.03.2026"}, // "/" is the locale's date separator
                      DateCase{"h:n:s.zzz", "8:4:9.007"},
                      DateCase{"'Uhrzeit' hh \"Uhr\"", "Uhrzeit 08 Uhr"},
                      DateCase{"mmmm", "März"},
                      DateCase{"ddddd", "05.03.2026"},
                      DateCase{"dddddd", "Donnerstag, 5. März 2026"},
                      DateCase{"c", "05.03.2026 08:04:09"},
                      DateCase{"tt", "08:04:09"},
                      DateCase{"t", "08:04"}));

TEST(FormatDateTime, TwelveHourClockAndMidnight) {
  const QDateTime evening(QDate(2026, 12, 13), QTime(20, 30));
  // 20:30 gives "08:30 pm"; A/P gives a single capital letter, as in "8 P".
  EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn am/pm"), evening, kDe), QStringLiteral("08:30 pm"));
  EXPECT_EQ(FormatDateTime(QStringLiteral("h A/P"), evening, kDe), QStringLiteral("8 P"));
  EXPECT_EQ(FormatDateTime(QStringLiteral("dddd"), evening, kDe), QStringLiteral("Sonntag"));
  // The combined form leaves out a midnight time.
  EXPECT_EQ(FormatDateTime(QStringLiteral("c"), QDateTime(QDate(2026, 12, 13), QTime(0, 0)), kDe),
            QStringLiteral("13.12.2026"));
  // An invalid QDateTime gives an empty text.
  EXPECT_EQ(FormatDateTime(QStringLiteral("c"), QDateTime(), kDe), QString());
}

TEST(FormatDateTime, ShortDateAndLongTime) {
  // The helpers give the locale's short date, the long time with seconds and the short time
  // without them.
  EXPECT_EQ(ShortDateText(QDate(2026, 3, 5), kDe), QStringLiteral("05.03.2026"));
  EXPECT_EQ(LongTimeText(QTime(18, 5, 9), kDe), QStringLiteral("18:05:09"));
  EXPECT_EQ(ShortTimeText(QTime(18, 5, 9), kDe), QStringLiteral("18:05"));
}
} // namespace
