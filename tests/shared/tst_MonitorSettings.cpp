/*
 * Checks TMonitorSettings, which reads monitor.ini by setting id and falls back to the default in
 * the MonitorSettingDefs table. The cases cover every key's default when there is no file, and raw
 * text values whose integer reading falls back on bad numbers. They also cover garbled, unreadable
 * and differently encoded files, and rereading the file on each access. Interval keys are raised
 * to a lower bound, and each correction is noted once per key, either collected by TakeCorrections
 * or handed to OnCorrection once that is set.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "MonitorSettings.h"
#include "TestUtil.h"

namespace {

// One expected default: section and key as written in the file, and the default as text.
struct DefaultCase {
  const char *section;
  const char *key;
  const char *text; // default as text
};

// Every key with its default, written down from the settings table of the display.
const DefaultCase kDefaults[] = {
    {"Server", "Host", "localhost"},
    {"Server", "Port", "2200"},
    {"Logging", "Level", "5"},
    {"Left", "Titlecolor", "16777214"},
    {"Main", "Farbe", "16777214"},
    {"Monitor", "Monitorid", "1"},
    {"Monitor", "Defaultinterval", "30000"},
    {"Monitor", "Quick", "0"},
    {"Monitor", "Stripped", "#4B4B4B;"},
    {"Anzeige", "ID", ""},
    {"Anzeige", "Dauer", "0"},
    {"Karte", "Aktiv", "1"},
    {"Karte", "Breite", "450"},
    {"Karte", "Zoom", "17"},
    {"Karte", "Quelle", "OSM"},
    {"Karte", "Graustufen", "0"},
    {"Karte", "Interval", "10"},
    {"Karte", "Printfaktor", "5"},
    {"Karte", "Skip", "0"},
    {"Drucken", "Aktiv", "0"},
    {"Drucken", "Anzahl", "1"},
    {"Drucken", "Vorlage", "DEPESCHE"},
    {"Drucken", "Karte", "1"},
    {"Drucken", "Drucker2", ""},
    {"Drucken", "Drucker3", ""},
    {"Drucken", "Drucker4", ""},
    {"TTS", "Aktiv", "0"},
    {"TTS", "Rate", "0"},
    {"TTS", "Text", "<%STICHWORT_KLARTEXT%>, <%ORTSTEIL%>, <%OBJEKTNAME%>, <%STRASSE%> <%HAUSNUMMER%>"},
    {"TTS", "Anzahl", "1"},
    {"TTS", "RunProgramm", ""},
    {"Screensaver", "Supress", "0"},
    {"Screensaver", "Onlyalarm", "0"},
    {"Proxy", "Server", ""},
    {"Proxy", "Port", "80"},
    {"Proxy", "User", ""},
    {"Proxy", "Passwort", ""},
    {"APRT", "Aktiv", "0"},
    {"Allgemein", "Organisation", "Feuerwehr Musterstadt"},
    {"Einsatzmittel", "Ausgerückt", "#FF6666"},
    {"Einsatzmittel", "Wache", "#99FF99"},
};

// Linear search of MonitorSettingDefs by section and key as written; it returns nullptr when the
// table has no such key, which the caller turns into a failed ASSERT.
const TSettingDef *Find(const char *section, const char *key) {
  for (const auto &d : MonitorSettingDefs())
    if (QString::fromUtf8(d.section) == QString::fromUtf8(section) && QString::fromUtf8(d.key) == QString::fromUtf8(key))
      return &d;
  return nullptr;
}

TEST(MonitorSettings, EveryKeyHasItsDefaultWithoutAFile) {
  testutil::TempInstallDir dir;
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  // With no file, String gives each default text, and Integer gives that same text parsed as a
  // number for every key that is not a text key.
  for (const auto &c : kDefaults) {
    const TSettingDef *d = Find(c.section, c.key);
    ASSERT_NE(d, nullptr) << c.section << "/" << c.key;
    EXPECT_EQ(ini.String(d->id), QString::fromUtf8(c.text)) << c.section << "/" << c.key;
    if (d->type != TSettingType::stText) {
      EXPECT_EQ(ini.Integer(d->id), QString::fromUtf8(c.text).toInt()) << c.section << "/" << c.key;
    }
  }
  // The announcement delay has two defaults; the caller names the one that applies.
  EXPECT_EQ(ini.Integer(TSetting::TTSInterval, 30000), 30000);
  // The link key's default is DefaultLinkKey itself, and both this key and the proxy password are
  // marked secret.
  EXPECT_EQ(MonitorSettingDef(TSetting::ServerSchluessel).def, QByteArray(DefaultLinkKey));
  EXPECT_TRUE(MonitorSettingDef(TSetting::ServerSchluessel).secret);
  EXPECT_TRUE(MonitorSettingDef(TSetting::ProxyPasswort).secret);
}

TEST(MonitorSettings, ValuesAreTakenVerbatimAndBadNumbersGiveTheDefault) {
  testutil::TempInstallDir dir;
  // Section names match regardless of case ([tts]). "true", "12.5", "abc" and a value too large
  // for int are no integers and give the default, blanks around " 2 " are dropped, "$10" reads as
  // hex 16, and of the two Quick lines the first counts.
  dir.WriteIni("; Kommentar\r\n"
               "[tts]\r\n"
               "text = <%STICHWORT%>, <%ORT%> 100% \"laut\"\r\n"
               "Aktiv=true\r\n"
               "Rate=-3\r\n"
               "[Monitor]\r\n"
               "Stripped=\"#112233;\", #445566\r\n"
               "Defaultinterval=12.5\r\n"
               "Monitorid= 2 \r\n"
               "Quick=1\r\n"
               "Quick=0\r\n"
               "[Karte]\r\n"
               "Breite=abc\r\n"
               "Graustufen=true\r\n"
               "Zoom=$10\r\n"
               "Interval=99999999999\r\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  // Quotes and percent signs in a value are kept as written.
  EXPECT_EQ(ini.String(TSetting::TTSText), QStringLiteral("<%STICHWORT%>, <%ORT%> 100% \"laut\""));
  EXPECT_FALSE(ini.Bool(TSetting::TTSAktiv)) << "a boolean that is no integer counts as the default";
  EXPECT_EQ(ini.Integer(TSetting::TTSRate), -3);
  EXPECT_EQ(ini.String(TSetting::MonitorStripped), QStringLiteral("\"#112233;\", #445566"));
  EXPECT_EQ(ini.Integer(TSetting::MonitorDefaultinterval), 30000);
  EXPECT_EQ(ini.Integer(TSetting::MonitorMonitorid), 2);
  EXPECT_TRUE(ini.Bool(TSetting::MonitorQuick)) << "the first of two equal keys wins";
  EXPECT_EQ(ini.Integer(TSetting::KarteBreite), 450);
  // String returns the raw text even where the integer reading falls back to the default.
  EXPECT_EQ(ini.String(TSetting::KarteGraustufen), QStringLiteral("true"));
  EXPECT_EQ(ini.Integer(TSetting::KarteZoom), 16);
  EXPECT_EQ(ini.Integer(TSetting::KarteInterval), 10);
}

TEST(MonitorSettings, GarbledOrUnreadableFilesGiveDefaults) {
  testutil::TempInstallDir dir;
  QByteArray garbage;
  for (int i = 0; i < 4096; ++i)
    garbage.append(static_cast<char>((i * 7919) % 256));
  // After the garbage come an unclosed "[Server" header, a key without "=" and a value without a
  // key, then a valid [Logging] Level=7.
  garbage.append("\n[Server\nHost\n=ohne Schluessel\n[Logging]\nLevel=7");
  dir.WriteIni(garbage);
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  // Host keeps its default because none of the broken lines forms a valid Server entry.
  EXPECT_EQ(ini.String(TSetting::ServerHost), QStringLiteral("localhost"));
  EXPECT_EQ(ini.Integer(TSetting::LoggingLevel), 7) << "readable lines after garbage still count";

  // A folder where the file should be.
  testutil::TempInstallDir dir2;
  // A folder at the file's path cannot be read as a file, so every key gives its default, e.g.
  // Port 2200.
  QDir().mkpath(dir2.File(QStringLiteral("monitor.ini")));
  TMonitorSettings ini2(dir2.File(QStringLiteral("monitor.ini")));
  EXPECT_EQ(ini2.Integer(TSetting::ServerPort), 2200);
}

TEST(MonitorSettings, WindowsCodePageAndUtf8Files) {
  testutil::TempInstallDir dir;
  // "Ausgerückt" and "Süd" in Windows-1252.
  dir.WriteIni("[Einsatzmittel]\r\nAusger\xFC" "ckt=#AA0000\r\n[Allgemein]\r\nOrganisation=Wache S\xFC" "d\r\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  EXPECT_EQ(ini.String(TSetting::EinsatzmittelAusgerueckt), QStringLiteral("#AA0000"));
  EXPECT_EQ(ini.String(TSetting::AllgemeinOrganisation), QStringLiteral("Wache Süd"));

  // The same object rereads the rewritten file; with a UTF-8 byte order mark, "–" and "ü" come
  // through.
  dir.WriteIni(QStringLiteral("\uFEFF[Allgemein]\nOrganisation=Feuerwehr Bad Homburg – Löschzug Süd\n").toUtf8());
  EXPECT_EQ(ini.String(TSetting::AllgemeinOrganisation), QStringLiteral("Feuerwehr Bad Homburg – Löschzug Süd"));
}

TEST(MonitorSettings, KeysReadAtEachUseSeeEditsOfTheFile) {
  testutil::TempInstallDir dir;
  dir.WriteIni("[Anzeige]\nID=1\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  EXPECT_EQ(ini.String(TSetting::AnzeigeID), QStringLiteral("1"));
  dir.WriteIni("[Anzeige]\nID=West\n");
  // Each read goes to the file again, so the edit is seen without a new object.
  EXPECT_EQ(ini.String(TSetting::AnzeigeID), QStringLiteral("West"));
  QFile::remove(dir.File(QStringLiteral("monitor.ini")));
  // Once the file is gone, the key falls back to its empty default.
  EXPECT_EQ(ini.String(TSetting::AnzeigeID), QString());
}

// An interval of 0 or less would poll the database, print or speak without pause: every
// interval key has a lower bound, and a correction is reported once per key.
TEST(MonitorSettings, IntervalsHaveALowerBoundAndTheCorrectionIsReportedOnce) {
  // Per case: the key, the file content, the value Integer must give, and whether one correction
  // note is expected.
  const struct {
    TSetting id;
    const char *ini;
    int value;
    bool corrected;
  } cases[] = {
      // 0 is "off" where a timer of interval 0 never fired; a negative value gives the default.
      {TSetting::MonitorDefaultinterval, "[Monitor]\nDefaultinterval=0\n", 0, true},
      {TSetting::MonitorDefaultinterval, "[Monitor]\nDefaultinterval=-30000\n", 30000, true},
      {TSetting::MonitorDefaultinterval, "[Monitor]\nDefaultinterval=999\n", 1000, true},
      {TSetting::MonitorDefaultinterval, "[Monitor]\nDefaultinterval=1000\n", 1000, false},
      {TSetting::MonitorDefaultinterval, "[Monitor]\nDefaultinterval=abc\n", 30000, false},
      {TSetting::KarteInterval, "[Karte]\nInterval=0\n", 0, true}, // printed at once
      {TSetting::KarteInterval, "[Karte]\nInterval=-3\n", 10, true},
      {TSetting::KarteInterval, "[Karte]\nInterval=1\n", 1, false},
      {TSetting::TTSInterval, "[TTS]\nInterval=0\n", 0, true},
      {TSetting::TTSInterval, "[TTS]\nInterval=999\n", 1000, true},
      {TSetting::TTSInterval, "[TTS]\nInterval=2500\n", 2500, false},
      {TSetting::AnzeigeDauer, "[Anzeige]\nDauer=0\n", 0, false}, // not an interval: 0 = no limit
  };
  // Each case uses a fresh folder and object; Integer is called twice, and still only one note may
  // come back.
  for (const auto &c : cases) {
    testutil::TempInstallDir dir;
    dir.WriteIni(c.ini);
    TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
    EXPECT_EQ(ini.Integer(c.id), c.value) << c.ini;
    EXPECT_EQ(ini.Integer(c.id), c.value) << c.ini;
    const QStringList notes = ini.TakeCorrections();
    ASSERT_EQ(notes.size(), c.corrected ? 1 : 0) << c.ini;
    if (c.corrected) {
      // The note names the value actually used, e.g. 999 corrected to 1000.
      EXPECT_TRUE(notes.first().contains(QStringLiteral("wird als %1 verwendet").arg(c.value))) << c.ini;
    }
  }
  // Once a receiver is set, a correction goes to it at once, still once per key.
  testutil::TempInstallDir dir;
  dir.WriteIni("[TTS]\nInterval=5\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  QStringList seen;
  ini.OnCorrection = [&](const QString &note) { seen << note; };
  // 5 is below the minimum and gives 1000 whichever default the caller names (30000 here, 5000
  // below); the receiver sees one note for both reads.
  EXPECT_EQ(ini.Integer(TSetting::TTSInterval, 30000), 1000);
  EXPECT_EQ(ini.Integer(TSetting::TTSInterval, 5000), 1000);
  EXPECT_EQ(seen, QStringList{QStringLiteral("Einstellung [TTS] Interval=5 liegt unter dem Mindestwert und wird als 1000 verwendet.")});
  // With a receiver set, the note is not also kept for TakeCorrections.
  EXPECT_TRUE(ini.TakeCorrections().isEmpty());
}

} // namespace
