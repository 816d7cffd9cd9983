// The WMS overlay layer against MapServer on loopback (scripts/wms.sh, layer "quadranten": four
// one-degree quadrants around 50.7 N, 7.0 E: north-west red, north-east green, south-west black,
// south-east blue), drawn over tiles of the loopback tile server on the offscreen platform.
#include "BravikMap.CustomLayer.h"
#include "BravikSys.Clock.h"
#include "BravikSys.Exceptions.h"
#include "TestUtil.h"
#include "MapWindowFixture.h"
#include "TileServer.h"

#include <QBuffer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const TMapPosition NW(50.75, 6.9), NO(50.75, 7.1), SW(50.65, 6.9), SO(50.65, 7.1);

QString WmsUrl() {
  const QString v = qEnvironmentVariable("WACHTAFEL_WMS_URL");
  if (v.isEmpty())
    ADD_FAILURE() << "Umgebungsvariable WACHTAFEL_WMS_URL fehlt: die Tests mit scripts/test.sh ausführen "
                     "oder scripts/wms.sh start und eval \"$(scripts/wms.sh env)\" ausführen.";
  return v;
}

// How many pixels have exactly one of the overlay's colours (the tiles have none of them).
int OverlayPixels(const QImage &img) {
  int n = 0;
  const QImage c = img.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const QRgb p = c.pixel(x, y) & 0xFFFFFF;
      n += p == 0xFF0000 || p == 0x00FF00 || p == 0x0000FF;
    }
  return n;
}

class WMSLayerTest : public MapWindowFixture {
protected:
  void SetUp() override {
    wms = WmsUrl();
    ASSERT_FALSE(wms.isEmpty());
    ShowMapOnly(400, 300, "tiles");
    map->OnMapError = [this](TBravikMap *, int, const QString &text) { errors << text; };
    map->ShowMap(10, TMapPosition(50.7, 7.0), true);
    ASSERT_TRUE(WaitIdle());
  }

  TBravikMapLayerFromWMS *AddWMS(const QString &quelle, const QString &konfig, quint8 opacity = 255,
                                 const TClock *clock = nullptr) {
    auto *l = new TBravikMapLayerFromWMS(map.get(), 50, QStringLiteral("Quadranten"));
    l->Konfig.Bezeichnung = QStringLiteral("Quadranten");
    l->Konfig.Quelle = quelle;
    l->Konfig.Opacity = opacity;
    l->Konfig.Lizenz = QStringLiteral("Testdienst");
    l->Konfig.ParseKonfig(konfig);
    l->SetClock(clock);
    l->OnLoadStart = [this](TBravikMapLayerFromWMS *, const QString &url) { requests << url; };
    l->OnLoadEnd = [this](TBravikMapLayerFromWMS *) { ++ends; };
    l->OnLoadProgress = [this](TBravikMapLayerFromWMS *, double p) { progress << p; };
    map->AddLayer(l);
    l->SetVisible(true);
    return l;
  }

  bool WaitIdle() { return WaitIdleWithWMS(); }

  QRgb At(const TMapPosition &p) const {
    return map->CanvasImage().pixel(map->GetDisplayPosition(p)) & 0xFFFFFF;
  }

  void ExpectQuadrants() const {
    EXPECT_EQ(At(NW), 0xFF0000u);
    EXPECT_EQ(At(NO), 0x00FF00u);
    EXPECT_EQ(At(SW), 0x000000u);
    EXPECT_EQ(At(SO), 0x0000FFu);
  }

  QString wms;
  QStringList requests, errors;
  QList<double> progress;
  int ends = 0;
};

struct PlacementCase {
  const char *name;
  const char *quelle; // appended to the WMS address
  const char *konfig;
};

class WMSPlacement : public WMSLayerTest, public ::testing::WithParamInterface<PlacementCase> {};

// The overlay sits where the server's layout says, whichever request form asked for it.
TEST_P(WMSPlacement, OverlayAtTheRightPlace) {
  auto *layer = AddWMS(wms + QLatin1String(GetParam().quelle), QLatin1String(GetParam().konfig));
  ASSERT_TRUE(WaitIdle());
  ASSERT_FALSE(layer->Overlay().isNull()) << errors.join('\n').toStdString();
  EXPECT_EQ(layer->Overlay().size(), QSize(400, 300));
  ExpectQuadrants();
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Server, WMSPlacement,
    ::testing::Values(
        PlacementCase{"Version111", "", R"("layers":"quadranten","version":"1.1.1")"},
        PlacementCase{"Version130", "", R"("layers":"quadranten","version":"1.3.0")"},
        PlacementCase{"Mercator", "?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=quadranten&STYLES=&"
                                  "SRS=EPSG:3857&FORMAT=image/png&TRANSPARENT=true&BBOX={bbox:3857}&"
                                  "WIDTH={iwidth}&HEIGHT={iheight}",
                      ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WMSLayerTest, OpacityMakesBlackTransparent) {
  auto *layer = AddWMS(wms, R"("layers":"quadranten","version":"1.1.1")", 128);
  ASSERT_TRUE(WaitIdle());
  ASSERT_FALSE(layer->Overlay().isNull());
  const QRgb red = At(NW), black = At(SW);
  layer->SetVisible(false);
  const QRgb baseNW = At(NW), baseSW = At(SW);
  EXPECT_EQ(black, baseSW); // the black quadrant shows the map beneath
  const auto blend = [](int over, int base) { return (over * 128 + base * 127) / 255; };
  EXPECT_NEAR(qRed(red), blend(255, qRed(baseNW)), 2);
  EXPECT_NEAR(qGreen(red), blend(0, qGreen(baseNW)), 2);
  EXPECT_NEAR(qBlue(red), blend(0, qBlue(baseNW)), 2);
  // Showing the layer again draws the same picture without a new request.
  layer->SetVisible(true);
  EXPECT_EQ(At(NW), red);
  EXPECT_EQ(requests.size(), 1);
}

// Panning starts a new load; the old picture, fetched for the old extent, is not drawn meanwhile.
TEST_F(WMSLayerTest, PanStartsNewLoadWithoutOldOverlay) {
  auto *layer = AddWMS(wms, R"("layers":"quadranten","version":"1.1.1")");
  ASSERT_TRUE(WaitIdle());
  ASSERT_GT(OverlayPixels(map->CanvasImage()), 10000);
  map->Translate(QPoint(120, 40));
  EXPECT_TRUE(layer->Loading());
  EXPECT_EQ(requests.size(), 2);
  EXPECT_EQ(OverlayPixels(map->CanvasImage()), 0);
  const auto bbox = [](const QString &u) { return QUrlQuery(QUrl(u)).queryItemValue("bbox"); };
  EXPECT_NE(bbox(requests.at(0)), bbox(requests.at(1)));
  ASSERT_TRUE(WaitIdle());
  ExpectQuadrants();
  EXPECT_EQ(requests.size(), 2);
}

class WMSInterval : public WMSLayerTest, public ::testing::WithParamInterface<int> {};

// The one-second timer reloads only with an interval of at least 60 s, and then when more than
// the interval has passed since the last check (the first tick after a load checks at once).
TEST_P(WMSInterval, ReloadsByTheDrivenClock) {
  const int interval = GetParam();
  TManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(3, 0), Qt::UTC));
  auto *layer = AddWMS(wms, R"("layers":"quadranten")", 255, &clock);
  layer->Konfig.LadeIntervall = interval;
  ASSERT_TRUE(WaitIdle());
  const QList<int> steps{0, 60, 1, 30, 31};
  QList<int> loads;
  for (int s : steps) {
    clock.Advance(s);
    layer->TimerTick();
    loads << int(requests.size());
    ASSERT_TRUE(WaitIdle());
  }
  if (interval < 60) {
    EXPECT_EQ(loads, QList<int>({1, 1, 1, 1, 1}));
    EXPECT_FALSE(layer->TimerActive());
  } else {
    EXPECT_EQ(loads, QList<int>({2, 2, 3, 3, 4}));
    EXPECT_TRUE(layer->TimerActive());
  }
  ExpectQuadrants();
}

INSTANTIATE_TEST_SUITE_P(Intervals, WMSInterval, ::testing::Values(30, 60));

struct FailureCase {
  const char *name;
  const char *path;   // replaces "/wms" of the address
  const char *konfig;
};

class WMSFailure : public WMSLayerTest, public ::testing::WithParamInterface<FailureCase> {};

// A server error or an answer that is no picture keeps the previous overlay on the map.
TEST_P(WMSFailure, KeepsPreviousOverlay) {
  auto *layer = AddWMS(wms, R"("layers":"quadranten")");
  ASSERT_TRUE(WaitIdle());
  const QImage before = layer->Overlay();
  ASSERT_FALSE(before.isNull());
  ASSERT_EQ(ends, 1);

  QString quelle = wms;
  quelle.replace(QLatin1String("/wms"), QLatin1String(GetParam().path));
  layer->Konfig.Quelle = quelle;
  layer->Konfig.ParseKonfig(QLatin1String(GetParam().konfig));
  layer->ForceReload();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(requests.size(), 2);
  EXPECT_EQ(layer->Overlay(), before);
  map->ReDraw(true);
  ExpectQuadrants();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("WMS-Layer Quadranten: "))) << errors.at(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Server, WMSFailure,
    ::testing::Values(FailureCase{"NotFound", "/nichtda", R"("layers":"quadranten")"},
                      // MapServer answers an unknown layer with an XML exception, status 200
                      FailureCase{"NoPicture", "/wms", R"("layers":"unbekannt")"}),
    [](const auto &info) { return std::string(info.param.name); });

struct PictureCase {
  const char *name;
  const char *format; // Qt writer of the answer; null: an SVG document
  bool shown;
};
void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

class WMSPictureFormat : public WMSLayerTest, public ::testing::WithParamInterface<PictureCase> {};

// Regression: an answer was decoded by whichever image plugin claimed it; only the tile formats
// (PNG, JPEG, WebP) become an overlay, anything else is reported and not shown.
TEST_P(WMSPictureFormat, OnlyTileFormatsAreDecoded) {
  const PictureCase &c = GetParam();
  auto *layer = AddWMS(server.BaseUrl() + QStringLiteral("/bild?{bbox}"), R"("layers":"x")");
  ASSERT_TRUE(WaitIdle());
  // The same extent asks for the same address: answer it with the picture of the case.
  const QString path = server.RequestPaths().filter(QStringLiteral("/bild?")).value(0);
  ASSERT_FALSE(path.isEmpty());
  QImage picture(map->width(), map->height(), QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  QByteArray body;
  if (c.format) {
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, c.format, 95)) << c.format;
  } else {
    body = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
                             "<rect width=\"400\" height=\"300\" fill=\"blue\"/></svg>");
  }
  server.ServeBody(path, body);
  errors.clear();
  layer->ForceReload();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ends, 2);
  if (c.shown) {
    EXPECT_EQ(layer->Overlay().size(), map->size());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  } else {
    EXPECT_TRUE(layer->Overlay().isNull());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("kein lesbares Bild"))) << errors[0].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, WMSPictureFormat,
                         ::testing::Values(PictureCase{"Png", "PNG", true}, PictureCase{"Jpeg", "JPEG", true},
                                           PictureCase{"WebP", "WEBP", true}, PictureCase{"Bmp", "BMP", false},
                                           PictureCase{"Ppm", "PPM", false}, PictureCase{"Svg", nullptr, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WMSLayerTest, ForceReloadPassesErrorsOn) {
  auto *layer = AddWMS(wms, R"("layers":"quadranten")");
  ASSERT_TRUE(WaitIdle());
  layer->Konfig.Quelle = QStringLiteral("ftp://127.0.0.1/wms");
  layer->Konfig.ParseKonfig(QStringLiteral(R"("layers":"quadranten")"));
  EXPECT_THROW(layer->ForceReload(), EOPXError);
  EXPECT_FALSE(layer->TimerActive());
  // the same error on a redraw is swallowed and reported
  map->Translate(QPoint(10, 0));
  EXPECT_FALSE(errors.isEmpty());
}

} // namespace
