#pragma once
// The road network of an OpenStreetMap extract as far as a fire engine may drive it, and its
// cache file.
//
// Nodes are the way nodes of the usable roads (positions in 1e-7 degrees, as OSM stores them);
// a segment joins two consecutive nodes of one way and says in which directions it may be
// driven, how long it is, its road class and its signed speed. Speeds are applied later
// (TRouteSearch), so changing the class speeds in the settings needs no rebuild.
//
// Which ways count: highway classes open to cars (motorway ... residential, living_street,
// service, road and the "_link" ramps); access/vehicle/motor_vehicle/motorcar "no" or "private"
// shut a way unless emergency is "yes" or "designated"; any other highway (pedestrian zone,
// track, ...) counts only with emergency "yes"/"designated". One-way: oneway yes/true/1 forward,
// -1/reverse backward, no/false/0 both ways; roundabouts and motorways (with their ramps) are
// one-way without a tag; "oneway:emergency=no" opens both directions. Turn restrictions are not
// read.
//
// Cache file: the extract's path + ".route", written atomically. Header (little endian): magic
// "WTROUTE\0", format version, extract size and modification time, node and segment counts,
// FNV-1a 64 of the body; body: the node and segment arrays as stored here. A cache whose header
// does not match the extract, or whose body does not check out, is ignored and rebuilt.
//
// Building and loading run on any thread; a graph is not shared between threads while changed.
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "mdlroute.h"

struct TRouteNode {
  std::int32_t lat7; // latitude * 1e7
  std::int32_t lon7; // longitude * 1e7
  double lat() const { return lat7 * 1e-7; }
  double lon() const { return lon7 * 1e-7; }
};

enum : std::uint8_t { rdVorwaerts = 1, rdRueckwaerts = 2 };

struct TRouteSegment {
  std::uint32_t von;
  std::uint32_t nach;
  float laenge;            // metres
  std::uint8_t klasse;     // TRouteStrassenklasse
  std::uint8_t maxspeed;   // km/h from the way's maxspeed, 0 = none
  std::uint8_t richtung;   // rdVorwaerts | rdRueckwaerts: von -> nach, nach -> von
  std::uint8_t reserve = 0;
};
static_assert(sizeof(TRouteNode) == 8 && sizeof(TRouteSegment) == 16, "cache layout");

class TRouteGraph {
public:
  std::vector<TRouteNode> Knoten;
  std::vector<TRouteSegment> Abschnitte;

  // Reads an .osm, .osm.pbf (or compressed .osm.gz/.osm.bz2) extract. Raises EOPXError with a
  // German message when the file cannot be read or holds no usable road. cancel (may be null)
  // ends the reading early with an error.
  static TRouteGraph FromExtract(const QString &fileName, const std::atomic_bool *cancel = nullptr);

  static QString CacheFileName(const QString &extract) { return extract + QStringLiteral(".route"); }
  // Writes the cache for the extract as it is on disk now; raises EOPXError on failure.
  void SaveCache(const QString &cacheFile, const QString &extract) const;
  // The cached graph when the cache exists, belongs to the extract as it is now and checks out;
  // otherwise nothing, with the reason in 'why' (empty when there simply is no cache file).
  static std::optional<TRouteGraph> LoadCache(const QString &cacheFile, const QString &extract, QString &why);

  // Cache when usable, else built from the extract and cached. 'fromCache' tells which;
  // 'notes' collects German log lines of things that went wrong on the way (cache unusable or
  // not writable) without stopping. Raises like FromExtract.
  static TRouteGraph LoadOrBuild(const QString &extract, bool &fromCache, QStringList &notes,
                                 const std::atomic_bool *cancel = nullptr);

  // The speed of a road in km/h from its maxspeed tag, 0 when the tag gives none that counts
  // ("DE:urban" 50, "DE:rural" 100, "30 mph", ...).
  static int ParseMaxspeed(const char *value);
};
