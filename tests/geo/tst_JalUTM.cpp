// UTM and MGRS against GeographicLib's GeoConvert (and TransverseMercatorProj for the other
// ellipsoids), run as processes: a table of positions across zones, bands, hemispheres, the
// Norway and Svalbard zones and the band edges, and 1,000 random positions.
#include "BravikMap.DataFormat.h"
#include "BravikMap.JalUTM.h"
#include "BravikMap.MapMath.h"
#include "BravikSys.Exceptions.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Runs a GeographicLib tool with one input line per position and returns its output lines.
// A missing tool is a failure, not a skip: these comparisons are the point of the tests.
QStringList RunTool(const QString &tool, const QStringList &args, const QStringList &lines) {
  const QString exe = QStandardPaths::findExecutable(tool);
  if (exe.isEmpty()) {
    ADD_FAILURE() << tool.toStdString()
                  << " not found: install the Debian package geographiclib-tools (the UTM/MGRS "
                     "reference of these tests)";
    return {};
  }
  QProcess p;
  p.start(exe, args);
  p.write(lines.join(u'\n').toUtf8() + '\n');
  p.closeWriteChannel();
  if (!p.waitForFinished(120000)) {
    ADD_FAILURE() << tool.toStdString() << " did not finish";
    return {};
  }
  QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
  if (!out.isEmpty() && out.last().isEmpty())
    out.removeLast();
  return out;
}

QString Num(double v) { return QString::number(v, 'g', 17); }

struct Pos {
  double lat, lon;
  const char *zone = nullptr; // expected zone text, written by hand; nullptr: GeoConvert's
  int forceZone = 0;          // GeoConvert -z for latitude 84, where it switches to UPS
};

struct RefUTM {
  int zone = 0;
  bool north = true;
  double easting = 0, northing = 0;
};

struct MGRSParts {
  int zone = 0;
  QChar band, column, row;
  int easting = -1, northing = -1;
};

bool ParseRefUTM(const QString &line, RefUTM &r) {
  static const QRegularExpression re(QStringLiteral("^(\\d+)([ns]) (\\S+) (\\S+)$"));
  const auto m = re.match(line);
  if (!m.hasMatch())
    return false;
  r.zone = m.captured(1).toInt();
  r.north = m.captured(2) == u"n";
  r.easting = m.captured(3).toDouble();
  r.northing = m.captured(4).toDouble();
  return true;
}

// GeoConvert writes "32UMA6513358803", we write "32U MA 65133 58804".
bool ParseMGRS(const QString &text, MGRSParts &r) {
  static const QRegularExpression re(
      QStringLiteral("^(\\d{1,2})([C-X]) ?([A-Z])([A-Z]) ?(\\d{5}) ?(\\d{5})$"));
  const auto m = re.match(text);
  if (!m.hasMatch())
    return false;
  r.zone = m.captured(1).toInt();
  r.band = m.captured(2)[0];
  r.column = m.captured(3)[0];
  r.row = m.captured(4)[0];
  r.easting = m.captured(5).toInt();
  r.northing = m.captured(6).toInt();
  return true;
}

// Ours rounds to the metre, GeoConvert truncates: ours is the same or one metre more, always in
// the same square (where rounding would carry it into the next one, ours truncates as well).
void ExpectSameSquareAxis(QChar ours, int oursMetres, QChar ref, int refMetres,
                          const std::string &what) {
  EXPECT_EQ(ours, ref) << what << ": letter " << char(ours.unicode()) << " vs " << char(ref.unicode());
  const int d = oursMetres - refMetres;
  EXPECT_TRUE(d == 0 || d == 1) << what << ": " << oursMetres << " vs " << refMetres;
}

struct Deviations {
  double utm = 0;
  double roundTrip[2] = {0, 0}, mgrsRead[2] = {0, 0}; // standard zones, widened zones
};

// The inverse series loses accuracy away from the central meridian: millimetres inside a
// standard zone, centimetres at the far edge of the widened zones (Norway, Svalbard).
double InverseTolerance(double lon, const QString &zone) {
  const double lon0 = zone.left(zone.size() - 1).toInt() * 6.0 - 183.0;
  double d = std::fabs(std::remainder(lon - lon0, 360.0));
  return d <= 3.0 + 1e-9 ? 0.005 : 0.1;
}

// Every check of one set of positions; returns the largest deviations seen, in metres.
Deviations CheckAgainstGeoConvert(const std::vector<Pos> &positions) {
  Deviations dev;
  const TUTMLLConverter conv;

  // GeoConvert's answers, asked per forced zone (0 = its own choice).
  std::vector<RefUTM> refUtm(positions.size());
  std::vector<MGRSParts> refMgrs(positions.size());
  std::vector<int> forced;
  for (const Pos &p : positions)
    if (std::find(forced.begin(), forced.end(), p.forceZone) == forced.end())
      forced.push_back(p.forceZone);
  for (int fz : forced) {
    QStringList in;
    std::vector<size_t> idx;
    for (size_t i = 0; i < positions.size(); ++i)
      if (positions[i].forceZone == fz) {
        in << Num(positions[i].lat) + u' ' + Num(positions[i].lon);
        idx.push_back(i);
      }
    const QStringList zoneArg =
        fz ? QStringList{QStringLiteral("-z"), QString::number(fz)} : QStringList{};
    const QStringList utm = RunTool(QStringLiteral("GeoConvert"),
                                    QStringList{QStringLiteral("-u"), QStringLiteral("-p"),
                                                QStringLiteral("4")} + zoneArg,
                                    in);
    const QStringList mgrs = RunTool(QStringLiteral("GeoConvert"),
                                     QStringList{QStringLiteral("-m"), QStringLiteral("-p"),
                                                 QStringLiteral("0")} + zoneArg,
                                     in);
    if (utm.size() != in.size() || mgrs.size() != in.size()) {
      ADD_FAILURE() << "GeoConvert answered " << utm.size() << "/" << mgrs.size() << " lines for "
                    << in.size();
      return dev;
    }
    for (size_t k = 0; k < idx.size(); ++k) {
      EXPECT_TRUE(ParseRefUTM(utm[k], refUtm[idx[k]])) << utm[k].toStdString();
      EXPECT_TRUE(ParseMGRS(mgrs[k], refMgrs[idx[k]])) << mgrs[k].toStdString();
    }
  }

  // Our UTM and MGRS for every position.
  std::vector<TUTMCoord> utm(positions.size());
  std::vector<MGRSParts> mgrs(positions.size());
  QStringList mgrsCompact;
  for (size_t i = 0; i < positions.size(); ++i) {
    const Pos &p = positions[i];
    const std::string what = "at " + Num(p.lat).toStdString() + " " + Num(p.lon).toStdString();
    utm[i] = conv.LLtoUTM(p.lat, p.lon);
    const QString text = FormatMGRS(TMapPosition(p.lat, p.lon));
    EXPECT_TRUE(ParseMGRS(text, mgrs[i])) << what << ": " << text.toStdString();
    mgrsCompact << text.split(u' ').join(QString());

    const RefUTM &r = refUtm[i];
    const QString expectedZone =
        p.zone ? QString::fromLatin1(p.zone) : QString::number(r.zone) + refMgrs[i].band;
    EXPECT_EQ(utm[i].Zone, expectedZone) << what;
    EXPECT_EQ(utm[i].Zone.left(utm[i].Zone.size() - 1).toInt(), r.zone) << what;
    EXPECT_EQ(utm[i].Zone.back(), refMgrs[i].band) << what;
    EXPECT_EQ(utm[i].Zone.back() >= u'N', r.north) << what;
    const double d = std::max(std::fabs(utm[i].Easting - r.easting),
                              std::fabs(utm[i].Northing - r.northing));
    EXPECT_LE(d, 1.0) << what;
    dev.utm = std::max(dev.utm, d);

    EXPECT_EQ(mgrs[i].zone, refMgrs[i].zone) << what;
    EXPECT_EQ(mgrs[i].band, refMgrs[i].band) << what;
    ExpectSameSquareAxis(mgrs[i].column, mgrs[i].easting, refMgrs[i].column, refMgrs[i].easting,
                         what + " easting");
    ExpectSameSquareAxis(mgrs[i].row, mgrs[i].northing, refMgrs[i].row, refMgrs[i].northing,
                         what + " northing");

    // Back from UTM: the same position.
    const TMapPosition back = conv.UTMtoLL(utm[i]);
    const double rt = GetDistance(p.lat, p.lon, back.lat, back.lon);
    const double tol = InverseTolerance(p.lon, utm[i].Zone);
    EXPECT_LE(rt, tol) << what;
    dev.roundTrip[tol > 0.005] = std::max(dev.roundTrip[tol > 0.005], rt);
  }

  // Back from MGRS: GeoConvert reads our reference (-n: the square's south-west corner, the
  // point we name) and must land where MGRStoLL does, and both within a metre of the start.
  const QStringList read = RunTool(
      QStringLiteral("GeoConvert"),
      {QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("9")}, mgrsCompact);
  if (read.size() != mgrsCompact.size()) {
    ADD_FAILURE() << "GeoConvert read " << read.size() << " of " << mgrsCompact.size();
    return dev;
  }
  for (size_t i = 0; i < positions.size(); ++i) {
    const Pos &p = positions[i];
    const std::string what = mgrsCompact[i].toStdString();
    const QStringList ll = read[i].split(u' ');
    if (ll.size() != 2) {
      ADD_FAILURE() << what << ": " << read[i].toStdString();
      continue;
    }
    const MGRSParts &m = mgrs[i];
    const TMapPosition q =
        conv.MGRStoLL(m.northing, m.easting, QString::number(m.zone) + m.band,
                      QString(m.column) + m.row);
    const double d = GetDistance(q.lat, q.lon, ll[0].toDouble(), ll[1].toDouble());
    const double tol = InverseTolerance(p.lon, utm[i].Zone);
    EXPECT_LE(d, tol) << what;
    dev.mgrsRead[tol > 0.005] = std::max(dev.mgrsRead[tol > 0.005], d);
    // The square's corner lies up to a metre south and west of the position (truncated metres).
    EXPECT_LE(GetDistance(q.lat, q.lon, p.lat, p.lon), 1.5) << what;
  }
  return dev;
}

void PrintDeviations(const char *what, const Deviations &d) {
  std::printf("%s: largest deviation from GeoConvert: UTM %.4f m; back from UTM %.4f m "
              "(widened zones %.4f m); MGRS read back %.4f m (widened zones %.4f m)\n",
              what, d.utm, d.roundTrip[0], d.roundTrip[1], d.mgrsRead[0], d.mgrsRead[1]);
}

} // namespace

// Hand-written zones: the Norway and Svalbard zones and their edges, the band edges, both
// hemispheres, longitudes outside -180 ... 180.
TEST(JalUTM, TableMatchesGeoConvert) {
  const std::vector<Pos> table = {
      {50.11, 8.68, "32U"},          // Frankfurt
      {54.9, 9.0, "32U"},            // north of 54 degrees: row letters of the next 2000 km
      {-33.87, 151.21, "56H"},       // Sydney
      {-22.9, -43.2, "23K"},         // Rio de Janeiro
      {61.2, -149.9, "6V"},          // Anchorage
      {0.0, 0.0, "31N"},             // equator: northing 0, northern
      {-0.5, 3.0, "31M"},            // just south of the equator
      {5.0, 10.0, "32N"},            // northing below 1000 km
      {60.0, 5.0, "32V"},            // south-west Norway
      {56.0, 3.0, "32V"},            // its south-west corner (both bounds inclusive)
      {63.999, 3.5, "32V"},          //
      {64.0, 5.0, "31W"},            // north of it: standard zone again
      {55.999, 5.0, "31U"},          //
      {60.0, 2.999, "31V"},          //
      {60.0, 12.0, "33V"},           //
      {78.0, 8.99, "31X"},           // Svalbard
      {78.0, 9.0, "33X"},            //
      {78.0, 20.99, "33X"},          //
      {78.0, 21.0, "35X"},           //
      {78.0, 33.0, "37X"},           //
      {78.0, 42.0, "38X"},           // east of Svalbard: standard zone
      {72.0, 10.0, "33X"},           // band X begins at 72
      {71.999, 10.0, "32W"},         //
      {84.0, 10.0, "33X", 33},       // band X includes 84: Svalbard zone there too, no "32X"
      {83.99, -30.5, "25X"},         //
      {83.99, -30.0, "26X"},         // zone edges belong to the zone east of them
      {-80.0, 0.0, "31C"},           // southern limit
      {-79.99, 170.0, "59C"},        //
      {-72.0, 20.0, "34D"},          //
      {-8.0, 20.0, "34M"},           //
      {8.0, 20.0, "34P"},            //
      {45.0, 190.0, "2T"},           // longitudes outside -180 ... 180
      {45.0, -190.0, "59T"},         // west beyond -180 wraps to the east too
      {10.0, -181.0, "60P"},         //
      {45.0, 540.0, "1T"},           //
      {45.0, 180.0, "1T"},           //
      {45.0, -180.0, "1T"},          //
      {45.0, 179.999999, "60T"},     //
  };
  const Deviations dev = CheckAgainstGeoConvert(table);
  PrintDeviations("table", dev);
}

// Rounding the metres must not carry a reference over a 100 km square or a band edge (a
// rounded northing of 10000000 m in band M names no square at all): there the reference is
// GeoConvert's truncated one, letter for letter. The positions lie a few decimetres inside an
// edge, on both sides of the equator and in both hemispheres.
TEST(JalUTM, MGRSAtSquareAndBandEdgesMatchGeoConvert) {
  const struct {
    const char *zone;
    double easting, northing;
  } edges[] = {
      {"32U", 399999.7, 5558804.2},  // column edge, north
      {"32U", 465133.2, 5599999.6},  // row edge, north
      {"32U", 499999.9, 5499999.9},  // square corner
      {"32U", 400000.3, 5600000.4},  // just past both edges: rounding stays inside
      {"56H", 299999.8, 6250816.3},  // column edge, south
      {"56H", 334436.1, 6299999.7},  // row edge, south
      {"23K", 699999.6, 7499999.8},  // corner, south
      {"12M", 712179.04, 9999999.8}, // band M up to the equator
      {"31M", 166021.6, 9999999.6},  // the same at the zone's western edge
      {"31N", 733978.3, 0.3},        // band N from the equator
      {"34N", 500000.4, 884297.8},   // band N up to 8 degrees north (edge at 884297.85 m)
  };
  const TUTMLLConverter conv;
  std::vector<TMapPosition> positions;
  QStringList in;
  for (const auto &e : edges) {
    positions.push_back(conv.UTMtoLL(e.northing, e.easting, QString::fromLatin1(e.zone)));
    // GeoConvert reads no exponents.
    in << QString::number(positions.back().lat, 'f', 12) + u' ' + QString::number(positions.back().lon, 'f', 12);
  }
  // The position that showed the fault, as it was reported.
  positions.push_back(TMapPosition(-0.0000001, -109.093554819));
  in << QStringLiteral("-0.0000001 -109.093554819");
  EXPECT_EQ(FormatMGRS(positions.back()), QStringLiteral("12M YE 12179 99999"));

  const QStringList ref =
      RunTool(QStringLiteral("GeoConvert"), {QStringLiteral("-m"), QStringLiteral("-p"), QStringLiteral("0")}, in);
  ASSERT_EQ(ref.size(), in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QString ours = FormatMGRS(positions[size_t(i)]);
    EXPECT_EQ(ours.split(u' ').join(QString()), ref[i]) << in[i].toStdString() << ": " << ours.toStdString();
  }
}

TEST(JalUTM, RandomPositionsMatchGeoConvert) {
  std::mt19937_64 rng(20240114);
  std::uniform_real_distribution<double> lat(-80.0, 84.0), lon(-180.0, 180.0);
  std::vector<Pos> positions;
  for (int i = 0; i < 1000; ++i) {
    const double a = lat(rng);
    positions.push_back({a, lon(rng)});
  }
  const Deviations dev = CheckAgainstGeoConvert(positions);
  PrintDeviations("random", dev);
}

// Every ellipsoid on the central meridian's neighbourhood, against TransverseMercatorProj
// with the same a and flattening.
TEST(JalUTM, EllipsoidsMatchTransverseMercator) {
  const double lat = 50.18041, lon = 8.51166; // zone 32, central meridian 9
  for (int id = 0; id < ReferenceEllipsoidCount; ++id) {
    const TReferenceEllipsoid &el = ReferenceEllipsoid(TReferenceEllipsoidId(id));
    const double f = 1 - std::sqrt(1 - el.EccentricitySquared);
    const QStringList out = RunTool(
        QStringLiteral("TransverseMercatorProj"),
        {QStringLiteral("-k"), QStringLiteral("0.9996"), QStringLiteral("-l"), QStringLiteral("9"),
         QStringLiteral("-e"), Num(el.EquatorialRadius), Num(f), QStringLiteral("-p"),
         QStringLiteral("4")},
        {Num(lat) + u' ' + Num(lon)});
    ASSERT_EQ(out.size(), 1) << el.Name;
    const QStringList xy = out[0].split(u' ');
    ASSERT_GE(xy.size(), 2) << el.Name << ": " << out[0].toStdString();
    const TUTMCoord u = TUTMLLConverter(TReferenceEllipsoidId(id)).LLtoUTM(lat, lon);
    EXPECT_EQ(u.Zone, QStringLiteral("32U")) << el.Name;
    EXPECT_NEAR(u.Easting - 500000.0, xy[0].toDouble(), 0.01) << el.Name;
    EXPECT_NEAR(u.Northing, xy[1].toDouble(), 0.01) << el.Name;
  }
  EXPECT_STREQ(ReferenceEllipsoid(ellipsoid_WGS_84).Name, "WGS-84");
  EXPECT_STREQ(ReferenceEllipsoid(TReferenceEllipsoidId(99)).Name, "WGS-84");
}

TEST(JalUTM, LetterDesignator) {
  const struct {
    double lat;
    char band;
  } cases[] = {
      {84.0, 'X'},  {84.1, 'Z'},  {72.0, 'X'}, {71.9999, 'W'}, {-80.0, 'C'},
      {-80.1, 'Z'}, {-72.0, 'D'}, {0.0, 'N'},  {-0.0001, 'M'}, {63.99999999999999, 'V'},
      {std::nan(""), 'Z'},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TUTMLLConverter::UTMLetterDesignator(c.lat), QLatin1Char(c.band)) << c.lat;
}

// The hemisphere comes from the band letter ("N" and later, either case); a zone number that
// cannot be read counts as zone 10.
TEST(JalUTM, UTMtoLLZoneText) {
  const TUTMLLConverter conv;
  const TMapPosition north = conv.UTMtoLL(5558803.951, 465133.317, QStringLiteral("32U"));
  EXPECT_NEAR(north.lat, 50.18041, 1e-7);
  EXPECT_NEAR(north.lon, 8.51166, 1e-7);
  for (const char *zone : {"32N", "32u", "32X"})
    EXPECT_EQ(conv.UTMtoLL(5558803.951, 465133.317, QString::fromLatin1(zone)), north) << zone;

  const TMapPosition south = conv.UTMtoLL(6292581.647, 383889.653, QStringLiteral("19H"));
  EXPECT_NEAR(south.lat, -33.5, 1e-7);
  EXPECT_NEAR(south.lon, -70.25, 1e-7);
  for (const char *zone : {"19M", "19h", "19m", "19C"})
    EXPECT_EQ(conv.UTMtoLL(6292581.647, 383889.653, QString::fromLatin1(zone)), south) << zone;

  for (const char *zone : {"", "XU", "U"}) {
    const TMapPosition p = conv.UTMtoLL(5000000, 500000, QString::fromLatin1(zone));
    EXPECT_DOUBLE_EQ(p.lon, -123.0) << zone; // central meridian of zone 10
    EXPECT_GT(p.lat, 0.0) << zone;
  }
}

TEST(JalUTM, MGRStoLL) {
  const TUTMLLConverter conv;
  // Letters in either case.
  const TMapPosition upper = conv.MGRStoLL(58804, 65133, QStringLiteral("32U"), QStringLiteral("MA"));
  EXPECT_EQ(conv.MGRStoLL(58804, 65133, QStringLiteral("32u"), QStringLiteral("ma")), upper);
  EXPECT_NEAR(upper.lat, 50.18041, 1e-5);
  EXPECT_NEAR(upper.lon, 8.51166, 1e-5);
  // Short numbers are metres inside the square, not digits to be widened: 7 m east, 5 m north
  // of the square's corner.
  EXPECT_EQ(conv.MGRStoLL(5, 7, QStringLiteral("32U"), QStringLiteral("MA")),
            conv.UTMtoLL(5500005, 400007, QStringLiteral("32U")));
  // The row letter names the row inside the band: F in 32U is 6000 km north, not 4000 km.
  const TMapPosition flensburg =
      conv.MGRStoLL(83664, 0, QStringLiteral("32U"), QStringLiteral("NF"));
  EXPECT_NEAR(flensburg.lat, 54.9, 1e-5);
  EXPECT_NEAR(flensburg.lon, 9.0, 1e-5);
  // Southern bands: the false northing is counted once.
  const TMapPosition sydney =
      conv.MGRStoLL(50816, 34436, QStringLiteral("56H"), QStringLiteral("LH"));
  EXPECT_NEAR(sydney.lat, -33.87, 1e-5);
  EXPECT_NEAR(sydney.lon, 151.21, 1e-5);
}

TEST(JalUTM, MGRStoLLRefusesWhatIsNoSquare) {
  const struct {
    const char *zone, *square;
    int easting, northing;
    const char *message; // nullptr: any German message
  } cases[] = {
      {"0U", "MA", 0, 0, nullptr},       {"61U", "MA", 0, 0, nullptr},
      {"U", "MA", 0, 0, nullptr},        {"", "MA", 0, 0, nullptr},
      {"XYU", "MA", 0, 0, nullptr},      {"32A", "MA", 0, 0, "Latitude is outside the UTM limits"},
      {"32Y", "MA", 0, 0, "Latitude is outside the UTM limits"},
      {"32I", "MA", 0, 0, "Latitude is outside the UTM limits"},
      {"32U", "AA", 0, 0, nullptr},      // A is a column of zones 1, 4, ... only
      {"32U", "MI", 0, 0, nullptr},      // I is no row letter
      {"32U", "M", 0, 0, nullptr},       {"32U", "MAB", 0, 0, nullptr},
      {"32U", "", 0, 0, nullptr},        {"32U", "M\u00c4", 0, 0, nullptr},
      {"32U", "MA", -1, 0, nullptr},     {"32U", "MA", 100000, 0, nullptr},
      {"32U", "MA", 0, 100000, nullptr},
  };
  const TUTMLLConverter conv;
  for (const auto &c : cases) {
    try {
      conv.MGRStoLL(c.northing, c.easting, QString::fromUtf8(c.zone), QString::fromUtf8(c.square));
      ADD_FAILURE() << c.zone << " " << c.square << " " << c.easting << " " << c.northing;
    } catch (const EOPXError &e) {
      if (c.message)
        EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
      else
        EXPECT_FALSE(e.Message().isEmpty());
    }
  }
}

TEST(JalUTM, LLtoUTMRefusesWhatIsNoPosition) {
  const TUTMLLConverter conv;
  for (const double lat : {90.0001, -90.5, std::nan(""), HUGE_VAL})
    EXPECT_THROW(conv.LLtoUTM(lat, 8.0), EOPXError) << lat;
  EXPECT_THROW(conv.LLtoUTM(50.0, std::nan("")), EOPXError);
  EXPECT_THROW(conv.LLtoUTM(50.0, -HUGE_VAL), EOPXError);
  EXPECT_NO_THROW(conv.LLtoUTM(90.0, 1e300));
}
