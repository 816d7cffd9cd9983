#pragma once
// Every key of "monitor.ini" with its type and default, and one accessor over the file.
// Keys marked "at start" are read once by their users and kept; all others are read at each use
// (the underlying reader notices edits of the file).
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "BravikSys.IniFile.h"

enum class TSettingType { stText, stInteger, stBoolean, stColour };
enum class TSettingRead { srAtStart, srAtEachUse };

enum class TSetting {
  ServerHost, ServerPort, ServerSchluessel,
  LoggingLevel,
  LeftTitlecolor, MainFarbe,
  MonitorMonitorid, MonitorDefaultinterval, MonitorQuick, MonitorStripped,
  AnzeigeID, AnzeigeDauer,
  KarteAktiv, KarteBreite, KarteZoom, KarteQuelle, KarteGraustufen, KarteInterval,
  KartePrintfaktor, KarteSkip, KarteUserAgent,
  KarteOSMDienstAdresse, KarteOSMDienstSchluessel, KarteSatDienstAdresse, KarteSatDienstAppId,
  KarteSatDienstAppCode,
  VorladenNord, VorladenSued, VorladenWest, VorladenOst, VorladenZoomMin, VorladenZoomMax, VorladenRate,
  DruckenAktiv, DruckenAnzahl, DruckenVorlage, DruckenKarte, DruckenDrucker2, DruckenDrucker3,
  DruckenDrucker4,
  TTSAktiv, TTSRate, TTSText, TTSAnzahl, TTSInterval, TTSRunProgramm,
  ScreensaverSupress, ScreensaverOnlyalarm,
  ProxyServer, ProxyPort, ProxyUser, ProxyPasswort,
  APRTAktiv,
  AllgemeinOrganisation, AllgemeinHilfe, AllgemeinCADatei,
  DatenbankCADatei, DatenbankAbfragezeit,
  EinsatzmittelAusgerueckt, EinsatzmittelWache,
  VorladenMaxKacheln, VorladenMinFreiMB, KarteCacheMaxMB, KarteCacheMaxTage,
  RouteAktiv, RouteKarte, RouteBreite, RouteLaenge,
  RouteTempoAutobahn, RouteTempoSchnellstrasse, RouteTempoHauptstrasse, RouteTempoLandstrasse,
  RouteTempoKreisstrasse, RouteTempoNebenstrasse, RouteTempoWohnstrasse, RouteTempoSpielstrasse,
  RouteTempoZufahrt, RouteTempoSonstige, RouteTempoMaximal,
  RouteSperrradius, RouteFangradius, RouteFaktorTeilsperrung, RouteFaktorBehinderung,
  LoggingAufbewahren,
  BildschirmAktiv, BildschirmWege, BildschirmAus, BildschirmAn, BildschirmMo, BildschirmDi, BildschirmMi,
  BildschirmDo, BildschirmFr, BildschirmSa, BildschirmSo, BildschirmNachlauf, BildschirmBestaetigung,
  BildschirmVersuche, BildschirmCECAdresse, BildschirmDDCBus,
  ProbealarmDauer, ProbealarmGong, ProbealarmAnsage, ProbealarmDrucken,
};

struct TSettingDef {
  TSetting id;
  const char *section;
  const char *key;  // UTF-8
  TSettingType type;
  const char *def;  // default as it would stand in the file
  TSettingRead read;
  bool secret;      // never logged or shown
  // Smallest accepted value of an integer key; a smaller one is read as this (intervals: 0
  // would poll the database or repeat without pause).
  int minimum = std::numeric_limits<int>::min();
};

// The table of all keys, in the order of the configuration reference.
const std::vector<TSettingDef> &MonitorSettingDefs();
const TSettingDef &MonitorSettingDef(TSetting id);

// Default of the link key: the value every OPX server of the family expects unless the
// administrator configured another one.
inline constexpr const char *DefaultLinkKey = "0b8ye825s2tk5u0vt2ongav1m10u7t9e2246l41cfmpakujx";

class TMonitorSettings {
public:
  explicit TMonitorSettings(const QString &fileName);

  QString String(TSetting id);
  int Integer(TSetting id);
  // For keys whose default depends on the use ("TTS"/"Interval").
  int Integer(TSetting id, int def);
  bool Bool(TSetting id);

  TIniFile &File() { return oFile; }

  // A value below its key's minimum is corrected; the correction is reported once per key, as a
  // German text for the log: to OnCorrection when set, else kept until TakeCorrections.
  std::function<void(const QString &)> OnCorrection;
  QStringList TakeCorrections();

private:
  TIniFile oFile;
  QSet<int> oReported;
  QStringList slPending;
};
