// Seeding the offline tile cache of the station area against the loopback tile server.
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

#include "BravikMap.FileHandler.h"
#include "BravikMap.KartensatzKonfig.h"
#include "BravikSys.Exceptions.h"
#include "KarteVorladen.h"
#include "TestUtil.h"
#include "TileServer.h"

namespace {

class Vorladen : public ::testing::Test {
protected:
  void SetUp() override {
    source.Name = QStringLiteral("Testkarte");
    source.CachePathLokal = dir.Path() + QStringLiteral("cache/test/");
    source.FormatDateiname = QStringLiteral("%d\\%d\\%d.png"); // as the built-in sets write it
    source.OSMServer = tiles.BaseUrl() + QStringLiteral("/tiles/%d/%d/%d.png");
    source.ZoomMin = 1;
    source.ZoomMax = 18;
    // A few streets around the station, two zooms.
    bereich.SuedWest = TMapPosition(50.176, 8.503);
    bereich.NordOst = TMapPosition(50.184, 8.517);
    bereich.ZoomMin = 15;
    bereich.ZoomMax = 16;
    optionen.Rate = 200;
  }

  // Cache files relative to the cache folder, as "z/x/y.png".
  QSet<QString> CachedFiles() const {
    QSet<QString> out;
    QDirIterator it(source.CachePathLokal, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      out << QDir(source.CachePathLokal).relativeFilePath(it.next());
    return out;
  }

  // The map set's own list of the area's tiles.
  QSet<QString> ExpectedFiles() const {
    TBravikMapKartensatz k;
    k.SetCacheLokal(QStringLiteral("c/"));
    k.SetCacheDateiname(QStringLiteral("%d/%d/%d.png"));
    QSet<QString> out;
    for (int z = bereich.ZoomMin; z <= bereich.ZoomMax; ++z)
      for (const TDateinamenMapTile &t : k.GenerateDownloadList(bereich.SuedWest, bereich.NordOst, z))
        out << t.DateiLokal.mid(2);
    return out;
  }

  testutil::TempInstallDir dir;
  TileServer tiles;
  TBravikMapSource source;
  TVorladenBereich bereich;
  TVorladenOptionen optionen;
  TBravikMap_FileHandler handler;
};

TEST_F(Vorladen, FillsExactlyTheAreaAndASecondRunDownloadsNothing) {
  const QSet<QString> expected = ExpectedFiles();
  ASSERT_GT(expected.size(), 6);
  QStringList progress;
  optionen.Fortschritt = [&](const QString &line) { progress << line; };
  const TVorladenErgebnis first = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_EQ(first.Gesamt, expected.size());
  EXPECT_EQ(first.Geladen, expected.size());
  EXPECT_EQ(first.Vorhanden, 0);
  EXPECT_EQ(first.Fehler, 0);
  EXPECT_FALSE(first.Abgebrochen);
  EXPECT_EQ(CachedFiles(), expected);
  // Every cached file is a tile picture, fetched with the handler's User-Agent.
  for (const QString &f : expected)
    EXPECT_FALSE(BravikMapFileHandler::DecodeTile(testutil::ReadAll(source.CachePathLokal + f)).isNull()) << f.toStdString();
  EXPECT_EQ(tiles.RequestCount(), expected.size());
  for (const TileServer::Request &r : tiles.Requests())
    EXPECT_EQ(QString::fromUtf8(r.userAgent), handler.UserAgent);
  EXPECT_EQ(progress.last(), QStringLiteral("Zoom 16: %1 von %1 Kacheln (%1 geladen, 0 schon vorhanden, 0 fehlgeschlagen)")
                                 .arg(expected.size()));

  tiles.ClearRequests();
  const TVorladenErgebnis second = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_EQ(tiles.RequestCount(), 0);
  EXPECT_EQ(second.Vorhanden, expected.size());
  EXPECT_EQ(second.Geladen, 0);
}

TEST_F(Vorladen, AnInterruptedRunResumesWithTheMissingTiles) {
  const QSet<QString> expected = ExpectedFiles();
  optionen.MaxStarts = 3;
  const TVorladenErgebnis cut = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_TRUE(cut.Abgebrochen);
  EXPECT_EQ(cut.Geladen, 3);
  EXPECT_EQ(CachedFiles().size(), 3);

  tiles.ClearRequests();
  optionen.MaxStarts = -1;
  const TVorladenErgebnis rest = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_FALSE(rest.Abgebrochen);
  EXPECT_EQ(rest.Vorhanden, 3);
  EXPECT_EQ(rest.Geladen, expected.size() - 3);
  EXPECT_EQ(tiles.RequestCount(), expected.size() - 3);
  EXPECT_EQ(CachedFiles(), expected);
}

TEST_F(Vorladen, AnswersThatAreNoTileAreCountedAndNotCached) {
  source.OSMServer = tiles.BaseUrl() + QStringLiteral("/garbage/%d/%d/%d.png");
  bereich.ZoomMax = 15;
  const TVorladenErgebnis r = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_EQ(r.Fehler, r.Gesamt);
  EXPECT_TRUE(CachedFiles().isEmpty());
}

TEST_F(Vorladen, RefusesTheOpenStreetMapFoundationsServersAndBadAreas) {
  const struct {
    const char *server;
    bool refused;
  } servers[] = {
      {"https://tile.openstreetmap.org/%d/%d/%d.png", true},
      {"https://a.tile.openstreetmap.org/%d/%d/%d.png", true},
      {"https://TILE.OpenStreetMap.org/%d/%d/%d.png", true},
      {"https://tile.opentopomap.org/%d/%d/%d.png", false},
      {"https://tile.openstreetmap.org.example.net/%d/%d/%d.png", false},
  };
  for (const auto &s : servers)
    EXPECT_EQ(IstOSMFoundationServer(QString::fromLatin1(s.server)), s.refused) << s.server;

  auto reason = [&](const TBravikMapSource &src, const TVorladenBereich &b) {
    try {
      KarteVorladen(src, b, optionen, handler);
    } catch (const EOPXError &e) {
      return e.Message();
    }
    return QString();
  };
  TBravikMapSource osm = source;
  osm.OSMServer = QStringLiteral("https://tile.openstreetmap.org/%d/%d/%d.png");
  EXPECT_TRUE(reason(osm, bereich).contains(QStringLiteral("Nutzungsbedingungen verbieten das Vorladen")));
  TVorladenBereich zu = bereich;
  zu.ZoomMax = 19;
  EXPECT_TRUE(reason(source, zu).contains(QStringLiteral("liegen nicht im Bereich des Kartensatzes")));
  TVorladenBereich falsch = bereich;
  falsch.NordOst.lat = 95;
  EXPECT_TRUE(reason(source, falsch).contains(QStringLiteral("ist ungültig")));
  EXPECT_EQ(tiles.RequestCount(), 0);
}

// The command reads the map set and the area from monitor.ini.
TEST_F(Vorladen, TheCommandExplainsWhatItRefuses) {
  const struct {
    const char *ini;
    int code;
    const char *reason;
  } cases[] = {
      {"", 1, "tile.openstreetmap.org"},
      {"[Karte]\nQuelle=OpenTopo\n", 1, "[Vorladen] Nord, Sued, West und Ost"},
      {"[Karte]\nQuelle=OpenTopo\n[Vorladen]\nNord=50,19\nSued=50.17\nWest=8.50\nOst=8.52\nZoomMax=19\n", 1,
       "Die Zoomstufen 12 bis 19"},
  };
  for (const auto &c : cases) {
    dir.WriteIni(QByteArray(c.ini));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    EXPECT_EQ(KarteVorladenStarten(dir.Path(), out, err), c.code) << c.ini;
    EXPECT_TRUE(errText.contains(QString::fromUtf8(c.reason))) << errText.toStdString();
  }
}

} // namespace
