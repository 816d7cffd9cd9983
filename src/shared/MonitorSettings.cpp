/*
 * Holds the table of monitor.ini keys and reads values through it. Each row gives a key's section,
 * key, type, default text, read time, secret flag and lower bound. Each accessor finds its key's
 * row by a linear scan and asks the ini reader with that row's section, key and default. Integer
 * reads also apply the interval rules and the minimums. Each key's first correction is reported
 * either through the OnCorrection callback or by queueing it for TakeCorrections.
 */
#include "MonitorSettings.h"

#include <stdexcept>

#define WT_STR(x) #x
#define WT_XSTR(x) WT_STR(x)

namespace {
using T = TSettingType;
using R = TSettingRead;
constexpr R Start = R::srAtStart;
constexpr R Use = R::srAtEachUse;

// A row with an eighth value gets that value as its minimum; rows without one keep the lowest int,
// so Integer never raises them. Example: MonitorDefaultinterval has minimum 1000, so a file value
// of 500 is read as 1000 and reported, and VorladenZoomMin at 0 becomes 1. Lookup scans from the
// top, so a second row with the same id would never be reached.
const std::vector<TSettingDef> kDefs = {
    {TSetting::ServerHost, "Server", "Host", T::stText, "localhost", Start, false},
    {TSetting::ServerPort, "Server", "Port", T::stInteger, "2200", Start, false},
    {TSetting::ServerSchluessel, "Server", "Schluessel", T::stText, DefaultLinkKey, Start, true},
    {TSetting::LoggingLevel, "Logging", "Level", T::stInteger, "5", Start, false},
    {TSetting::LeftTitlecolor, "Left", "Titlecolor", T::stColour, "16777214", Start, false},
    {TSetting::MainFarbe, "Main", "Farbe", T::stColour, "16777214", Start, false},
    {TSetting::MonitorMonitorid, "Monitor", "Monitorid", T::stInteger, "1", Start, false},
    {TSetting::MonitorDefaultinterval, "Monitor", "Defaultinterval", T::stInteger, "30000", Start, false, 1000},
    {TSetting::MonitorQuick, "Monitor", "Quick", T::stBoolean, "0", Use, false},
    {TSetting::MonitorStripped, "Monitor", "Stripped", T::stText, "#4B4B4B;", Use, false},
    {TSetting::AnzeigeID, "Anzeige", "ID", T::stText, "", Use, false},
    {TSetting::AnzeigeDauer, "Anzeige", "Dauer", T::stInteger, "0", Use, false},
    {TSetting::KarteAktiv, "Karte", "Aktiv", T::stBoolean, "1", Use, false},
    {TSetting::KarteBreite, "Karte", "Breite", T::stInteger, "450", Start, false},
    {TSetting::KarteZoom, "Karte", "Zoom", T::stInteger, "17", Use, false},
    {TSetting::KarteQuelle, "Karte", "Quelle", T::stText, "OSM", Start, false},
    {TSetting::KarteGraustufen, "Karte", "Graustufen", T::stText, "0", Start, false},
    {TSetting::KarteInterval, "Karte", "Interval", T::stInteger, "10", Start, false, 0},
    {TSetting::KartePrintfaktor, "Karte", "Printfaktor", T::stInteger, "5", Use, false},
    {TSetting::KarteSkip, "Karte", "Skip", T::stInteger, "0", Use, false},
    {TSetting::KarteUserAgent, "Karte", "UserAgent", T::stText, "Wachtafel/" WACHTAFEL_VERSION, Start, false},
    // Licensed tile services that the map sets name by placeholder; keys and codes are secrets.
    {TSetting::KarteOSMDienstAdresse, "Karte", "OSMDienstAdresse", T::stText, "", Start, false},
    {TSetting::KarteOSMDienstSchluessel, "Karte", "OSMDienstSchluessel", T::stText, "", Start, true},
    {TSetting::KarteSatDienstAdresse, "Karte", "SatDienstAdresse", T::stText, "", Start, false},
    {TSetting::KarteSatDienstAppId, "Karte", "SatDienstAppId", T::stText, "", Start, true},
    {TSetting::KarteSatDienstAppCode, "Karte", "SatDienstAppCode", T::stText, "", Start, true},
    // Area and pace of "wachtafel --karte-vorladen".
    {TSetting::VorladenNord, "Vorladen", "Nord", T::stText, "", Start, false},
    {TSetting::VorladenSued, "Vorladen", "Sued", T::stText, "", Start, false},
    {TSetting::VorladenWest, "Vorladen", "West", T::stText, "", Start, false},
    {TSetting::VorladenOst, "Vorladen", "Ost", T::stText, "", Start, false},
    {TSetting::VorladenZoomMin, "Vorladen", "ZoomMin", T::stInteger, "12", Start, false, 1},
    {TSetting::VorladenZoomMax, "Vorladen", "ZoomMax", T::stInteger, "17", Start, false, 1},
    {TSetting::VorladenRate, "Vorladen", "Rate", T::stInteger, "2", Start, false, 1},
    {TSetting::DruckenAktiv, "Drucken", "Aktiv", T::stBoolean, "0", Use, false},
    {TSetting::DruckenAnzahl, "Drucken", "Anzahl", T::stInteger, "1", Use, false},
    {TSetting::DruckenVorlage, "Drucken", "Vorlage", T::stText, "DEPESCHE", Use, false},
    {TSetting::DruckenKarte, "Drucken", "Karte", T::stBoolean, "1", Use, false},
    {TSetting::DruckenDrucker2, "Drucken", "Drucker2", T::stText, "", Use, false},
    {TSetting::DruckenDrucker3, "Drucken", "Drucker3", T::stText, "", Use, false},
    {TSetting::DruckenDrucker4, "Drucken", "Drucker4", T::stText, "", Use, false},
    {TSetting::TTSAktiv, "TTS", "Aktiv", T::stBoolean, "0", Use, false},
    {TSetting::TTSRate, "TTS", "Rate", T::stInteger, "0", Start, false},
    {TSetting::TTSText, "TTS", "Text",
     T::stText, "<%STICHWORT_KLARTEXT%>, <%ORTSTEIL%>, <%OBJEKTNAME%>, <%STRASSE%> <%HAUSNUMMER%>", Use, false},
    {TSetting::TTSAnzahl, "TTS", "Anzahl", T::stInteger, "1", Use, false},
    {TSetting::TTSInterval, "TTS", "Interval", T::stInteger, "5000", Use, false, 1000},
    {TSetting::TTSRunProgramm, "TTS", "RunProgramm", T::stText, "", Use, false},
    {TSetting::ScreensaverSupress, "Screensaver", "Supress", T::stBoolean, "0", Use, false},
    {TSetting::ScreensaverOnlyalarm, "Screensaver", "Onlyalarm", T::stBoolean, "0", Use, false},
    {TSetting::ProxyServer, "Proxy", "Server", T::stText, "", Start, false},
    {TSetting::ProxyPort, "Proxy", "Port", T::stInteger, "80", Start, false},
    {TSetting::ProxyUser, "Proxy", "User", T::stText, "", Start, false},
    {TSetting::ProxyPasswort, "Proxy", "Passwort", T::stText, "", Start, true},
    {TSetting::APRTAktiv, "APRT", "Aktiv", T::stBoolean, "0", Use, false},
    {TSetting::AllgemeinOrganisation, "Allgemein", "Organisation", T::stText, "Feuerwehr Musterstadt", Use, false},
    {TSetting::AllgemeinHilfe, "Allgemein", "Hilfe", T::stText, "https://www.wachtafel.de/hilfe", Use, false},
    {TSetting::AllgemeinCADatei, "Allgemein", "CADatei", T::stText, "", Start, false},
    {TSetting::DatenbankCADatei, "Datenbank", "CADatei", T::stText, "", Use, false},
    // Seconds one statement may run before the server ends it (0: no limit).
    {TSetting::DatenbankAbfragezeit, "Datenbank", "Abfragezeit", T::stInteger, "15", Use, false, 0},
    {TSetting::EinsatzmittelAusgerueckt, "Einsatzmittel", "Ausgerückt", T::stText, "#FF6666", Use, false},
    {TSetting::EinsatzmittelWache, "Einsatzmittel", "Wache", T::stText, "#99FF99", Use, false},
    // Caps of "wachtafel --karte-vorladen": tiles of the area, free disk space left.
    {TSetting::VorladenMaxKacheln, "Vorladen", "MaxKacheln", T::stInteger, "100000", Start, false, 1},
    {TSetting::VorladenMinFreiMB, "Vorladen", "MinFreiMB", T::stInteger, "1024", Start, false, 0},
    // Trimming of the local tile cache; 0 is off.
    {TSetting::KarteCacheMaxMB, "Karte", "CacheMaxMB", T::stInteger, "0", Start, false, 0},
    {TSetting::KarteCacheMaxTage, "Karte", "CacheMaxTage", T::stInteger, "0", Start, false, 0},
    // Offline route from the station to the target: the extract, the station and the speeds.
    {TSetting::RouteAktiv, "Route", "Aktiv", T::stBoolean, "0", Start, false},
    {TSetting::RouteKarte, "Route", "Karte", T::stText, "", Start, false},
    {TSetting::RouteBreite, "Route", "Breite", T::stText, "", Start, false},
    {TSetting::RouteLaenge, "Route", "Laenge", T::stText, "", Start, false},
    {TSetting::RouteTempoAutobahn, "Route", "TempoAutobahn", T::stInteger, "80", Start, false, 1},
    {TSetting::RouteTempoSchnellstrasse, "Route", "TempoSchnellstrasse", T::stInteger, "70", Start, false, 1},
    {TSetting::RouteTempoHauptstrasse, "Route", "TempoHauptstrasse", T::stInteger, "60", Start, false, 1},
    {TSetting::RouteTempoLandstrasse, "Route", "TempoLandstrasse", T::stInteger, "60", Start, false, 1},
    {TSetting::RouteTempoKreisstrasse, "Route", "TempoKreisstrasse", T::stInteger, "50", Start, false, 1},
    {TSetting::RouteTempoNebenstrasse, "Route", "TempoNebenstrasse", T::stInteger, "40", Start, false, 1},
    {TSetting::RouteTempoWohnstrasse, "Route", "TempoWohnstrasse", T::stInteger, "30", Start, false, 1},
    {TSetting::RouteTempoSpielstrasse, "Route", "TempoSpielstrasse", T::stInteger, "10", Start, false, 1},
    {TSetting::RouteTempoZufahrt, "Route", "TempoZufahrt", T::stInteger, "15", Start, false, 1},
    {TSetting::RouteTempoSonstige, "Route", "TempoSonstige", T::stInteger, "10", Start, false, 1},
    {TSetting::RouteTempoMaximal, "Route", "TempoMaximal", T::stInteger, "80", Start, false, 1},
    {TSetting::RouteSperrradius, "Route", "Sperrradius", T::stInteger, "30", Start, false, 0},
    {TSetting::RouteFangradius, "Route", "Fangradius", T::stInteger, "300", Start, false, 1},
    {TSetting::RouteFaktorTeilsperrung, "Route", "FaktorTeilsperrung", T::stInteger, "200", Start, false, 100},
    {TSetting::RouteFaktorBehinderung, "Route", "FaktorBehinderung", T::stInteger, "150", Start, false, 100},
    // Old logs kept in "Logs" (0 = all); the oldest beyond this number are removed.
    {TSetting::LoggingAufbewahren, "Logging", "Aufbewahren", T::stInteger, "30", Start, false, 0},
    // Screen power: the ways tried in order, idle hours ("23:00" off, "06:00" on; a weekday key
    // "23:00-06:00" or "-" overrides the night that starts on that day), minutes after the
    // deployment left the screen before blanking resumes, seconds to wait for "on", attempts.
    {TSetting::BildschirmAktiv, "Bildschirm", "Aktiv", T::stBoolean, "1", Start, false},
    {TSetting::BildschirmWege, "Bildschirm", "Wege", T::stText, "dpms,cec,ddc", Start, false},
    {TSetting::BildschirmAus, "Bildschirm", "Aus", T::stText, "", Use, false},
    {TSetting::BildschirmAn, "Bildschirm", "An", T::stText, "", Use, false},
    {TSetting::BildschirmMo, "Bildschirm", "Mo", T::stText, "", Use, false},
    {TSetting::BildschirmDi, "Bildschirm", "Di", T::stText, "", Use, false},
    {TSetting::BildschirmMi, "Bildschirm", "Mi", T::stText, "", Use, false},
    {TSetting::BildschirmDo, "Bildschirm", "Do", T::stText, "", Use, false},
    {TSetting::BildschirmFr, "Bildschirm", "Fr", T::stText, "", Use, false},
    {TSetting::BildschirmSa, "Bildschirm", "Sa", T::stText, "", Use, false},
    {TSetting::BildschirmSo, "Bildschirm", "So", T::stText, "", Use, false},
    {TSetting::BildschirmNachlauf, "Bildschirm", "Nachlauf", T::stInteger, "10", Use, false, 0},
    {TSetting::BildschirmBestaetigung, "Bildschirm", "Bestaetigung", T::stInteger, "5", Use, false, 1},
    {TSetting::BildschirmVersuche, "Bildschirm", "Versuche", T::stInteger, "3", Use, false, 1},
    {TSetting::BildschirmCECAdresse, "Bildschirm", "CECAdresse", T::stText, "0", Start, false},
    {TSetting::BildschirmDDCBus, "Bildschirm", "DDCBus", T::stText, "", Start, false},
    // The test alarm: seconds until the idle page returns, and which signals take part.
    {TSetting::ProbealarmDauer, "Probealarm", "Dauer", T::stInteger, "120", Use, false, 10},
    {TSetting::ProbealarmGong, "Probealarm", "Gong", T::stBoolean, "1", Use, false},
    {TSetting::ProbealarmAnsage, "Probealarm", "Ansage", T::stBoolean, "1", Use, false},
    {TSetting::ProbealarmDrucken, "Probealarm", "Drucken", T::stBoolean, "1", Use, false},
};
} // namespace

// The table is a namespace-level constant, so callers may keep the returned reference for the
// whole run.
const std::vector<TSettingDef> &MonitorSettingDefs() { return kDefs; }

// This scan runs on every accessor call. An id without a row is a programming error and throws
// std::logic_error rather than yielding a default.
const TSettingDef &MonitorSettingDef(TSetting id) {
  for (const auto &d : kDefs)
    if (d.id == id)
      return d;
  throw std::logic_error("unknown setting");
}

// The ini reader is held by value and bound to this file name; File() hands out the same reader.
TMonitorSettings::TMonitorSettings(const QString &fileName) : oFile(fileName) {}

// Section, key and default are stored as UTF-8 C strings and converted on each call, which keeps
// keys with umlauts such as "Ausgerückt" intact.
QString TMonitorSettings::String(TSetting id) {
  const auto &d = MonitorSettingDef(id);
  return oFile.ReadString(QString::fromUtf8(d.section), QString::fromUtf8(d.key), QString::fromUtf8(d.def));
}

// Defaults are stored as text, so this overload parses the row's default into def, which starts at
// 0. The two-argument overload then does the reading and all corrections; for TTSInterval, def
// receives 5000.
int TMonitorSettings::Integer(TSetting id) {
  const auto &d = MonitorSettingDef(id);
  int def = 0;
  TIniFile::ParseInteger(QString::fromUtf8(d.def), def);
  return Integer(id, def);
}

namespace {

// Intervals whose 0 means "off": a timer of interval 0 never fires on the platform the settings
// files come from, so existing files with 0 mean no periodic check and no announcements.
bool ZeroMeansOff(TSetting id) { return id == TSetting::MonitorDefaultinterval || id == TSetting::TTSInterval; }
// Intervals whose negative value means the default.
bool IsInterval(TSetting id) { return ZeroMeansOff(id) || id == TSetting::KarteInterval; }

} // namespace

// Reads with the caller's default, then takes the first case that matches: zero on an interval
// where 0 means off, zero on KarteInterval, a negative interval, or a value below the row's
// minimum. Only these cases produce a text; any other value returns at once. The order matters:
// because the zero checks come first, TTSInterval=0 stays 0 although its minimum is 1000.
int TMonitorSettings::Integer(TSetting id, int def) {
  const auto &d = MonitorSettingDef(id);
  const int v = oFile.ReadInteger(QString::fromUtf8(d.section), QString::fromUtf8(d.key), def);
  // The text is built before the cases are checked, even when the value is then returned
  // unchanged; for Karte/Zoom read as 17 it is "Einstellung [Karte] Zoom=17".
  const QString head = QStringLiteral("Einstellung [%1] %2=%3")
                           .arg(QString::fromUtf8(d.section), QString::fromUtf8(d.key))
                           .arg(v);
  // use starts as the value read. Only the negative-interval case and the minimum case change it;
  // the two zero cases keep 0 and only explain it.
  int use = v;
  QString text;
  // The 0 is kept even below the row's minimum. The notice names what is switched off: the
  // announcement for TTSInterval, the periodic deployment check otherwise.
  if (v == 0 && ZeroMeansOff(id)) {
    text = head + QStringLiteral(" wird als 0 verwendet: %1 ist ausgeschaltet.")
                      .arg(id == TSetting::TTSInterval ? QStringLiteral("die Durchsage")
                                                       : QStringLiteral("die regelmäßige Einsatzprüfung"));
  } else if (v == 0 && id == TSetting::KarteInterval) {
    // KarteInterval 0 equals its minimum and stays valid, yet it is reported so the log shows that
    // the report prints without delay.
    text = head + QStringLiteral(" wird als 0 verwendet: der Bericht wird sofort nach dem Alarm gedruckt.");
  } else if (v < 0 && IsInterval(id)) {
    // A negative interval takes the caller's default, not the minimum. Through Integer(id),
    // MonitorDefaultinterval=-5 becomes 30000; a caller passing its own default gets that value
    // instead.
    use = def;
    text = head + QStringLiteral(" ist negativ und wird als %1 verwendet (Standardwert).").arg(def);
  } else if (v < d.minimum) {
    // Example: Probealarm/Dauer=3 with minimum 10 is used as 10.
    use = d.minimum;
    text = head + QStringLiteral(" liegt unter dem Mindestwert und wird als %1 verwendet.").arg(d.minimum);
  } else {
    // Values inside the bounds leave oReported untouched, so a key that needs correcting later is
    // still reported then.
    return v;
  }
  // Each key is reported once per object. The id enters oReported on its first correction even
  // when the text is only queued, and later corrections of that key are applied silently, whatever
  // their value.
  if (!oReported.contains(int(id))) {
    oReported.insert(int(id));
    if (OnCorrection)
      OnCorrection(text);
    else
      slPending << text;
  }
  // The corrected value is returned on every read, whether reported or not.
  return use;
}

// The swap hands over the queued texts and leaves slPending empty, so each text is returned once.
// Texts produced while OnCorrection is set never land here.
QStringList TMonitorSettings::TakeCorrections() {
  QStringList out;
  out.swap(slPending);
  return out;
}

// Goes through Integer(id), so any nonzero number counts as true and the table default applies.
// Boolean rows have no minimum and are not intervals, so they never produce a correction.
bool TMonitorSettings::Bool(TSetting id) { return Integer(id) != 0; }
