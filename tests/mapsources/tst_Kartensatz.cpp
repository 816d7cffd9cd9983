/*
 * Tests for map-set configuration: reading its XML, writing it back, format checks for addresses,
 * cache paths and tile-name patterns, the order of checks in CheckKonfig, mapping Windows paths to
 * local folders, folder checks, and tile download lists. Failures arrive as EOPXError exceptions.
 * ErrorOf turns each one into its message text, which is empty when nothing was thrown, so every
 * case compares a single string. Parsed wraps ParseXMLText, and Canonical re-lays hand-written XML
 * so it can be compared with GenerateXMLText. Tests that depend on number format set the default
 * QLocale first and restore it at their end.
 */
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "BravikMap.KartensatzKonfig.h"
#include "BravikSys.Exceptions.h"
#include "TestUtil.h"

namespace {

// Only EOPXError is caught; any other exception leaves the helper and fails the test. An empty
// result means f returned normally.
QString ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const EOPXError &e) {
    return e.Message();
  }
  return QString();
}

// The same XML text as the writer would lay it out, so texts written by hand compare.
QString Canonical(const QString &xml) {
  QDomDocument doc;
  // An EXPECT inside a helper records the failure but still returns a string, so malformed input
  // also shows up as a mismatch in the caller.
  EXPECT_TRUE(doc.setContent(xml)) << xml.toStdString();
  // toString(1) indents by one space per level; the writer's output must match this layout exactly
  // for the round-trip comparison to pass.
  return doc.toString(1);
}

// Exceptions from ParseXMLText pass straight out, so callers can wrap Parsed in ErrorOf to read
// the message.
TBravikMapKartensatz Parsed(const QString &xml) {
  TBravikMapKartensatz k;
  k.ParseXMLText(xml);
  return k;
}

// The server and cache fields are compared through their accessors and the remaining fields
// directly; LatMin and the other limits are compared as exact doubles.
void ExpectSameFields(const TBravikMapKartensatz &a, const TBravikMapKartensatz &b) {
  EXPECT_EQ(a.ID, b.ID);
  EXPECT_EQ(a.Aktiv, b.Aktiv);
  EXPECT_EQ(a.NAME, b.NAME);
  EXPECT_EQ(a.Lizenz, b.Lizenz);
  EXPECT_EQ(a.LizenzURL, b.LizenzURL);
  EXPECT_EQ(a.OSMServer(), b.OSMServer());
  EXPECT_EQ(a.OSMServerDateiname(), b.OSMServerDateiname());
  EXPECT_EQ(a.CacheLokal(), b.CacheLokal());
  EXPECT_EQ(a.CacheServer(), b.CacheServer());
  EXPECT_EQ(a.CacheDateiname(), b.CacheDateiname());
  EXPECT_EQ(a.ZoomMin, b.ZoomMin);
  EXPECT_EQ(a.ZoomMax, b.ZoomMax);
  EXPECT_EQ(a.LatMin, b.LatMin);
  EXPECT_EQ(a.LatMax, b.LatMax);
  EXPECT_EQ(a.LonMin, b.LonMin);
  EXPECT_EQ(a.LonMax, b.LonMax);
  EXPECT_EQ(a.ForceOfflineOSM, b.ForceOfflineOSM);
  EXPECT_EQ(a.ForceOfflineCacheLokal, b.ForceOfflineCacheLokal);
  EXPECT_EQ(a.ForceOfflineCacheServer, b.ForceOfflineCacheServer);
}

// Every optional item, Windows paths as a station writes them.
const char *const kFull =
    R"(<map id="7" aktiv="0"><name>Eigene Karte</name><lizenz>Stadt Oberursel</lizenz>)"
    R"(<lizenzurl>https://www.oberursel.de/karte</lizenzurl>)"
    R"(<osmserver dateiname="%d/%2:d/%1:d.png">https://tiles.example.net:8443/karten/</osmserver>)"
    R"(<zoom><min>10</min><max>17</max></zoom><lat><min>50.125</min><max>50.25</max></lat>)"
    R"(<lon><min>8.5</min><max>8.625</max></lon><offline>1</offline>)"
    R"(<cache><dateiname>z%d\x%d\y%d.png</dateiname><lokal>D:\Karten\Cache (Wache)\</lokal>)"
    R"(<lokal_offline>0</lokal_offline><server>\\kartenserver\kacheln$\wache\</server>)"
    R"(<server_offline>0</server_offline></cache></map>)";

// Each of the four built-in sets and kFull must be written back as its canonical input text, and
// reading that text again must give the same fields. The C locale makes decimal limits such as
// 50.125 come out with a point.
TEST(Kartensatz, BuiltinSetsAndAFullSetAreWrittenBackAsRead) {
  const QLocale before;
  QLocale::setDefault(QLocale::c());
  QStringList xmls;
  for (const QString &key : BuiltinKartensatzKeys())
    xmls << BuiltinKartensatzXML(key);
  xmls << QString::fromUtf8(kFull);
  // Four built-in keys plus kFull; a change in the number of built-in sets fails here before any
  // comparison.
  ASSERT_EQ(xmls.size(), 5);
  for (const QString &xml : xmls) {
    TBravikMapKartensatz k = Parsed(xml);
    const QString written = k.GenerateXMLText();
    EXPECT_EQ(written, Canonical(xml));
    ExpectSameFields(Parsed(written), k);
  }
  const TBravikMapKartensatz full = Parsed(QString::fromUtf8(kFull));
  // Backslashes, blanks, parentheses and the "$" of the share name are kept unchanged by reading.
  EXPECT_EQ(full.CacheLokal(), QStringLiteral("D:\\Karten\\Cache (Wache)\\"));
  EXPECT_EQ(full.CacheServer(), QStringLiteral("\\\\kartenserver\\kacheln$\\wache\\"));
  EXPECT_EQ(full.LatMax, 50.25);
  EXPECT_FALSE(full.Aktiv);
  // The offline element set to 1 makes IsOfflineOSM true even though a server address is present.
  EXPECT_TRUE(full.IsOfflineOSM());
  QLocale::setDefault(before);
}

TEST(Kartensatz, BuiltinSetsHaveTheirFields) {
  const TBravikMapKartensatz topplus = Parsed(BuiltinKartensatzXML(QStringLiteral("TopPlus")));
  EXPECT_EQ(topplus.ID, 1001);
  EXPECT_EQ(topplus.NAME, QStringLiteral("TopPlus Open"));
  EXPECT_TRUE(topplus.OSMServer().endsWith(QStringLiteral("/wmts_topplus_open/tile/1.0.0/web/default/WEBMERCATOR/")));
  EXPECT_EQ(topplus.OSMServerDateiname(), QStringLiteral("%d/%2:d/%1:d.png"));
  EXPECT_EQ(topplus.CacheLokal(), QStringLiteral("cache\\topmap\\"));
  // TopPlus reports its server cache as offline. Among the built-in keys checked, only OSM and Sat
  // report MapSourceBravikSystemsAPI.
  EXPECT_TRUE(topplus.IsOfflineCacheServer());
  EXPECT_FALSE(topplus.MapSourceBravikSystemsAPI());
  for (const char *key : {"OSM", "Sat"})
    EXPECT_TRUE(Parsed(BuiltinKartensatzXML(QString::fromLatin1(key))).MapSourceBravikSystemsAPI()) << key;
  EXPECT_EQ(BuiltinKartensatzSubfolder(QStringLiteral("OpenTopo")), QStringLiteral("topomap"));
  // An unknown key yields an empty string, not an exception.
  EXPECT_TRUE(BuiltinKartensatzXML(QStringLiteral("Luftbild")).isEmpty());
}

// Each row pairs a static check with a value and its expected verdict. OSM addresses need a
// trailing slash and the http or https scheme, in any case. Cache paths need a trailing separator
// and must not contain "|". Cache patterns need three %d fields and ".png" in any case; indexed
// fields %0: to %2: pass and %3: fails.
TEST(Kartensatz, FormatTests) {
  using Check = bool (*)(const QString &);
  const struct {
    Check check;
    const char *value;
    bool ok;
  } cases[] = {
      {TBravikMapKartensatz::CheckOSMURL, "https://tile.opentopomap.org/", true},
      {TBravikMapKartensatz::CheckOSMURL, "http://127.0.0.1:8080/tiles/", true},
      {TBravikMapKartensatz::CheckOSMURL, "HTTPS://Tiles.Example.NET/", true},
      {TBravikMapKartensatz::CheckOSMURL, "https://tile.opentopomap.org", false},
      {TBravikMapKartensatz::CheckOSMURL, "ftp://tiles.example.net/", false},
      {TBravikMapKartensatz::CheckOSMURL, "{VIVIDA0000}/", true},
      {TBravikMapKartensatz::CheckOSMURL, "{VIVIDA1002}/", true},
      {TBravikMapKartensatz::CheckOSMURL, "{VIVIDA2002}/", false},
      {TBravikMapKartensatz::CheckOSMURL, "https://wms.example.net/wms?bbox={bbox}&w=256", true},
      {TBravikMapKartensatz::CheckOSMURL, "{bbox}", false},
      {TBravikMapKartensatz::CheckCachePath, "C:\\OPX\\Cache\\", true},
      {TBravikMapKartensatz::CheckCachePath, "\\OPX\\Cache\\", true},
      {TBravikMapKartensatz::CheckCachePath, ".\\cache\\", true},
      {TBravikMapKartensatz::CheckCachePath, "cache\\osm\\", true},
      {TBravikMapKartensatz::CheckCachePath, "Karten Cache (alt)\\", true},
      {TBravikMapKartensatz::CheckCachePath, "\\\\server\\share$\\kacheln\\", true},
      {TBravikMapKartensatz::CheckCachePath, "\\\\server\\kacheln\\", true},
      {TBravikMapKartensatz::CheckCachePath, "/var/cache/wachtafel/", true},
      {TBravikMapKartensatz::CheckCachePath, "cache\\osm", false},
      {TBravikMapKartensatz::CheckCachePath, "C:\\OPX|Cache\\", false},
      {TBravikMapKartensatz::CheckCacheFilename, "%d\\%d\\%d.png", true},
      {TBravikMapKartensatz::CheckCacheFilename, "%d/%d/%d.png", true},
      {TBravikMapKartensatz::CheckCacheFilename, "%0:d\\%2:d\\%1:d.png", true},
      {TBravikMapKartensatz::CheckCacheFilename, "z%d_x%d_y%d.PNG", true},
      {TBravikMapKartensatz::CheckCacheFilename, "%d\\%d.png", false},
      {TBravikMapKartensatz::CheckCacheFilename, "%d\\%d\\%d.jpg", false},
      {TBravikMapKartensatz::CheckCacheFilename, "%d\\%3:d\\%d.png", false},
      {TBravikMapKartensatz::CheckOSMFilename, "alles geht", true},
  };
  // The value is streamed with each failure so the failing row can be found.
  for (const auto &c : cases)
    EXPECT_EQ(c.check(QString::fromUtf8(c.value)), c.ok) << c.value;
}

// Most cases break two rules at once and expect the message of the rule checked first. This pins
// the order: ID, name, OSM address, local cache path, server cache path, cache pattern, ZoomMin,
// ZoomMax, LatMin, LatMax, LonMin, LonMax. For the XML cases the message may already come from
// ParseXMLText.
TEST(Kartensatz, ValidationOrderOneCasePerMessage) {
  const struct {
    std::function<void(TBravikMapKartensatz &)> breakIt;
    const char *message;
  } cases[] = {
      {[](auto &k) { k.ID = -1; k.NAME.clear(); }, "Datenfehler ID unbekannt"},
      {[](auto &k) { k.NAME.clear(); k.ZoomMin = 0; }, "Sie müssen dem Datensatz einen Namen geben"},
      {[](auto &k) { k.ParseXMLText(QStringLiteral(
           "<map id=\"1\"><name>n</name><osmserver>ftp://x/</osmserver><cache><lokal>a|b</lokal></cache></map>")); },
       "Formatierung der Adresse des OSM-Servers fehlerhaft"},
      {[](auto &k) { k.ParseXMLText(QStringLiteral(
           "<map id=\"1\"><name>n</name><cache><lokal>a|b</lokal><server>c|d</server></cache></map>")); },
       "Formatierung des Pfades des lokalen Caches fehlerhaft"},
      {[](auto &k) { k.ParseXMLText(QStringLiteral(
           "<map id=\"1\"><name>n</name><cache><server>c|d</server><server_offline>0</server_offline>"
           "<dateiname>x.png</dateiname></cache></map>")); },
       "Formatierung des Pfades des Server-Caches fehlerhaft"},
      {[](auto &k) { k.ParseXMLText(QStringLiteral(
           "<map id=\"1\"><name>n</name><cache><dateiname>%d.png</dateiname></cache><zoom><min>0</min><max>1</max></zoom></map>")); },
       "Formatierung des Dateinamens des Caches fehlerhaft"},
      {[](auto &k) { k.ZoomMin = 0; k.ZoomMax = 26; }, "Definition ZoomMin fehlerhaft"},
      {[](auto &k) { k.ZoomMax = 26; k.LatMin = -91; }, "Definition ZoomMax fehlerhaft"},
      {[](auto &k) { k.LatMin = -91; k.LonMax = 181; }, "Definition LatMin fehlerhaft"},
      {[](auto &k) { k.LatMax = 90.5; }, "Definition LatMax fehlerhaft"},
      {[](auto &k) { k.LatMin = std::nan(""); }, "Definition LatMin fehlerhaft"},
      {[](auto &k) { k.LonMin = -180.5; }, "Definition LonMin fehlerhaft"},
      {[](auto &k) { k.LonMax = 181; }, "Definition LonMax fehlerhaft"},
  };
  for (const auto &c : cases) {
    // A fresh OpenTopo set passes every check, so only the fields a case breaks can fail.
    TBravikMapKartensatz k = Parsed(BuiltinKartensatzXML(QStringLiteral("OpenTopo")));
    const QString message = ErrorOf([&] {
      // Breaking and checking both run inside ErrorOf, because the XML cases can throw while
      // parsing rather than in CheckKonfig.
      c.breakIt(k);
      k.CheckKonfig();
    });
    // A NaN LatMin must give the same message as -91, so the range test cannot let NaN through.
    EXPECT_EQ(message, QString::fromUtf8(c.message));
  }
  // Swapped limits are put in order by the normalisation and pass; the combined rules can only
  // be reached when the normalisation is bypassed, which CheckKonfig never does.
  TBravikMapKartensatz k = Parsed(BuiltinKartensatzXML(QStringLiteral("OpenTopo")));
  k.ZoomMin = 12;
  k.ZoomMax = 5;
  k.LonMin = 9;
  k.LonMax = 8;
  EXPECT_EQ(ErrorOf([&] { k.CheckKonfig(); }), QString());
  EXPECT_EQ(k.ZoomMin, 5);
  EXPECT_EQ(k.ZoomMax, 12);
  // The stored fields themselves are reordered: LonMin is now 8, not 9.
  EXPECT_EQ(k.LonMin, 8);
}

TEST(Kartensatz, ReadingEdgeCases) {
  // A set with only a name takes defaults: no server address, the local cache "cache\", the
  // pattern "%d\%d\%d.png", ZoomMax 18 and Aktiv true.
  const TBravikMapKartensatz onlyName = Parsed(QStringLiteral("<map id=\"3\"><name>Nur Name</name></map>"));
  EXPECT_TRUE(onlyName.OSMServer().isEmpty());
  // An empty server address counts as offline for OSM.
  EXPECT_TRUE(onlyName.IsOfflineOSM());
  EXPECT_TRUE(onlyName.Lizenz.isEmpty());
  EXPECT_EQ(onlyName.CacheLokal(), QStringLiteral("cache\\"));
  EXPECT_EQ(onlyName.CacheDateiname(), QStringLiteral("%d\\%d\\%d.png"));
  EXPECT_EQ(onlyName.ZoomMax, 18);
  EXPECT_TRUE(onlyName.Aktiv);

  const struct {
    const char *aktiv;
    bool expected;
  } aktiv[] = {{"1", true}, {"0", false}, {"ja", false}, {" 1", false}};
  // Only the exact text "1" makes a set active. "ja" and " 1" give false without an error.
  for (const auto &a : aktiv)
    EXPECT_EQ(Parsed(QStringLiteral("<map id=\"1\" aktiv=\"%1\"><name>n</name></map>").arg(QLatin1String(a.aktiv))).Aktiv,
              a.expected)
        << a.aktiv;

  // Only the cache switches are trimmed.
  const TBravikMapKartensatz blanks = Parsed(QStringLiteral(
      "<map id=\"1\"><name>n</name><offline> 1 </offline><cache><lokal_offline> 1 </lokal_offline>"
      "<server_offline>\n1\n</server_offline></cache></map>"));
  // " 1 " in offline is not taken as on, while the cache switches read blanks and newlines around
  // 1 as on.
  EXPECT_FALSE(blanks.ForceOfflineOSM);
  EXPECT_TRUE(blanks.ForceOfflineCacheLokal);
  EXPECT_TRUE(blanks.ForceOfflineCacheServer);

  // The last entry lacks its closing tag; its message is only required to start with the fixed
  // prefix, since the rest comes from the XML parser.
  const struct {
    const char *xml;
    const char *message;
  } errors[] = {
      {"<karte id=\"1\"><name>n</name></karte>", "Konfiguration XML-Knoten hat das falsche Format"},
      {"<map id=\"1\"><name>n</name><zoom><max>3</max></zoom></map>", "Der Knoten \"zoom\" muss einen min-Wert haben."},
      {"<map id=\"1\"><name>n</name><lat><min>3</min></lat></map>", "Der Knoten \"lat\" muss einen max-Wert haben."},
      {"<map id=\"1\"><name>n</name><zoom><min>0</min><max>5</max></zoom></map>", "Definition ZoomMin fehlerhaft"},
      {"<map id=\"1\"><name>n</name><zoom><min>1</min><max>26</max></zoom></map>", "Definition ZoomMax fehlerhaft"},
      {"<map id=\"1\"><name>n</name><zoom><min>1</min><max>99999999999</max></zoom></map>",
       "'99999999999' ist kein gültiger Integerwert"},
      {"<map id=\"x1\"><name>n</name></map>", "'x1' ist kein gültiger Integerwert"},
      {"<map id=\"1\"><name>n</name><lon><min>acht</min><max>9</max></lon></map>", "'acht' ist kein gültiger Gleitkommawert"},
      {"<map id=\"1\"><lizenz>l</lizenz></map>", "Der Kartensatz hat keinen Knoten \"name\"."},
      {"<map id=\"1\"><name>n</name>", nullptr},
  };
  // Zoom limits out of range are refused while reading, and 99999999999 is too large for an int,
  // so it is reported as not a valid integer rather than as out of range.
  for (const auto &e : errors) {
    const QString message = ErrorOf([&] { Parsed(QString::fromUtf8(e.xml)); });
    if (e.message)
      EXPECT_EQ(message, QString::fromUtf8(e.message)) << e.xml;
    else
      EXPECT_TRUE(message.startsWith(QStringLiteral("XML-Datenfehler: "))) << message.toStdString();
  }
}

TEST(Kartensatz, NumbersOfLimitsFollowTheProcessFormatAndAcceptAPoint) {
  const QLocale before;
  // With the German default locale "50,125" is read with a comma, and "50.5" with a point is still
  // accepted.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const TBravikMapKartensatz comma = Parsed(QStringLiteral(
      "<map id=\"1\"><name>n</name><lat><min>50,125</min><max>50.5</max></lat><lon><min>-8</min><max>9</max></lon></map>"));
  EXPECT_EQ(comma.LatMin, 50.125);
  EXPECT_EQ(comma.LatMax, 50.5);
  TBravikMapKartensatz copy = comma;
  // Writing uses the locale's comma form, so the value read as 50.125 comes out as "50,125".
  EXPECT_TRUE(copy.GenerateXMLText().contains(QStringLiteral("<min>50,125</min>")));
  QLocale::setDefault(before);
}

TEST(Kartensatz, LimitsAreWrittenOnlyWhenCustom) {
  // OpenTopo's own limits are not written. Changing one limit writes all three blocks, with 15.0
  // written as "15".
  TBravikMapKartensatz k = Parsed(BuiltinKartensatzXML(QStringLiteral("OpenTopo")));
  EXPECT_FALSE(k.GenerateXMLText().contains(QStringLiteral("<zoom>")));
  k.LonMax = 15.0;
  const QString xml = k.GenerateXMLText();
  for (const char *item : {"<zoom>", "<lat>", "<lon>", "<max>15</max>"})
    EXPECT_TRUE(xml.contains(QString::fromLatin1(item))) << item;
}

TEST(Kartensatz, SettersTestAndKeepTheOldValueOnFailure) {
  TBravikMapKartensatz k;
  // Setters append a missing trailing separator: "/" to a URL, "\" to a Windows-style path and "/"
  // to a path starting with "/".
  k.SetOSMServer(QStringLiteral("https://tiles.example.net/osm"));
  EXPECT_EQ(k.OSMServer(), QStringLiteral("https://tiles.example.net/osm/"));
  EXPECT_EQ(ErrorOf([&] { k.SetOSMServer(QStringLiteral("gopher://x")); }),
            QStringLiteral("Formatierung der Adresse des OSM-Servers fehlerhaft"));
  // A refused value throws and leaves the previous address in place.
  EXPECT_EQ(k.OSMServer(), QStringLiteral("https://tiles.example.net/osm/"));
  k.SetCacheLokal(QStringLiteral("cache\\osm"));
  EXPECT_EQ(k.CacheLokal(), QStringLiteral("cache\\osm\\"));
  k.SetCacheLokal(QStringLiteral("/var/cache/wachtafel"));
  EXPECT_EQ(k.CacheLokal(), QStringLiteral("/var/cache/wachtafel/"));
  EXPECT_EQ(ErrorOf([&] { k.SetCacheDateiname(QStringLiteral("%d\\%d.png")); }),
            QStringLiteral("Formatierung des Dateinamens des Caches fehlerhaft"));
  // With "a|b" as the first element the message names the server cache, so SetCache checks that
  // element as the server path.
  EXPECT_EQ(ErrorOf([&] { k.SetCache({QStringLiteral("a|b"), QString(), QString()}); }),
            QStringLiteral("Formatierung des Pfades des Server-Caches fehlerhaft"));
  // Three empty values make both caches count as offline.
  k.SetCache({QString(), QString(), QString()});
  EXPECT_TRUE(k.IsOfflineCacheLokal());
  EXPECT_TRUE(k.IsOfflineCacheServer());
}

// Regression: the reader set addresses, folders and patterns directly, so a bad path of a cache
// switched offline was read without complaint although the setter refuses it.
TEST(Kartensatz, ReadingChecksValuesAsTheSettersDo) {
  const QString osm = QStringLiteral("Formatierung der Adresse des OSM-Servers fehlerhaft");
  const QString lokal = QStringLiteral("Formatierung des Pfades des lokalen Caches fehlerhaft");
  const QString server = QStringLiteral("Formatierung des Pfades des Server-Caches fehlerhaft");
  const QString muster = QStringLiteral("Formatierung des Dateinamens des Caches fehlerhaft");
  // A bad path or pattern is refused even when that cache is switched offline, and a bad address
  // even when OSM is offline. The last row has values without trailing separators and an empty
  // server element, and must read without an error.
  const struct {
    const char *inner; // children of `map` besides `name`
    QString message;
  } cases[] = {
      {"<cache><lokal>a|b</lokal><lokal_offline>1</lokal_offline></cache>", lokal},
      {"<cache><lokal>a|b</lokal></cache>", lokal},
      {"<cache><server>x|y</server><server_offline>1</server_offline></cache>", server},
      {"<cache><server>x|y</server><server_offline>0</server_offline></cache>", server},
      {"<cache><dateiname>%d.png</dateiname><lokal_offline>1</lokal_offline></cache>", muster},
      {"<osmserver>gopher://x</osmserver><offline>1</offline>", osm},
      {"<osmserver>https://tiles.example.net/osm</osmserver><cache><lokal>cache\\osm</lokal>"
       "<server></server><lokal_offline>1</lokal_offline></cache>",
       QString()},
  };
  for (const auto &c : cases) {
    const QString xml = QStringLiteral("<map id=\"7\"><name>Test</name>%1</map>").arg(QString::fromUtf8(c.inner));
    EXPECT_EQ(ErrorOf([&] { Parsed(xml); }), c.message) << c.inner;
  }
  // What a setter makes of a value it accepts is what the reader keeps.
  const TBravikMapKartensatz k = Parsed(QStringLiteral(
      "<map id=\"7\"><name>Test</name><osmserver>https://tiles.example.net/osm</osmserver>"
      "<cache><lokal>cache\\osm</lokal></cache></map>"));
  // Reading appended the separators just as SetOSMServer and SetCacheLokal do.
  EXPECT_EQ(k.OSMServer(), QStringLiteral("https://tiles.example.net/osm/"));
  EXPECT_EQ(k.CacheLokal(), QStringLiteral("cache\\osm\\"));
}

// LocalFolder joins relative paths to base and drops a leading ".\". A root-relative path stays at
// "/". Drive D: maps to /mnt/d, and \\host\share maps to /mnt/host/share. Paths starting with "/"
// pass unchanged. Every result loses its trailing separator.
TEST(Kartensatz, WindowsFoldersMapToLocalFolders) {
  const QString base = QStringLiteral("/opt/wachtafel");
  const struct {
    const char *path;
    const char *local;
  } cases[] = {
      {"cache\\osm\\", "/opt/wachtafel/cache/osm"},
      {".\\cache\\", "/opt/wachtafel/cache"},
      {"\\OPX\\Cache\\", "/OPX/Cache"},
      {"D:\\Karten\\Cache (Wache)\\", "/mnt/d/Karten/Cache (Wache)"},
      {"\\\\kartenserver\\kacheln$\\wache\\", "/mnt/kartenserver/kacheln$/wache"},
      {"/var/cache/wachtafel/", "/var/cache/wachtafel"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TBravikMapKartensatz::LocalFolder(QString::fromUtf8(c.path), base), QString::fromUtf8(c.local)) << c.path;

  TBravikMapKartensatz k = Parsed(QString::fromUtf8(kFull));
  // Unlike LocalFolder, GetCachePathAbsServer keeps a trailing slash.
  EXPECT_EQ(k.GetCachePathAbsServer(base), QStringLiteral("/mnt/kartenserver/kacheln$/wache/"));
  // ExpandFolder rewrites the stored local path into its mapped absolute form, trailing slash
  // included.
  k.ExpandFolder(base);
  EXPECT_EQ(k.CacheLokal(), QStringLiteral("/mnt/d/Karten/Cache (Wache)/"));
  // Without a base the current directory counts, and the expanded form still passes the checks.
  TBravikMapKartensatz osm = Parsed(BuiltinKartensatzXML(QStringLiteral("OSM")));
  // Without a base the current folder is used. The OSM set's local cache maps to "cache/osm/"
  // under it, and its empty server path gives an empty string.
  EXPECT_EQ(osm.GetCachePathAbsLokal(), QDir::currentPath() + QStringLiteral("/cache/osm/"));
  EXPECT_TRUE(osm.GetCachePathAbsServer().isEmpty());
  osm.ExpandFolder();
  // The expanded absolute path with "/" separators still passes every format check.
  EXPECT_EQ(ErrorOf([&] { osm.CheckKonfig(); }), QString());
}

// CheckFolder creates a missing local cache folder, including its parent folders, but only reports
// a missing server folder.
TEST(Kartensatz, FolderChecksCreateTheLocalFolderButNeverTheServerFolder) {
  QTemporaryDir tmp;
  const QString base = tmp.path();
  TBravikMapKartensatz k = Parsed(QString::fromUtf8(kFull));
  k.ExpandFolder(base); // keeps the test inside its own folder
  k.SetCacheLokal(QStringLiteral("neu\\tief\\cache\\"));
  k.SetCacheServer(QStringLiteral("server\\kacheln\\"));
  const QString serverMessage = ErrorOf([&] { k.CheckFolder(base); });
  // The message quotes the server path as stored, not its mapped local form.
  EXPECT_EQ(serverMessage, QStringLiteral("Server-Cache-Verzeichnis \"server\\kacheln\\\" kann nicht gefunden werden."));
  EXPECT_TRUE(QDir(base + QStringLiteral("/neu/tief/cache")).exists());
  EXPECT_FALSE(QFile::exists(base + QStringLiteral("/neu/tief/cache/test.vivida")));
  EXPECT_FALSE(QDir(base + QStringLiteral("/server")).exists());
  ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/server/kacheln")));
  // Once the server folder exists under base, the same check passes.
  EXPECT_EQ(ErrorOf([&] { k.CheckFolder(base); }), QString());

  // A file where a folder should be: the folder cannot be made.
  ASSERT_TRUE(testutil::WriteAll(base + QStringLiteral("/datei"), "x"));
  // "datei" is a file, so the folder datei/cache cannot be created beneath it.
  k.SetCacheLokal(QStringLiteral("datei\\cache\\"));
  const QString made = ErrorOf([&] { k.CheckFolderCacheLokal(base); });
  // The message has three parts joined by CRLF; only the first and last parts are fixed here.
  EXPECT_TRUE(made.startsWith(QStringLiteral("Lokales Cache-Verzeichnis \"datei\\cache\\\" kann nicht angelegt werden.\r\n")))
      << made.toStdString();
  EXPECT_TRUE(made.endsWith(QStringLiteral("\r\nBitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.")));
  k.ForceOfflineCacheLokal = true;
  // With the local cache forced offline the check reports nothing, even for a folder that cannot
  // be made.
  EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheLokal(base); }), QString());
  k.ForceOfflineCacheLokal = false;
  k.SetCacheLokal(QString());
  // An empty path gives the "not defined" message instead of a creation failure.
  EXPECT_EQ(ErrorOf([&] { k.CheckFolderCacheLokal(base); }), QStringLiteral("Lokales Cache-Verzeichnis nicht definiert."));
}

TEST(Kartensatz, DownloadListCoversTheRectangleColumnByColumn) {
  TBravikMapKartensatz k = Parsed(BuiltinKartensatzXML(QStringLiteral("TopPlus")));
  // Around Oberursel at two zooms; the expected range comes from the tile geometry.
  const TMapPosition sw(50.10, 8.45), ne(50.30, 8.70);
  for (int zoom : {10, 11}) {
    const auto list = k.GenerateDownloadList(sw, ne, zoom);
    int x1, y1, x2, y2;
    LatLonToTile(sw.lat, sw.lon, zoom, x1, y1);
    LatLonToTile(ne.lat, ne.lon, zoom, x2, y2);
    // Tile rows grow southward, so the north-east corner has the smaller row. If sw lies in row
    // 345 and ne in row 343, then rows = 345 - 343 + 1 = 3.
    const int cols = x2 - x1 + 1, rows = y1 - y2 + 1;
    ASSERT_EQ(list.size(), cols * rows) << zoom;
    // First entry: smallest column, smallest row; the row changes first.
    EXPECT_EQ(list.first().DateiLokal, QStringLiteral("cache\\topmap\\%1\\%2\\%3.png").arg(zoom).arg(x1).arg(y2));
    // The second entry keeps column x1 and moves to row y2 + 1, so rows vary within a column. In
    // the server URL the pattern "%d/%2:d/%1:d.png" puts argument 2, the row, before argument 1,
    // the column.
    EXPECT_EQ(list.at(1).DateiLokal, QStringLiteral("cache\\topmap\\%1\\%2\\%3.png").arg(zoom).arg(x1).arg(y2 + 1));
    // The server pattern puts the row before the column.
    EXPECT_TRUE(list.first().DateiInternet.endsWith(QStringLiteral("WEBMERCATOR/%1/%2/%3.png").arg(zoom).arg(y2).arg(x1)));
    // This set reports IsOfflineCacheServer, and its entries carry no server file name.
    EXPECT_TRUE(list.first().DateiServer.isEmpty());
  }
  // Identical corners give exactly one tile.
  EXPECT_EQ(k.GenerateDownloadList(sw, sw, 12).size(), 1);
  // A rectangle reaching beyond the west and north edges starts at tile 0.
  const auto clamped = k.GenerateDownloadList(TMapPosition(89.9, -200.0), TMapPosition(84.0, -179.0), 2);
  ASSERT_FALSE(clamped.isEmpty());
  // Latitude 89.9 and longitude -200 lie beyond the map's edges, yet at zoom 2 the list still
  // starts at column 0, row 0.
  EXPECT_EQ(clamped.first().DateiLokal, QStringLiteral("cache\\topmap\\2\\0\\0.png"));
  // Whole world at the highest zoom is refused, not allocated.
  EXPECT_TRUE(ErrorOf([&] { k.GenerateDownloadList(TMapPosition(-85, -180), TMapPosition(85, 180), 25); })
                  .contains(QStringLiteral("Kacheln")));
}

} // namespace
