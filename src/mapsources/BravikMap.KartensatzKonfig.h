#pragma once
// One map set (Kartensatz): where the tiles of a base map come from and where they are cached
// (tile server and its file pattern, local cache folder, optional cache folder on a file
// server), its zoom range and limits, three offline switches, and its XML form, element `map`.
//
// Paths and patterns come from Windows installations and are kept exactly as written (for example
// "cache\osm\" and "%d\%d\%d.png"), so a map set is written back as it was read. Where a folder is used
// on this system, LocalFolder maps it: "\" and "/" both separate folders; a drive "X:\..." is
// the folder "/mnt/x/..."; a UNC path "\\server\share\..." is "/mnt/server/share/..." (mount
// the share there, docs/konfiguration.md). Relative folders are taken against a base folder.
//
// Pattern placeholders: "%d" takes the next of (zoom, column, row), "%n:d" takes argument n.
// Every error is an EOPXError with its German message; nothing is logged here.
#include <QList>
#include <QString>
#include <QStringList>

#include "BravikMap.MapMath.h"

class QDomElement;

struct TCacheInfo {
  QString PfadServer;
  QString PfadLokal;
  QString Dateiname;
};

// File names of one tile in its three places; empty where the source is not configured.
struct TDateinamenMapTile {
  QString DateiLokal;
  QString DateiServer;
  QString DateiInternet;
  void Clear() { *this = TDateinamenMapTile(); }
};

class TBravikMapKartensatz {
public:
  // The public OpenStreetMap tiles: the default server of a map set, and the fallback of a
  // built-in set whose licensed service is not set up.
  static constexpr const char *DefaultOSMServer = "https://tile.openstreetmap.org/";
  static constexpr const char *DefaultOSMServerDateiname = "%d/%d/%d.png";
  static constexpr const char *DefaultCacheDateiname = "%d\\%d\\%d.png";
  // GenerateDownloadList refuses rectangles with more tiles than this.
  static constexpr qint64 MaxDownloadList = 4'000'000;

  TBravikMapKartensatz() { InitData(-1); }
  // Every field to its default, ID to the argument (-1: no identifier).
  void InitData(int idKartensatz);

  // Reads an element `map`, then normalises and validates. Raises on any error; the object then
  // holds what was read up to the error.
  void ParseXML(const QDomElement &nodeXML);
  // Normalises and validates, then writes into ParentNode, which must be an element `map`.
  void GenerateXML(QDomElement &ParentNode);
  // Parses/generates a whole document whose root (or first `map` element) is the map set.
  void ParseXMLText(const QString &xml);
  QString GenerateXMLText();

  void NormalizeKonfig();
  // Normalises, then validates in a fixed order; raises the first failing rule's message.
  void CheckKonfig();
  // Local folder: created when missing, then a write test. Server folder: must exist (never
  // created). Relative folders are taken against `base` (empty: the current directory).
  void CheckFolder(const QString &base = QString());
  void CheckFolderCacheLokal(const QString &base = QString());
  void CheckFolderCacheServer(const QString &base = QString());

  bool HasCustomLimits() const;
  // All tiles of the rectangle at one zoom, columns outer, rows inner; negative tiles clamped
  // to 0. Raises when the rectangle holds more than MaxDownloadList tiles.
  QList<TDateinamenMapTile> GenerateDownloadList(const TMapPosition &PosMin,
                                                 const TMapPosition &PosMax, int Zoom) const;
  // Number of tiles GenerateDownloadList would give.
  static qint64 CountTiles(const TMapPosition &PosMin, const TMapPosition &PosMax, int Zoom);
  // Replaces non-empty cache folders by their absolute folders on this system.
  void ExpandFolder(const QString &base = QString());
  // Absolute folder with a trailing "/" (server: empty when IsOfflineCacheServer).
  QString GetCachePathAbsLokal(const QString &base = QString()) const;
  QString GetCachePathAbsServer(const QString &base = QString()) const;
  // OSMServer is one of the service placeholders "{VIVIDA0000}/", "{VIVIDA1ddd}/".
  bool MapSourceBravikSystemsAPI() const;

  // Format tests.
  static bool CheckOSMURL(const QString &Value);
  static bool CheckOSMFilename(const QString &Value);
  static bool CheckCachePath(const QString &Value);
  static bool CheckCacheFilename(const QString &Value);
  // A configured folder (Windows or local form) as an absolute folder of this system, without
  // a trailing delimiter; relative folders against base (empty: current directory).
  static QString LocalFolder(const QString &path, const QString &base = QString());
  // DefaultOSMServer + DefaultOSMServerDateiname: the URL template of the public tiles.
  static QString PublicOSMTemplate();
  // Fills a file pattern with (zoom, x, y).
  static QString FormatPattern(const QString &pattern, int zoom, int x, int y);

  // Plain fields.
  int ID = -1;
  bool Aktiv = true;
  QString NAME;
  QString Lizenz;
  QString LizenzURL;
  int ZoomMin = 1, ZoomMax = 18;
  double LatMin = -90.0, LatMax = 90.0;
  double LonMin = -180.0, LonMax = 180.0;
  bool ForceOfflineOSM = false;
  bool ForceOfflineCacheServer = false;
  bool ForceOfflineCacheLokal = false;

  // Validating setters: a failed test raises and leaves the field unchanged; empty is accepted.
  const QString &OSMServer() const { return sOSMServer; }
  void SetOSMServer(const QString &Value);
  const QString &OSMServerDateiname() const { return sOSMServerDateiname; }
  void SetOSMServerDateiname(const QString &Value) { sOSMServerDateiname = Value; }
  const QString &CacheServer() const { return sCacheServer; }
  void SetCacheServer(const QString &Value);
  const QString &CacheLokal() const { return sCacheLokal; }
  void SetCacheLokal(const QString &Value);
  const QString &CacheDateiname() const { return sCacheDateiname; }
  void SetCacheDateiname(const QString &Value);
  TCacheInfo Cache() const { return {sCacheServer, sCacheLokal, sCacheDateiname}; }
  void SetCache(const TCacheInfo &Value);

  bool IsOfflineOSM() const { return ForceOfflineOSM || sOSMServer.isEmpty(); }
  bool IsOfflineCacheLokal() const { return ForceOfflineCacheLokal || sCacheLokal.isEmpty(); }
  bool IsOfflineCacheServer() const { return ForceOfflineCacheServer || sCacheServer.isEmpty(); }

private:
  QString sOSMServer;
  QString sOSMServerDateiname;
  QString sCacheServer;
  QString sCacheLokal;
  QString sCacheDateiname;
};

// The built-in map sets, chosen by a short key ("OSM", "OpenTopo", "TopPlus", "Sat"): their XML
// (element `map`, empty for any other key) and the subfolder of "cache" that holds their tiles.
QStringList BuiltinKartensatzKeys();
QString BuiltinKartensatzXML(const QString &key);
QString BuiltinKartensatzSubfolder(const QString &key);
