// The WMS layer configuration: the request template built from the source and the JSON members,
// and the request filled for one map extent.
#include "BravikMap.CustomLayer.Konfig.h"
#include "BravikSys.Exceptions.h"

#include <gtest/gtest.h>

namespace {

const QString Defaults = QStringLiteral("service=WMS&version=1.1.0&request=GetMap&format=image/png&"
                                        "transparent=true&styles=&");

struct TemplateCase {
  const char *name;
  QString quelle;
  QString konfig;
  QString expected;
};

class WMSTemplate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(WMSTemplate, Built) {
  const TemplateCase &c = GetParam();
  TLayerKonfigFromWMS k;
  k.Quelle = c.quelle;
  k.ParseKonfig(c.konfig);
  EXPECT_EQ(k.URLWMS(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WMSTemplate,
    ::testing::Values(
        TemplateCase{"SingleMember", "http://h/wms", R"("layers":"radar")",
                     "http://h/wms?layers=radar&" + Defaults + "&srs=EPSG:4326&{bbox}&{width}&{height}"},
        TemplateCase{"SourceEndsInQuestionMark", "http://h/wms?", R"("layers":"radar")",
                     "http://h/wms?layers=radar&" + Defaults + "&srs=EPSG:4326&{bbox}&{width}&{height}"},
        TemplateCase{"BBoxInSource", "http://h/wms?layers=a&{bbox}", R"("layers":"b")",
                     "http://h/wms?layers=a&{bbox}&{width}&{height}"},
        TemplateCase{"Version13WithoutCrs", "http://h/wms", R"("layers":"a","version":"1.3.0")",
                     "http://h/wms?layers=a&version=1.3.0&service=WMS&request=GetMap&format=image/png&"
                     "transparent=true&styles=&&crs=EPSG:4326&{bbox}&{width}&{height}"},
        TemplateCase{"Version11WithOwnSrs", "http://h/wms",
                     R"("version":"1.1.1","srs":"EPSG:25832","layers":"a")",
                     "http://h/wms?version=1.1.1&srs=EPSG:25832&layers=a&service=WMS&request=GetMap&"
                     "format=image/png&transparent=true&styles=&&{bbox}&{width}&{height}"},
        // WMS parameter names are case-insensitive: an upper-case member is not added twice.
        TemplateCase{"UpperCaseMembers", "http://h/wms",
                     R"("LAYERS":"a","VERSION":"1.3.0","CRS":"EPSG:3857","TRANSPARENT":false,"WIDTH_X":3)",
                     "http://h/wms?LAYERS=a&VERSION=1.3.0&CRS=EPSG:3857&TRANSPARENT=false&WIDTH_X=3&"
                     "service=WMS&request=GetMap&format=image/png&styles=&&{bbox}&{width}&{height}"},
        TemplateCase{"Mercator", "http://h/wms?bbox={bbox:3857}&w={iwidth}&h={iheight}", "",
                     "http://h/wms?bbox={bbox:3857}&w={iwidth}&h={iheight}"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WMSTemplate, NoJsonObjectRaises) {
  for (const char *bad : {"layers", R"("a":1,)", R"("a":1},{"b":2)", R"("a":)", "}{", R"("a":1 "b":2)"}) {
    TLayerKonfigFromWMS k;
    k.Quelle = QStringLiteral("http://h/wms");
    try {
      k.ParseKonfig(QString::fromLatin1(bad));
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EOPXError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Syntaxfehler Konfiguration WMS-Layer")) << bad;
    }
  }
}

TEST(WMSKonfig, DefaultsAndCheck) {
  TLayerKonfigFromWMS k;
  EXPECT_EQ(k.ID, -1);
  EXPECT_EQ(k.LadeIntervall, -1);
  EXPECT_EQ(k.Opacity, 255);
  EXPECT_EQ(k.QuelleDateiname, QStringLiteral("%d/%d/%d.png"));
  EXPECT_EQ(k.CacheDateiname, QStringLiteral("%d\\%d\\%d.png"));
  EXPECT_TRUE(k.IsOfflineQuelle());
  try {
    k.CheckData();
    ADD_FAILURE();
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Bezeichnung undefiniert"));
  }
  k.Bezeichnung = QStringLiteral("Radar");
  try {
    k.CheckData();
    ADD_FAILURE();
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Quelldatei undefiniert"));
  }
  k.Quelle = QStringLiteral("http://h/wms");
  k.ParseKonfig(QStringLiteral(R"("layers":"a")"));
  EXPECT_NO_THROW(k.CheckData());
  k.ResetKonfig();
  EXPECT_TRUE(k.URLWMS().isEmpty());
  EXPECT_TRUE(k.Quelle.isEmpty());
}

struct FillCase {
  const char *name;
  QString tmpl;
  QString expected;
};

class WMSFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(WMSFill, Extent) {
  TMapPositionBox box;
  box.mapPos1 = TMapPosition(50.8, 7.1); // corners in any order
  box.mapPos2 = TMapPosition(50.6, 6.9);
  EXPECT_EQ(BravikMapWMS::FillRequest(GetParam().tmpl, box, 640, 480), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WMSFill,
    ::testing::Values(
        FillCase{"Version111", "http://h/wms?version=1.1.1&srs=EPSG:4326&{bbox}&{width}&{height}",
                 "http://h/wms?version=1.1.1&srs=EPSG:4326&bbox=6.90000000,50.60000000,7.10000000,"
                 "50.80000000&width=640&height=480"},
        // WMS 1.3 in EPSG:4326 is latitude first; a standard server returns another area else.
        FillCase{"Version130Geographic", "http://h/wms?version=1.3.0&crs=EPSG:4326&{BBOX}&{Width}&{height}",
                 "http://h/wms?version=1.3.0&crs=EPSG:4326&bbox=50.60000000,6.90000000,50.80000000,"
                 "7.10000000&width=640&height=480"},
        FillCase{"Version130Mercator", "http://h/wms?VERSION=1.3.0&CRS=EPSG:3857&BBOX={bbox:3857}&"
                                       "WIDTH={iwidth}&HEIGHT={iheight}",
                 "http://h/wms?VERSION=1.3.0&CRS=EPSG:3857&BBOX=768104.48636667,6550841.04115303,"
                 "790368.38452222,6585991.99718285&WIDTH=640&HEIGHT=480"},
        FillCase{"FirstOccurrenceOnly", "{bbox}{bbox}{width}{width}", "bbox=6.90000000,50.60000000,"
                                                                      "7.10000000,50.80000000{bbox}width=640{width}"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
