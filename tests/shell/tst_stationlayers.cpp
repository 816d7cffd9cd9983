// The display's base map (map set from "Karte"/"Quelle") and its two station layers, hydrants and
// road closures, against the seeded test database and the loopback tile server.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <memory>

#include "BravikMap.FileHandler.h"
#include "BravikMap.ImageCache.h"
#include "BravikMap.MapElements.h"
#include "ConnectedInstall.h"
#include "PlatformServices.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "TileServer.h"
#include "opxmapcomponent.h"
#include "mdlwachtafel.h"
#include "WachtafelApp.h"
#include "ufrmmain.h"

using testutil::ReadAll;
using testutil::WaitUntil;

namespace {

QString LogOf(const testutil::TempInstallDir &dir) {
  return QString::fromUtf8(ReadAll(dir.File(QStringLiteral("Monitor.log"))));
}

// The demo's pictures, as an installation ships them.
void CopyPicture(const testutil::TempInstallDir &dir, const char *name) {
  const QString file = QString::fromUtf8(name);
  ASSERT_TRUE(QFile::copy(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/") + file, dir.File(file))) << name;
}

QStringList ImageSources(const TBravikMapLayer *layer) {
  QStringList out;
  for (TBravikMapElement *e : layer->Elemente())
    if (auto *img = dynamic_cast<TBravikMapElement_Image *>(e))
      out << img->ImageSource();
  return out;
}

TEST(StationMapSet, KarteQuelleChoosesTheMapSetItsCacheAndAttribution) {
  const struct {
    const char *ini;
    const char *key;           // map set in use
    const char *tileUrlEnd;    // end of the address of tile (15, 17300, 11000)
    const char *cacheFile;     // cache file of that tile, relative to the installation
    const char *attribution;
    const char *logLine;       // expected in the log (empty: nothing about the map set)
  } cases[] = {
      {"[Karte]\nQuelle=TopPlus\n", "TopPlus", "/WEBMERCATOR/15/11000/17300.png", "cache/topmap/15/17300/11000.png",
       "© Bundesamt f. Kartografie u. Geodaesie, Kartenquellen", ""},
      {"[Karte]\nQuelle=OpenTopo\n", "OpenTopo", "tile.opentopomap.org/15/17300/11000.png",
       "cache/topomap/15/17300/11000.png", "© OpenTopoMap", ""},
      {"", "OSM", "https://tile.openstreetmap.org/15/17300/11000.png", "cache/osm/15/17300/11000.png",
       "© OpenStreetMap contributors",
       "| Hinweis   | Kartensatz \"OpenStreetMap\": [Karte] OSMDienstAdresse und OSMDienstSchluessel sind nicht "
       "eingerichtet; die Karte zeigt die öffentlichen OpenStreetMap-Kacheln."},
      {"[Karte]\nQuelle=OSM\nOSMDienstAdresse=https://karten.example.net/osm\n"
       "OSMDienstSchluessel=0123456789abcdef0123456789ABCDEF\n",
       "OSM", "https://karten.example.net/osm/0123456789abcdef0123456789ABCDEF/15/17300/11000.png",
       "cache/osm/15/17300/11000.png", "© OpenStreetMap contributors", ""},
      {"[Karte]\nQuelle=Sat\nSatDienstAdresse=https://1.aerial.example.com/\nSatDienstAppId=wache\n"
       "SatDienstAppCode=g3h&e=im%\n",
       "Sat", "https://1.aerial.example.com/maptile/2.1/maptile/newest/satellite.day/15/17300/11000/256/png8"
       "?app_id=wache&app_code=g3h%26e%3Dim%25",
       "cache/sat/15/17300/11000.png", "© HERE", ""},
      {"[Karte]\nQuelle=Sat\nSatDienstAppId=wache\nSatDienstAppCode=geheim123\n", "OSM",
       "https://tile.openstreetmap.org/15/17300/11000.png", "cache/osm/15/17300/11000.png", "© OpenStreetMap contributors",
       "| Warnung   | Kartensatz \"Satellitenbilder\": [Karte] SatDienstAdresse, SatDienstAppId und SatDienstAppCode "
       "sind nicht eingerichtet; die Karte zeigt die öffentlichen OpenStreetMap-Kacheln."},
      {"[Karte]\nQuelle=Luftbild\n", "OSM", "https://tile.openstreetmap.org/15/17300/11000.png",
       "cache/osm/15/17300/11000.png", "© OpenStreetMap contributors",
       "| FEHLER    | XML-Datenfehler: Unbekannter Kartensatz: Luftbild"},
  };
  for (const auto &c : cases) {
    testutil::TempInstallDir dir;
    dir.WriteIni(QByteArray(c.ini));
    TWachtafelApp app(dir.Path());
    Tfrmmain &w = app.Window();
    w.ShowMain();
    const TBravikMapSource &s = w.mapMain->MapSource();
    EXPECT_EQ(w.KartenQuelle(), QString::fromLatin1(c.key)) << c.ini;
    EXPECT_TRUE(BravikMapFileHandler::FormatTileTemplate(s.OSMServer, 15, 17300, 11000).endsWith(QString::fromUtf8(c.tileUrlEnd)))
        << c.ini << s.OSMServer.toStdString();
    EXPECT_EQ(BravikMapFileHandler::LocalPath(s.CachePathLokal + BravikMapFileHandler::FormatTileTemplate(
                                                                     s.FormatDateiname, 15, 17300, 11000)),
              dir.File(QString::fromLatin1(c.cacheFile)));
    EXPECT_TRUE(s.CachePathServer.isEmpty());
    // The set's cache folder was made at start.
    EXPECT_TRUE(QDir(dir.File(QString::fromLatin1(c.cacheFile).section(QLatin1Char('/'), 0, 1))).exists()) << c.cacheFile;
    EXPECT_EQ(w.Label2->text(), QString::fromUtf8(c.attribution));
    EXPECT_EQ(w.Label2->pos(), w.mapMain->pos());
    const QString log = LogOf(dir);
    if (*c.logLine)
      EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.toStdString();
    else
      EXPECT_FALSE(log.contains(QStringLiteral("Kartensatz"))) << log.toStdString();
    // Keys and codes of the services never reach the log.
    for (const char *secret : {"0123456789abcdef", "geheim123", "g3h&e"})
      EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
  }
}

// Never a message box at start (nobody clicks it on a wall display; the window stayed unmapped):
// the log and the status line say it, and the display starts.
TEST(StationMapSet, ACacheFolderThatCannotBeMadeIsReportedAndTheMapKeepsItsSource) {
  testutil::TempInstallDir dir;
  ASSERT_TRUE(testutil::WriteAll(dir.File(QStringLiteral("cache")), "kein Ordner"));
  QStringList messages;
  Platform::SetMessageHook([&](const QString &text) { messages << text; });
  TWachtafelApp app(dir.Path());
  Tfrmmain &w = app.Window();
  w.ShowMain();
  Platform::SetMessageHook({});
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u' ').toStdString();
  const QString text = QStringLiteral("Speicherpfad des Kartencaches (") + dir.Path() +
                       QStringLiteral("cache/osm) kann nicht erstellt werden. Bitte starten sie das Programm mit "
                                      "Adminrechten.");
  EXPECT_EQ(LogOf(dir).count(QStringLiteral("| FEHLER    | ") + text), 1) << LogOf(dir).toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.mapMain->MapSource().Name.isEmpty());
  EXPECT_TRUE(w.KartenQuelle().isEmpty());
  EXPECT_EQ(w.Label2->text(), QStringLiteral("Copyright"));
}

TEST(StationLayers, HydrantQueryErrorsAreLoggedAndGiveNoLayer) {
  testutil::TempInstallDir dir;
  TWachtafelApp app(dir.Path());
  Tfrmmain &w = app.Window();
  w.ShowMain();
  app.Workflow().LoadHydranten(); // no database connection yet
  EXPECT_EQ(w.mapMain->getLayer(QStringLiteral("Hydranten")), nullptr);
  EXPECT_TRUE(LogOf(dir).contains(QStringLiteral("| FEHLER    | Fehler bei loadhydranten: "))) << LogOf(dir).toStdString();
}

class ConnectedWindow : public ::testing::Test {
protected:
  std::unique_ptr<TWachtafelApp> Start(const QString &extraIni = QString()) {
    EXPECT_TRUE(install.Start(extraIni));
    auto app = std::make_unique<TWachtafelApp>(install.dir.Path());
    app->ShowMain();
    // The first check has run and the station layers' reads of the opening are done.
    EXPECT_TRUE(WaitUntil([&] { return app->database().isOpen() && app->Workflow().PageBuilderReady(); }, 20000));
    Settle(*app);
    return app;
  }
  // Waits until the station layers' rows read off the UI thread are on the map.
  static void Settle(TWachtafelApp &app) {
    EXPECT_TRUE(WaitUntil([&] { return app.Workflow().StationLayersIdle(); }, 20000));
  }
  TConnectedInstall install;
};

TEST_F(ConnectedWindow, HydrantsGetTheirPictureByTypAndEachPictureIsLoadedOnce) {
  CopyPicture(install.dir, "hydrant.png");
  CopyPicture(install.dir, "hydrant_uf.png");
  QMap<QString, int> perTyp;
  int total = 0;
  {
    QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("stationlayers"));
    QSqlQuery q(admin);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT TYP, COUNT(*) FROM HYDRANTEN GROUP BY TYP")));
    while (q.next()) {
      perTyp[q.value(0).toString()] = q.value(1).toInt();
      total += q.value(1).toInt();
    }
  }
  testdb::Close(QStringLiteral("stationlayers"));
  ASSERT_GT(perTyp.value(QStringLiteral("2")), 0);
  ASSERT_GT(perTyp.value(QStringLiteral("3")), 0);

  auto app = Start();
  Tfrmmain *w = &app->Window();
  // The database hook loaded the layer; without "hydrant_üf.png" TYP 2 shows "hydrant.png".
  const QString dirPath = install.dir.Path();
  TBravikMapLayer *layer = w->mapMain->getLayer(QStringLiteral("Hydranten"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->LayerID(), 0);
  EXPECT_EQ(w->mapMain->AktiverLayer(), layer);
  QStringList sources = ImageSources(layer);
  EXPECT_EQ(sources.size(), total);
  EXPECT_EQ(sources.count(dirPath + QStringLiteral("hydrant_uf.png")), perTyp.value(QStringLiteral("1")));
  EXPECT_EQ(sources.count(dirPath + QStringLiteral("hydrant.png")),
            perTyp.value(QStringLiteral("2")) + perTyp.value(QStringLiteral("3")));

  // With the picture present the next load uses it; the layer is replaced, not doubled.
  CopyPicture(install.dir, "hydrant_üf.png");
  app->Workflow().LoadHydranten();
  Settle(*app);
  ASSERT_EQ(w->mapMain->Layers().size(), 1);
  layer = w->mapMain->getLayer(QStringLiteral("Hydranten"));
  sources = ImageSources(layer);
  EXPECT_EQ(sources.count(dirPath + QStringLiteral("hydrant_üf.png")), perTyp.value(QStringLiteral("2")));
  EXPECT_EQ(sources.count(dirPath + QStringLiteral("hydrant.png")), perTyp.value(QStringLiteral("3")));

  // Drawn around the seeded hydrants: three pictures loaded, however many hydrants show.
  // No deployment is shown, so the workflow keeps the map hidden: show it by hand.
  w->mappanel->show();
  w->mapMain->show();
  w->mapMain->ShowMap(15, 50.18, 8.51, true);
  w->mapMain->ReDraw(true);
  TBravikMap_ImageCache *cache = w->mapMain->ImageCache();
  int hydrantEntries = 0;
  for (const char *name : {"hydrant.png", "hydrant_uf.png", "hydrant_üf.png"}) {
    EXPECT_GE(cache->GetIndex(dirPath + QString::fromUtf8(name)), 0) << name;
    hydrantEntries += cache->GetIndex(dirPath + QString::fromUtf8(name)) >= 0;
  }
  EXPECT_EQ(hydrantEntries, 3);
  EXPECT_LE(cache->LoadCount(), 5); // the three pictures, the placeholder tile, the target cross
}

TEST_F(ConnectedWindow, QuickModeLoadsNoHydrants) {
  auto app = Start(QStringLiteral("[Monitor]\nQuick=1\n"));
  Tfrmmain *w = &app->Window();
  testutil::Spin(300);
  EXPECT_EQ(w->mapMain->getLayer(QStringLiteral("Hydranten")), nullptr);
  EXPECT_TRUE(w->mapMain->Layers().isEmpty());
}

TEST_F(ConnectedWindow, ClosuresInForceAreShownAndAnEndedOneGoesAtTheNextRefresh) {
  auto app = Start(QStringLiteral("[Monitor]\nQuick=1\n"));
  Tfrmmain *w = &app->Window();
  // Hidden map: nothing happens.
  app->Workflow().RefreshLayer_Sperrungen();
  Settle(*app);
  EXPECT_EQ(w->mapMain->getLayer(QStringLiteral("Sperrungen")), nullptr);

  QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("stationlayers"));
  struct Cleanup {
    QSqlDatabase &db;
    ~Cleanup() {
      QSqlQuery(db).exec(QStringLiteral("DELETE FROM EREIGNISSE WHERE BEZEICHNUNG = 'Testsperrung Wache'"));
      testdb::Close(QStringLiteral("stationlayers"));
    }
  } cleanup{admin};
  testdb::Exec(admin, QStringLiteral("INSERT INTO EREIGNISSE (BEZEICHNUNG, koordy, koordx, BEGINN, ENDE) VALUES "
                                     "('Testsperrung Wache', 50.181, 8.512, NOW() - INTERVAL 1 HOUR, NOW() + INTERVAL 1 HOUR)"));

  // No deployment is shown, so the workflow keeps the map hidden: show it by hand.
  w->mappanel->show();
  w->mapMain->show();
  app->Workflow().RefreshLayer_Sperrungen();
  Settle(*app);
  TBravikMapLayer *layer = w->mapMain->getLayer(QStringLiteral("Sperrungen"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->LayerID(), -2);
  QMap<QString, QString> pictureByCaption;
  for (TBravikMapElement *e : layer->Elemente())
    if (auto *img = dynamic_cast<TBravikMapElement_Image *>(e))
      pictureByCaption[img->Caption()] = img->ImageSource();
  const QMap<QString, QString> expected{
      {QStringLiteral("Vollsperrung"), QStringLiteral("sperrung.png")},
      {QStringLiteral("Teilsperrung"), QStringLiteral("sperrung_Halb.png")},
      {QStringLiteral("Behinderungen"), QStringLiteral("sperrung_Behinderung.png")},
      {QStringLiteral("Testsperrung Wache"), QStringLiteral("sperrung.png")},
  };
  EXPECT_EQ(pictureByCaption, expected);
  // The pictures are the embedded ones.
  for (const QString &picture : expected) {
    TImageCacheEntry entry;
    EXPECT_TRUE(w->mapMain->ImageCache()->GetImageEntry(picture, entry)) << picture.toStdString();
    EXPECT_EQ(entry.SourceType, srcResource);
  }

  // It ended a minute ago: still on the map until the next refresh, then gone.
  testdb::Exec(admin, QStringLiteral("UPDATE EREIGNISSE SET ENDE = NOW() - INTERVAL 1 MINUTE "
                                     "WHERE BEZEICHNUNG = 'Testsperrung Wache'"));
  EXPECT_EQ(layer->CountElements(), 5);
  app->Workflow().RefreshLayer_Sperrungen();
  Settle(*app);
  EXPECT_EQ(w->mapMain->getLayer(QStringLiteral("Sperrungen")), layer);
  EXPECT_EQ(layer->CountElements(), 4);
}

// The display's map on the loopback tile server: the hydrants around the target are drawn.
// With WACHTAFEL_SCREENSHOTS set the map panel is saved there as "karte-hydranten.png".
TEST_F(ConnectedWindow, TheMapShowsTheHydrantsAroundTheTarget) {
  for (const char *name : {"hydrant.png", "hydrant_uf.png", "hydrant_üf.png"})
    CopyPicture(install.dir, name);
  TileServer tiles;
  auto app = Start(QStringLiteral("[Karte]\nBreite=700\n"));
  Tfrmmain *w = &app->Window();
  ASSERT_NE(w->mapMain->getLayer(QStringLiteral("Hydranten")), nullptr);
  TBravikMapSource source = w->mapMain->MapSource();
  source.OSMServer = tiles.BaseUrl() + QStringLiteral("/tiles/%d/%d/%d.png");
  w->mapMain->SetMapSource(source);
  // No deployment is shown, so the workflow keeps the map hidden: show it by hand.
  w->mappanel->show();
  w->mapMain->show();
  w->mapMain->ShowMap(16, 50.18012, 8.51047, true);
  w->mapMain->AddTarget(50.18012, 8.51047);
  app->Workflow().RefreshLayer_Sperrungen();
  Settle(*app);
  TBravikMap_FileHandler *handler = w->mapMain->FileHandler();
  ASSERT_TRUE(WaitUntil([&] { return tiles.RequestCount() > 0 && handler->SessionsAktiv() == 0 && handler->SessionsQueue() == 0; }, 20000));
  testutil::Spin(200);
  w->mapMain->ReDraw(true);

  const QImage canvas = w->mapMain->CanvasImage();
  int hydrantsOnScreen = 0, drawn = 0;
  for (TBravikMapElement *e : w->mapMain->getLayer(QStringLiteral("Hydranten"))->Elemente()) {
    const QPoint p = w->mapMain->GetDisplayPosition(e->Koordinaten().first());
    if (!QRect(QPoint(8, 8), canvas.size() - QSize(16, 16)).contains(p))
      continue;
    ++hydrantsOnScreen;
    int red = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -8; dx <= -5; ++dx) {
        const QColor c = canvas.pixelColor(p + QPoint(dx, dy));
        red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
      }
    drawn += red > 0;
  }
  EXPECT_GT(hydrantsOnScreen, 5);
  EXPECT_EQ(drawn, hydrantsOnScreen);
  // Tiles came from the loopback server and were cached under the map set's folder.
  EXPECT_TRUE(QDir(install.dir.File(QStringLiteral("cache/osm/16"))).exists());

  const QString shots = qEnvironmentVariable("WACHTAFEL_SCREENSHOTS");
  if (!shots.isEmpty()) {
    EXPECT_TRUE(w->mappanel->grab().save(QDir(shots).filePath(QStringLiteral("karte-hydranten.png"))));
  }
}

} // namespace
