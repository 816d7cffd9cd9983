/*
 * Builds the drivable road graph from an OpenStreetMap extract and keeps it in a binary cache
 * beside the extract. Reading runs two handlers in one pass: one fills in node locations, and
 * TWayCollector turns each admitted way into nodes and directed segments. SaveCache writes a
 * header stamped with the extract's size and modification time, followed by the raw node and
 * segment arrays. LoadCache accepts a file only when the stamp, version, sizes, checksum and every
 * segment check out. LoadOrBuild tries the cache first, otherwise rebuilds and rewrites it, and
 * turns cache trouble into notes.
 */
#include "mdlroutegraph.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include "BravikSys.Exceptions.h"

// The arrays are written as raw memory, so the file's byte order is the machine's; this makes a
// big-endian build fail to compile instead of writing a different format.
static_assert(std::endian::native == std::endian::little, "the cache file is written little endian");

namespace {

constexpr char kMagic[8] = {'W', 'T', 'R', 'O', 'U', 'T', 'E', '\0'};
constexpr std::uint32_t kVersion = 1;

// 8 + 4 + 4 + 5 × 8 bytes with no padding; reserve stays zero because the header is
// value-initialised before it is filled.
struct TCacheHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t reserve;
  std::uint64_t extractSize;
  std::int64_t extractMtime; // ms since the epoch
  std::uint64_t nodeCount;
  std::uint64_t segmentCount;
  std::uint64_t checksum;
};
static_assert(sizeof(TCacheHeader) == 56, "cache layout");

// The optional start value chains calls, so nodes and then segments hash as one continuous byte
// stream.
std::uint64_t Fnv1a(const void *data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
  const auto *p = static_cast<const unsigned char *>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

bool Is(const char *value, const char *word) { return value && std::strcmp(value, word) == 0; }

// -1 for any other highway value; the caller then admits the way only as an emergency way of class
// rcSonstige.
int KlasseOf(const char *highway) {
  static const struct {
    const char *tag;
    TRouteStrassenklasse klasse;
  } kClasses[] = {
      {"motorway", rcAutobahn},           {"motorway_link", rcAutobahn},   {"trunk", rcSchnellstrasse},
      {"trunk_link", rcSchnellstrasse},   {"primary", rcHauptstrasse},     {"primary_link", rcHauptstrasse},
      {"secondary", rcLandstrasse},       {"secondary_link", rcLandstrasse}, {"tertiary", rcKreisstrasse},
      {"tertiary_link", rcKreisstrasse},  {"unclassified", rcNebenstrasse}, {"road", rcNebenstrasse},
      {"residential", rcWohnstrasse},     {"living_street", rcSpielstrasse}, {"service", rcZufahrt},
  };
  for (const auto &c : kClasses)
    if (std::strcmp(highway, c.tag) == 0)
      return c.klasse;
  return -1;
}

// Compares prefixes, so a value counts as denied when it begins with one of these words.
bool AccessDenied(const char *value) {
  return value && (std::strncmp(value, "no", 2) == 0 || std::strncmp(value, "private", 7) == 0 ||
                   std::strncmp(value, "agricultural", 12) == 0 || std::strncmp(value, "forestry", 8) == 0);
}

// Gets every way after the location handler has attached node positions, and appends new nodes and
// segments to the graph directly.
class TWayCollector : public osmium::handler::Handler {
public:
  TWayCollector(TRouteGraph &graph, const std::atomic_bool *cancel) : oGraph(graph), pCancel(cancel) {}

  void way(const osmium::Way &way) {
    // Cancellation is checked once per way and ends the whole pass by throwing.
    if (pCancel && pCancel->load(std::memory_order_relaxed))
      throw EOPXError(QStringLiteral("abgebrochen"));
    const osmium::TagList &tags = way.tags();
    const char *highway = tags["highway"];
    if (!highway || Is(tags["area"], "yes"))
      return;
    const char *emergencyTag = tags["emergency"];
    const bool emergency = Is(emergencyTag, "yes") || Is(emergencyTag, "designated");
    int klasse = KlasseOf(highway);
    if (klasse < 0) {
      if (!emergency)
        return;
      klasse = rcSonstige;
    }
    // The most specific access tag present decides (motorcar over motor_vehicle over ...).
    bool allowed = true;
    // Later keys overwrite earlier ones, so the order matters: access=no with motorcar=yes leaves
    // the way allowed.
    for (const char *key : {"access", "vehicle", "motor_vehicle", "motorcar"})
      if (const char *v = tags[key])
        allowed = !AccessDenied(v);
    if (!allowed && !emergency)
      return;

    // Explicit oneway tags come before the implied cases; "no", "false" or "0" match no branch, so
    // a motorway tagged oneway=no keeps both directions.
    std::uint8_t richtung = rdVorwaerts | rdRueckwaerts;
    const char *oneway = tags["oneway"];
    const bool implied = Is(tags["junction"], "roundabout") || Is(tags["junction"], "circular") ||
                         Is(highway, "motorway") || Is(highway, "motorway_link");
    if (Is(oneway, "yes") || Is(oneway, "true") || Is(oneway, "1"))
      richtung = rdVorwaerts;
    else if (Is(oneway, "-1") || Is(oneway, "reverse"))
      richtung = rdRueckwaerts;
    else if (!oneway && implied)
      richtung = rdVorwaerts;
    if (Is(tags["oneway:emergency"], "no"))
      richtung = rdVorwaerts | rdRueckwaerts;

    const int maxspeed = TRouteGraph::ParseMaxspeed(tags["maxspeed"]);
    const osmium::WayNodeList &nodes = way.nodes();
    // -1 means that no usable node precedes the current one, so no segment is formed.
    std::int64_t previous = -1;
    for (const osmium::NodeRef &ref : nodes) {
      const osmium::Location loc = ref.location();
      if (!loc.valid()) { // node missing from the extract: the way is cut there
        previous = -1;
        continue;
      }
      const std::uint32_t index = NodeIndex(ref.ref(), loc);
      // Two consecutive references to the same node would give a zero-length loop, so no segment
      // is made for them.
      if (previous >= 0 && std::uint32_t(previous) != index) {
        const TRouteNode &a = oGraph.Knoten[std::size_t(previous)];
        const TRouteNode &b = oGraph.Knoten[index];
        TRouteSegment s{};
        s.von = std::uint32_t(previous);
        s.nach = index;
        s.laenge = float(GetDistance(a.lat(), a.lon(), b.lat(), b.lon()));
        s.klasse = std::uint8_t(klasse);
        // ParseMaxspeed returns at most 250, so the value fits the byte.
        s.maxspeed = std::uint8_t(maxspeed);
        s.richtung = richtung;
        oGraph.Abschnitte.push_back(s);
      }
      previous = index;
    }
  }

private:
  std::uint32_t NodeIndex(osmium::object_id_type id, const osmium::Location &loc) {
    // OSM node ids get dense indices in the order first seen; a node shared by several ways gets
    // one index, which joins the ways at junctions.
    const auto [it, inserted] = oIndex.try_emplace(id, std::uint32_t(oGraph.Knoten.size()));
    if (inserted)
      oGraph.Knoten.push_back(TRouteNode{loc.y(), loc.x()});
    return it->second;
  }

  TRouteGraph &oGraph;
  const std::atomic_bool *pCancel;
  std::unordered_map<osmium::object_id_type, std::uint32_t> oIndex;
};

struct TExtractStamp {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

TExtractStamp StampOf(const QString &extract) {
  const QFileInfo fi(extract);
  return {std::uint64_t(fi.size()), fi.lastModified().toMSecsSinceEpoch()};
}

} // namespace

int TRouteGraph::ParseMaxspeed(const char *value) {
  if (!value)
    return 0;
  const char *colon = std::strchr(value, ':');
  // After a colon only the zone names count; "DE:urban" gives 50 and "DE:rural" 100, any other
  // zone gives 0.
  if (colon) { // country:zone, e.g. "DE:urban"
    if (std::strcmp(colon + 1, "urban") == 0)
      return 50;
    if (std::strcmp(colon + 1, "rural") == 0)
      return 100;
    return 0;
  }
  char *end = nullptr;
  const double v = std::strtod(value, &end);
  if (end == value || !std::isfinite(v) || v <= 0)
    return 0;
  while (*end == ' ')
    ++end;
  // "30 mph" parses as 30, skips the space, and converts to 48.28, which rounds to 48.
  const double kmh = std::strncmp(end, "mph", 3) == 0 ? v * 1.609344 : v;
  return int(std::clamp(std::lround(kmh), 1l, 250l));
}

TRouteGraph TRouteGraph::FromExtract(const QString &fileName, const std::atomic_bool *cancel) {
  using TIndex = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
  TRouteGraph graph;
  try {
    const osmium::io::File file(QFile::encodeName(fileName).toStdString());
    osmium::io::Reader reader(file, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    TIndex index;
    osmium::handler::NodeLocationsForWays<TIndex> locations(index);
    // Nodes missing from the extract leave invalid locations instead of aborting the read; the
    // collector cuts the way there.
    locations.ignore_errors();
    TWayCollector collector(graph, cancel);
    osmium::apply(reader, locations, collector);
    reader.close();
  } catch (const EOPXError &) {
    throw;
  } catch (const std::exception &e) {
    throw EOPXError(QString::fromLocal8Bit(e.what()));
  }
  if (graph.Abschnitte.empty())
    throw EOPXError(QStringLiteral("keine befahrbare Straße gefunden"));
  graph.Knoten.shrink_to_fit();
  graph.Abschnitte.shrink_to_fit();
  return graph;
}

void TRouteGraph::SaveCache(const QString &cacheFile, const QString &extract) const {
  const TExtractStamp stamp = StampOf(extract);
  TCacheHeader h{};
  std::memcpy(h.magic, kMagic, sizeof h.magic);
  h.version = kVersion;
  h.extractSize = stamp.size;
  h.extractMtime = stamp.mtime;
  h.nodeCount = Knoten.size();
  h.segmentCount = Abschnitte.size();
  const std::size_t nodeBytes = Knoten.size() * sizeof(TRouteNode);
  const std::size_t segBytes = Abschnitte.size() * sizeof(TRouteSegment);
  // The checksum covers the node array first and then the segments, the same order that LoadCache
  // recomputes.
  h.checksum = Fnv1a(Abschnitte.data(), segBytes, Fnv1a(Knoten.data(), nodeBytes));

  // QSaveFile replaces the target only on commit, so a failed write leaves any earlier cache file
  // as it was.
  QSaveFile f(cacheFile);
  if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(&h), sizeof h) != qint64(sizeof h) ||
      f.write(reinterpret_cast<const char *>(Knoten.data()), qint64(nodeBytes)) != qint64(nodeBytes) ||
      f.write(reinterpret_cast<const char *>(Abschnitte.data()), qint64(segBytes)) != qint64(segBytes) ||
      !f.commit())
    throw EOPXError(f.errorString());
}

std::optional<TRouteGraph> TRouteGraph::LoadCache(const QString &cacheFile, const QString &extract, QString &why) {
  why.clear();
  QFile f(cacheFile);
  // A missing file leaves why empty, which LoadOrBuild takes as "no cache" rather than a problem.
  if (!f.exists())
    return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) {
    why = f.errorString();
    return std::nullopt;
  }
  TCacheHeader h{};
  if (f.read(reinterpret_cast<char *>(&h), sizeof h) != qint64(sizeof h) ||
      std::memcmp(h.magic, kMagic, sizeof h.magic) != 0) {
    why = QStringLiteral("keine Routen-Zwischenspeicherdatei");
    return std::nullopt;
  }
  if (h.version != kVersion) {
    why = QStringLiteral("anderes Dateiformat");
    return std::nullopt;
  }
  const TExtractStamp stamp = StampOf(extract);
  if (h.extractSize != stamp.size || h.extractMtime != stamp.mtime) {
    why = QStringLiteral("der Kartenauszug wurde geändert");
    return std::nullopt;
  }
  // A complete header has been read, so the file holds at least sizeof h bytes and the subtraction
  // cannot wrap.
  const std::uint64_t rest = std::uint64_t(f.size()) - sizeof h;
  // The divisions bound each count before multiplying, so the products cannot overflow; for
  // example, 10 nodes and 20 segments need exactly 80 + 320 bytes.
  if (h.nodeCount > rest / sizeof(TRouteNode) || h.segmentCount > rest / sizeof(TRouteSegment) ||
      h.nodeCount * sizeof(TRouteNode) + h.segmentCount * sizeof(TRouteSegment) != rest || h.nodeCount >= 0xFFFFFFF0u) {
    why = QStringLiteral("Dateigröße passt nicht zum Inhalt");
    return std::nullopt;
  }
  TRouteGraph g;
  g.Knoten.resize(h.nodeCount);
  g.Abschnitte.resize(h.segmentCount);
  const qint64 nodeBytes = qint64(h.nodeCount * sizeof(TRouteNode));
  const qint64 segBytes = qint64(h.segmentCount * sizeof(TRouteSegment));
  if (f.read(reinterpret_cast<char *>(g.Knoten.data()), nodeBytes) != nodeBytes ||
      f.read(reinterpret_cast<char *>(g.Abschnitte.data()), segBytes) != segBytes) {
    why = f.errorString();
    return std::nullopt;
  }
  if (Fnv1a(g.Abschnitte.data(), std::size_t(segBytes), Fnv1a(g.Knoten.data(), std::size_t(nodeBytes))) != h.checksum) {
    why = QStringLiteral("Prüfsumme falsch");
    return std::nullopt;
  }
  // A checksum that matches by chance must still not index outside the arrays.
  for (const TRouteSegment &s : g.Abschnitte)
    if (s.von >= h.nodeCount || s.nach >= h.nodeCount || s.klasse >= rcAnzahl || s.richtung == 0 ||
        s.richtung > 3 || !std::isfinite(s.laenge) || s.laenge < 0) {
      why = QStringLiteral("ungültiger Abschnitt");
      return std::nullopt;
    }
  // An empty cache is refused, matching FromExtract, which never builds an empty graph.
  if (g.Abschnitte.empty()) {
    why = QStringLiteral("leer");
    return std::nullopt;
  }
  return g;
}

TRouteGraph TRouteGraph::LoadOrBuild(const QString &extract, bool &fromCache, QStringList &notes,
                                     const std::atomic_bool *cancel) {
  fromCache = false;
  if (!QFileInfo(extract).isFile())
    throw EOPXError(QStringLiteral("Datei nicht gefunden"));
  const QString cache = CacheFileName(extract);
  QString why;
  if (auto cached = LoadCache(cache, extract, why)) {
    fromCache = true;
    // Moving out of the optional avoids copying both arrays.
    return std::move(*cached);
  }
  // Only a cache that existed but was unusable produces a note.
  if (!why.isEmpty())
    notes << QStringLiteral("Route: Zwischenspeicher \"%1\" wird neu aufgebaut (%2).").arg(cache, why);
  // Errors from reading the extract propagate to the caller; only a failed cache write is
  // downgraded to a note.
  TRouteGraph g = FromExtract(extract, cancel);
  try {
    g.SaveCache(cache, extract);
  } catch (const EOPXError &e) {
    notes << QStringLiteral("Route: Zwischenspeicher \"%1\" kann nicht geschrieben werden: %2; das Straßennetz wird bei "
                            "jedem Start neu aufgebaut.")
                 .arg(cache, e.Message());
  }
  return g;
}
