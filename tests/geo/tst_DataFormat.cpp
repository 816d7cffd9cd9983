// The coordinate texts of every display format and the date-time group. UTM and MGRS numbers
// were taken from GeoConvert and rounded to the metre by hand.
#include "BravikMap.DataFormat.h"
#include "BravikSys.Exceptions.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "LocaleScope.h"

namespace {

// The German locale writes a decimal comma, so "50,1804" rather than "50.1804"; most rows use it.
const QLocale German(QLocale::German, QLocale::Germany);
// The Grad and GradMin rows repeat the same position under this locale, so only the decimal
// separator differs between each German and US pair.
const QLocale US(QLocale::English, QLocale::UnitedStates);

// One row of the table: name becomes the test's suffix through the lambda at the end of the
// instantiation, and locale points at one of the constants above, which live as long as the suite.
struct FormatCase {
  const char *name;
  const QLocale *locale;
  double lat, lon;
  TKoordEncode encode;
  // Expected lines are UTF-8 bytes because they contain "°", which is why the test reads them with
  // fromUtf8.
  const char *line1, *line2;
};

} // namespace

class KoordinateText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KoordinateText, Lines) {
  const FormatCase &c = GetParam();
  // The case's locale goes to LocaleScope before formatting; the German and US rows expect
  // different separators for one position, so these expectations depend on it.
  LocaleScope scope(*c.locale);
  // For the degree forms the two lines are latitude and longitude; for the grid forms Line1 is the
  // label and Line2 the reference, e.g. GeoConvert's 465133.317 and 5558803.951 give "465133" and
  // "5558804".
  const TKoordinateLines t = FormatKoordinate(TMapPosition(c.lat, c.lon), c.encode);
  EXPECT_EQ(t.Line1, QString::fromUtf8(c.line1));
  EXPECT_EQ(t.Line2, QString::fromUtf8(c.line2));
}

// 50.18041, 8.51166: 50° 10.8246' = 50° 10' 49.476", 8° 30.6996' = 8° 30' 41.976";
// GeoConvert: 32n 465133.317 5558803.951, MGRS 32U MA 65133.317 58803.951.
INSTANTIATE_TEST_SUITE_P(
    DataFormat, KoordinateText,
    ::testing::Values(
        FormatCase{"GradGerman", &German, 50.18041, 8.51166, encGrad, "N 50,1804°", "O 08,5117°"},
        FormatCase{"GradUS", &US, 50.18041, 8.51166, encGrad, "N 50.1804°", "O 08.5117°"},
        FormatCase{"GradFifty", &German, 50.0, 8.0, encGrad, "N 50,0000°", "O 08,0000°"},
        FormatCase{"GradSouthWest", &German, -33.5, -70.25, encGrad, "S 33,5000°", "W 70,2500°"},
        FormatCase{"GradMinGerman", &German, 50.18041, 8.51166, encGradMin, "N 50° 10,82'",
                   "O 08° 30,70'"},
        FormatCase{"GradMinUS", &US, 50.18041, 8.51166, encGradMin, "N 50° 10.82'",
                   "O 08° 30.70'"},
        FormatCase{"GradMinSouthWest", &German, -33.5, -70.25, encGradMin, "S 33° 30,00'",
                   "W 70° 15,00'"},
        FormatCase{"GradMinSekGerman", &German, 50.18041, 8.51166, encGradMinSek,
                   "N 50° 10' 49,4760\"", "O 08° 30' 41,9760\""},
        FormatCase{"GradMinSekSouthWest", &German, -33.5, -70.25, encGradMinSek,
                   "S 33° 30' 00,0000\"", "W 70° 15' 00,0000\""},
        FormatCase{"GradMinSekHundredEighty", &German, 0.000001, 179.5, encGradMinSek,
                   "N 00° 00' 00,0036\"", "O 179° 30' 00,0000\""},
        // Just below a whole degree: the rounded minutes and seconds carry over, never "60".
        FormatCase{"GradMinCarry", &German, 50.99999999, -8.99999999, encGradMin, "N 51° 00,00'",
                   "W 09° 00,00'"},
        FormatCase{"GradMinSekCarry", &German, 50.99999999, -8.99999999, encGradMinSek,
                   "N 51° 00' 00,0000\"", "W 09° 00' 00,0000\""},
        FormatCase{"GradMinSekMinuteCarry", &German, 50.16666666, 8.0, encGradMinSek,
                   "N 50° 10' 00,0000\"", "O 08° 00' 00,0000\""},
        FormatCase{"UTM", &German, 50.18041, 8.51166, encUTM, "UTM (WGS84)",
                   "32U 465133 5558804"},
        FormatCase{"UTMSouth", &German, -33.5, -70.25, encUTM, "UTM (WGS84)",
                   "19H 383890 6292582"},
        FormatCase{"UTMShortNorthing", &German, 0.5, 3.0, encUTM, "UTM (WGS84)",
                   "31N 500000 055265"},
        FormatCase{"MGRS", &German, 50.18041, 8.51166, encMGRS, "MGRS (WGS84)",
                   "32U MA 65133 58804"},
        FormatCase{"MGRSSouth", &German, -33.5, -70.25, encMGRS, "MGRS (WGS84)",
                   "19H CC 83890 92582"},
        // Northing below 1000 km: the row is still counted in whole 100 km.
        FormatCase{"MGRSNearEquator", &German, 5.0, 10.0, encMGRS, "MGRS (WGS84)",
                   "32N PL 10860 52749"},
        FormatCase{"MGRSShortNorthing", &German, 0.5, 3.0, encMGRS, "MGRS (WGS84)",
                   "31N EA 00000 55265"},
        // 499999.9993 would round onto the next 100 km column: the metres are truncated.
        FormatCase{"MGRSKeepsItsSquareAtTheEdge", &German, 50.99999999, 8.99999999, encMGRS,
                   "MGRS (WGS84)", "32U MB 99999 49824"}),
    [](const auto &info) { return std::string(info.param.name); });

// UTM and MGRS are computed from the position and must throw EOPXError rather than format
// something that is no place.
TEST(DataFormat, GridFormatsRefuseWhatIsNoPosition) {
  TMapPosition empty;
  // The last check shows what an empty position holds: its latitude formats as "S 200.0000°".
  empty.InitEmpty();
  for (TKoordEncode e : {encUTM, encMGRS}) {
    EXPECT_THROW(FormatKoordinate(empty, e), EOPXError);
    // A NaN latitude alone is enough to be refused, even with a valid longitude.
    EXPECT_THROW(FormatKoordinate(TMapPosition(std::nan(""), 8.0), e), EOPXError);
  }
  // The degree forms show whatever they get.
  LocaleScope scope(US);
  // The US locale gives a decimal point here; the degree form checks no range and prints latitude
  // 200 south as it is.
  EXPECT_EQ(FormatKoordinate(empty, encGrad).Line1, QStringLiteral("S 200.0000°"));
}

// The date-time group is day, hour, minute, three-letter lower-case month and two-digit year: 14
// Jan 2024 15:30 gives "14", "1530", "jan", "24".
TEST(DataFormat, DTG) {
  const struct {
    QDate date;
    // Seconds are dropped, never rounded: 05:07:59 gives "0507".
    QTime time;
    const char *dtg;
  } cases[] = {
      {QDate(2024, 1, 14), QTime(15, 30), "141530jan24"},
      {QDate(2009, 12, 1), QTime(5, 7, 59), "010507dec09"},
      {QDate(2000, 5, 31), QTime(23, 59), "312359may00"},
      {QDate(2026, 2, 28), QTime(0, 0), "280000feb26"},
      {QDate(1999, 9, 9), QTime(9, 9), "090909sep99"},
  };
  // Each check streams its expected text, so a failure names its row.
  for (const auto &c : cases)
    EXPECT_EQ(FormatDTG(QDateTime(c.date, c.time)), QLatin1String(c.dtg)) << c.dtg;
  // The value's own clock time, whatever its zone.
  EXPECT_EQ(FormatDTG(QDateTime(QDate(2024, 7, 4), QTime(12, 0), QTimeZone::utc())),
            QStringLiteral("041200jul24"));
  // A default-constructed, invalid QDateTime yields an empty string rather than a throw.
  EXPECT_EQ(FormatDTG(QDateTime()), QString());
}
