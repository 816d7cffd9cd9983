#pragma once
// Offline tile cache for the station area: "wachtafel --karte-vorladen" fills the local cache of
// the map set in use ("Karte"/"Quelle") for the rectangle and zoom range of [Vorladen], so the
// map (and the printouts with map) keep working while the internet is down.
//
// Tiles go through the map's own tile handler (same User-Agent, proxy and TLS settings, only
// decodable pictures cached, written under a temporary name and renamed), at a polite pace of
// [Vorladen] Rate tiles per second. Tiles already in the cache are skipped, so an interrupted
// run resumes where it stopped. Map sets on the OpenStreetMap Foundation's own tile servers are
// refused: their usage policy forbids bulk downloading.
//
// Caps: an area of more than [Vorladen] MaxKacheln tiles (all zooms together) is refused before
// anything is downloaded; the run stops starting tiles once the drive of the cache has less than
// [Vorladen] MinFreiMB free.
//
// The same settings keep the area's tiles when the display trims its tile cache ([Karte]
// CacheMaxMB, CacheMaxTage; KartenCachePflegeStarten).
#include <QString>
#include <functional>

#include "BravikMap.MapMath.h"
#include "BravikMap.Types.h"
#include "OPXLogFile.h"

class QObject;
class QTextStream;
class TBravikMap_FileHandler;
class TBravikMapCacheTrimmer;
class TMonitorSettings;

struct TVorladenBereich {
  TMapPosition SuedWest;
  TMapPosition NordOst;
  int ZoomMin = 12;
  int ZoomMax = 17;
};

struct TVorladenOptionen {
  int Rate = 2;             // tiles started per second, at least 1
  qint64 MaxStarts = -1;    // stop after this many started tiles (-1: all); an interrupted run
  qint64 MaxKacheln = 100000;             // larger areas are refused
  qint64 MinFreiBytes = 1024LL << 20;     // no tile is started with less free space
  // Free bytes on the drive of a folder (-1: unknown); unset: the file system is asked.
  std::function<qint64(const QString &folder)> FreierPlatz;
  std::function<void(const QString &line)> Fortschritt; // progress line, after every tile
};

struct TVorladenErgebnis {
  qint64 Gesamt = 0;      // tiles of the area
  qint64 Vorhanden = 0;   // already in the cache, skipped
  qint64 Geladen = 0;     // now in the cache
  qint64 Fehler = 0;      // could not be fetched (answer missing or no picture)
  bool Abgebrochen = false;
  QString Grund;          // why the run stopped before the end, when it was not MaxStarts
  double Sekunden = 0;    // duration of the run
};

// Whether a tile address template points at the OpenStreetMap Foundation's tile servers
// (tile.openstreetmap.org and its subdomains).
bool IstOSMFoundationServer(const QString &urlTemplate);

// Raises EOPXError with the German reason when the source's tiles may not be seeded.
void PruefeVorladenErlaubt(const TBravikMapSource &source);

// Fills the local cache of `source` for the area through `handler` (whose settings are used as
// they are). Raises EOPXError with a German reason when the source may not or cannot be seeded.
TVorladenErgebnis KarteVorladen(const TBravikMapSource &source, const TVorladenBereich &bereich,
                                const TVorladenOptionen &optionen, TBravikMap_FileHandler &handler);

// The command: reads monitor.ini of installDir, seeds, writes progress to `out` and reasons to
// `err`. Returns the exit code: 0 done, 1 refused or misconfigured, 2 some tiles failed, 3 stopped
// for lack of disk space.
int KarteVorladenStarten(const QString &installDir, QTextStream &out, QTextStream &err);

// Free bytes on the drive that holds `folder` (or would hold it: the nearest existing parent);
// -1 when the file system does not tell.
qint64 FreierPlatzAufLaufwerk(const QString &folder);

// Trimming of the display's tile cache (the local cache folder of `source`) as "monitor.ini"
// sets it: at most [Karte] CacheMaxMB megabytes and tiles no older than [Karte] CacheMaxTage
// days (0: no limit), oldest first, in the background now and every hour. Tiles of the
// [Vorladen] area and zoom range are never trimmed. Returns the trimmer (a child of `owner`,
// replacing an earlier one), or null when both limits are off. `log` gets one line per trim
// that removed something, and errors.
TBravikMapCacheTrimmer *KartenCachePflegeStarten(QObject *owner, const TBravikMapSource &source, TMonitorSettings &ini,
                                                 const std::function<void(TLogLevel level, const QString &)> &log);

// "wachtafel --karte-vorladen": true when the arguments ask for it; then KarteVorladenMain runs
// instead of the display (without a window, so it also works on a machine without a screen).
bool IstKarteVorladenAufruf(int argc, char **argv);
int KarteVorladenMain(int argc, char **argv);
