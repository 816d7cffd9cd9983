// Seeding the offline tile cache of the station area against the loopback tile server.
#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

#include "BravikMap.CacheTrim.h"
#include "BravikMap.FileHandler.h"
#include "BravikMap.KartensatzKonfig.h"
#include "BravikSys.Exceptions.h"
#include "KarteVorladen.h"
#include "MonitorSettings.h"
#include "TestUtil.h"
#include "TileServer.h"

namespace {

// Fixture with a temporary installation, a loopback tile server, a map source that points at it,
// and a small area over two zoom levels. The tests pass source, area, options and file handler to
// KarteVorladen, then compare the result's counters and the cache folder with the map set's own
// download list.
class Vorladen : public ::testing::Test {
protected:
  void SetUp() override {
    source.Name = QStringLiteral("Testkarte");
    source.CachePathLokal = dir.Path() + QStringLiteral("cache/test/");
    // CachedFiles expects "z/x/y.png", so the backslash pattern must end up as nested folders on
    // disk.
    source.FormatDateiname = QStringLiteral("%d\\%d\\%d.png"); // as the built-in sets write it
    source.OSMServer = tiles.BaseUrl() + QStringLiteral("/tiles/%d/%d/%d.png");
    source.ZoomMin = 1;
    // 18 is the set's top zoom; an area asking for 19 is refused further down.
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
    // Walks every subfolder, so each tile yields a path relative to the cache such as
    // "16/x/y.png".
    QDirIterator it(source.CachePathLokal, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      out << QDir(source.CachePathLokal).relativeFilePath(it.next());
    return out;
  }

  // The map set's own list of the area's tiles.
  QSet<QString> ExpectedFiles() const {
    TBravikMapKartensatz k;
    // A throwaway map set with the two-character cache prefix "c/", which mid(2) strips, leaving
    // names that compare directly with CachedFiles.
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
  // More than six tiles, so a run cut after three still leaves tiles to fetch.
  ASSERT_GT(expected.size(), 6);
  QStringList progress;
  optionen.Fortschritt = [&](const QString &line) { progress << line; };
  // Against an empty cache, every tile of the area is loaded: none present, none failed.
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
  // Exactly one request per tile: no retries and no duplicates.
  EXPECT_EQ(tiles.RequestCount(), expected.size());
  for (const TileServer::Request &r : tiles.Requests())
    EXPECT_EQ(QString::fromUtf8(r.userAgent), handler.UserAgent);
  // The last progress line is for zoom 16 and carries the totals over both zooms.
  EXPECT_EQ(progress.last(), QStringLiteral("Zoom 16: %1 von %1 Kacheln (%1 geladen, 0 schon vorhanden, 0 fehlgeschlagen)")
                                 .arg(expected.size()));

  tiles.ClearRequests();
  // Every tile is already on disk, so the server sees no request and each tile counts as present.
  const TVorladenErgebnis second = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_EQ(tiles.RequestCount(), 0);
  EXPECT_EQ(second.Vorhanden, expected.size());
  EXPECT_EQ(second.Geladen, 0);
}

TEST_F(Vorladen, AnInterruptedRunResumesWithTheMissingTiles) {
  const QSet<QString> expected = ExpectedFiles();
  // The run stops after three downloads and reports itself as interrupted.
  optionen.MaxStarts = 3;
  const TVorladenErgebnis cut = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_TRUE(cut.Abgebrochen);
  EXPECT_EQ(cut.Geladen, 3);
  EXPECT_EQ(CachedFiles().size(), 3);

  tiles.ClearRequests();
  // -1 lifts the limit; the three tiles from before count as present and only the rest are
  // fetched.
  optionen.MaxStarts = -1;
  const TVorladenErgebnis rest = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_FALSE(rest.Abgebrochen);
  EXPECT_EQ(rest.Vorhanden, 3);
  EXPECT_EQ(rest.Geladen, expected.size() - 3);
  EXPECT_EQ(tiles.RequestCount(), expected.size() - 3);
  EXPECT_EQ(CachedFiles(), expected);
}

TEST_F(Vorladen, AnswersThatAreNoTileAreCountedAndNotCached) {
  // This path answers with bodies that are not tiles; each one counts as a failure and none is
  // written to the cache.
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
  // The host check refuses tile.openstreetmap.org and its subdomains in any letter case, but not a
  // host that merely begins with that name.
  for (const auto &s : servers)
    EXPECT_EQ(IstOSMFoundationServer(QString::fromLatin1(s.server)), s.refused) << s.server;

  // Returns the thrown message, or an empty string when the run went through.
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
  // Latitude 95 lies outside ±90; none of the three refusals makes a request.
  falsch.NordOst.lat = 95;
  EXPECT_TRUE(reason(source, falsch).contains(QStringLiteral("ist ungültig")));
  EXPECT_EQ(tiles.RequestCount(), 0);
}

// Regression: seeding had no bound: an area of any size was fetched, and the disk could be
// filled to the last byte.
TEST_F(Vorladen, AreasAboveTheTileCapAreRefusedBeforeAnyDownload) {
  const qint64 tiles15and16 = ExpectedFiles().size();
  // The cap sits one below the area's count; the message names both numbers and the zoom range.
  optionen.MaxKacheln = tiles15and16 - 1;
  try {
    KarteVorladen(source, bereich, optionen, handler);
    ADD_FAILURE() << "not refused";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Der Bereich umfasst %1 Kacheln (Zoom 15 bis 16); erlaubt sind höchstens %2 "
                                          "([Vorladen] MaxKacheln). Bitte den Bereich oder die Zoomstufen verkleinern.")
                               .arg(tiles15and16)
                               .arg(tiles15and16 - 1));
  }
  EXPECT_EQ(tiles.RequestCount(), 0);
  // A cap equal to the count passes, so the cap is inclusive.
  optionen.MaxKacheln = tiles15and16;
  EXPECT_EQ(KarteVorladen(source, bereich, optionen, handler).Geladen, tiles15and16);
}

TEST_F(Vorladen, TheRunStopsWhenFreeSpaceFallsBelowTheFloor) {
  // Floor of 500 MiB (500 << 20). The stub reports 10 GiB for its first three calls and 20 MiB
  // after that. Three answers allow three downloads, so the probe runs before each tile, and the
  // message rounds 20 << 20 to "20 MB".
  optionen.MinFreiBytes = 500LL << 20;
  int asked = 0;
  QString folderAsked;
  // Plenty of space for three tiles, then the drive is nearly full.
  optionen.FreierPlatz = [&](const QString &folder) {
    folderAsked = folder;
    return ++asked <= 3 ? qint64(10) << 30 : qint64(20) << 20;
  };
  const TVorladenErgebnis r = KarteVorladen(source, bereich, optionen, handler);
  EXPECT_TRUE(r.Abgebrochen);
  EXPECT_EQ(r.Grund, QStringLiteral("Vorladen angehalten: auf dem Laufwerk des Caches sind nur noch 20 MB frei "
                                    "(Untergrenze 500 MB, [Vorladen] MinFreiMB)."));
  EXPECT_EQ(r.Geladen, 3);
  EXPECT_EQ(tiles.RequestCount(), 3);
  EXPECT_EQ(CachedFiles().size(), 3);
  // The probe is asked about the cache folder itself.
  EXPECT_EQ(folderAsked, source.CachePathLokal);
  // The real probe finds the drive of a folder that does not exist yet.
  EXPECT_GT(FreierPlatzAufLaufwerk(dir.Path() + QStringLiteral("noch/nicht/da/")), 0);
}

// The display trims its tile cache as [Karte] says; the [Vorladen] area's tiles stay.
TEST_F(Vorladen, TheCacheTrimKeepsTheSeededArea) {
  optionen.Rate = 200;
  ASSERT_EQ(KarteVorladen(source, bereich, optionen, handler).Fehler, 0);
  const QSet<QString> seeded = CachedFiles();
  // Tiles outside the area, and all of them written long ago.
  for (const QString &f : {QStringLiteral("15/17000/11000.png"), QStringLiteral("14/8000/5000.png")})
    ASSERT_TRUE(testutil::WriteAll(source.CachePathLokal + f, TileServer::PngBytes(TileServer::TileImage(1, 1, 1))));
  QDirIterator it(source.CachePathLokal, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Forty days back is past CacheMaxTage=30, so only membership in the area keeps the seeded
    // tiles.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-40), QFileDevice::FileModificationTime));
  }
  QObject owner;
  QList<QPair<TLogLevel, QString>> lines;
  auto log = [&](TLogLevel level, const QString &text) { lines.append({level, text}); };

  dir.WriteIni("[Vorladen]\nNord=50.184\nSued=50.176\nWest=8.503\nOst=8.517\nZoomMin=15\nZoomMax=16\n");
  TMonitorSettings off(dir.File(QStringLiteral("monitor.ini")));
  // An area alone starts no trimmer; nullptr comes back.
  EXPECT_EQ(KartenCachePflegeStarten(&owner, source, off, log), nullptr); // off by default

  dir.WriteIni("[Karte]\nCacheMaxTage=30\n"
               "[Vorladen]\nNord=50.184\nSued=50.176\nWest=8.503\nOst=8.517\nZoomMin=15\nZoomMax=16\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  TBravikMapCacheTrimmer *trimmer = KartenCachePflegeStarten(&owner, source, ini, log);
  ASSERT_NE(trimmer, nullptr);
  // The trimmer works in the background; the checks wait for it to finish, up to 30 s.
  ASSERT_TRUE(testutil::WaitUntil([&] { return !trimmer->Running(); }, 30000));
  EXPECT_EQ(CachedFiles(), seeded);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].first, logInfo);
  // Only the two tiles outside the area are removed, reported in one Info line.
  EXPECT_TRUE(lines[0].second.contains(QStringLiteral(": 2 Kacheln (0 MB) entfernt"))) << lines[0].second.toStdString();
  // A second start (another map set) replaces the trimmer.
  KartenCachePflegeStarten(&owner, source, ini, log);
  // The owner still holds a single trimmer after the second start.
  EXPECT_EQ(owner.findChildren<TBravikMapCacheTrimmer *>().size(), 1);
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
      {"[Karte]\nQuelle=OpenTopo\n[Vorladen]\nNord=50.19\nSued=50.17\nWest=8.50\nOst=8.52\nMaxKacheln=10\n", 1,
       "erlaubt sind höchstens 10 ([Vorladen] MaxKacheln)"},
      // a floor above any free space: stopped before the first tile, nothing fetched
      {"[Karte]\nQuelle=OpenTopo\n[Vorladen]\nNord=50.19\nSued=50.17\nWest=8.50\nOst=8.52\nMinFreiMB=2000000000\n",
       3, "Vorladen angehalten: auf dem Laufwerk des Caches sind nur noch"},
  };
  for (const auto &c : cases) {
    dir.WriteIni(QByteArray(c.ini));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    // The command returns its exit code and writes its reason to the error stream.
    EXPECT_EQ(KarteVorladenStarten(dir.Path(), out, err), c.code) << c.ini;
    EXPECT_TRUE(errText.contains(QString::fromUtf8(c.reason))) << errText.toStdString();
  }
}

} // namespace
