/*
 * Holds one map set's configuration: the tile server address and its file-name pattern, the local
 * and server cache folders, the cache file-name pattern, the zoom and latitude/longitude limits,
 * and the offline switches. Values come in through setters that check their format with
 * case-insensitive regular expressions, or through ParseXML. ParseXML resets everything to the
 * defaults of InitData, feeds addresses and paths through those setters, and ends with
 * CheckKonfig. GenerateXML runs CheckKonfig first and then writes the values back, leaving out
 * those equal to the defaults. LocalFolder maps paths written Windows-style to local paths under
 * "/mnt". GenerateDownloadList turns a latitude/longitude box into tile numbers and file names,
 * and the built-in map sets are fixed XML texts looked up by key.
 */
#include "BravikMap.KartensatzKonfig.h"

#include "BravikMap.FileHandler.h"
#include "BravikSys.Exceptions.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

QRegularExpression Rx(const char *pattern) {
  return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

bool Matches(const QRegularExpression &rx, const QString &value) { return rx.match(value).hasMatch(); }

// The format tests are written for Windows paths; "/" counts as "\" so that local paths pass too.
QString AsWindowsPath(const QString &value) {
  QString v = value;
  v.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return v;
}

// A trailing delimiter in the style the value already uses (Windows style unless it holds only
// forward slashes).
QString WithDelimiter(const QString &value) {
  if (value.isEmpty() || value.endsWith(QLatin1Char('\\')) || value.endsWith(QLatin1Char('/')))
    return value;
  const bool forward = value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\'));
  return value + (forward ? QLatin1Char('/') : QLatin1Char('\\'));
}

// The whole trimmed text must be digits with an optional sign. " 12 " gives 12, while "12a" or ""
// throws. Digits beyond the int range make toInt fail, so they throw too.
int ToInt(const QString &text) {
  static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
  const QString t = text.trimmed();
  bool ok = false;
  // When the regex does not match, ok stays false and the text is refused.
  const int v = Matches(digits, t) ? t.toInt(&ok) : 0;
  if (!ok)
    throw EOPXXMLDataError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
  return v;
}

// The process's number format first; files written on another system may use ".".
double ToDouble(const QString &text) {
  // The C locale is the fallback, so a value written with "." is still read when the process
  // locale does not accept the text.
  const QString t = text.trimmed();
  bool ok = false;
  double v = QLocale().toDouble(t, &ok);
  if (!ok)
    v = QLocale::c().toDouble(t, &ok);
  if (!ok)
    throw EOPXXMLDataError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
  return v;
}

QString FromDouble(double v) {
  QLocale l;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l.toString(v, 'g', QLocale::FloatingPointShortest);
}

// A missing element leaves the current values as they are. A present element must have both min
// and max, and the texts go to take unconverted.
void ReadMinMax(const QDomElement &map, const QString &name, const std::function<void(const QString &, const QString &)> &take) {
  const QDomElement e = map.firstChildElement(name);
  if (e.isNull())
    return;
  const QDomElement mn = e.firstChildElement(QStringLiteral("min"));
  if (mn.isNull())
    throw EOPXXMLDataError(QStringLiteral("Der Knoten \"%1\" muss einen min-Wert haben.").arg(name));
  const QDomElement mx = e.firstChildElement(QStringLiteral("max"));
  if (mx.isNull())
    throw EOPXXMLDataError(QStringLiteral("Der Knoten \"%1\" muss einen max-Wert haben.").arg(name));
  take(mn.text(), mx.text());
}

// An empty text gives an empty element, which reads back as "".
QDomElement AddText(QDomElement parent, const QString &name, const QString &text) {
  QDomDocument doc = parent.ownerDocument();
  QDomElement e = doc.createElement(name);
  if (!text.isEmpty())
    e.appendChild(doc.createTextNode(text));
  parent.appendChild(e);
  return e;
}

void AddMinMax(QDomElement parent, const QString &name, const QString &mn, const QString &mx) {
  QDomElement e = AddText(parent, name, QString());
  AddText(e, QStringLiteral("min"), mn);
  AddText(e, QStringLiteral("max"), mx);
}

QString Quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Any comparison with NaN is false, so a NaN limit fails every range check in CheckKonfig.
bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; } // false for NaN

} // namespace

// These limits are the exact values HasCustomLimits compares against, so limits that are left
// alone are never written to XML.
void TBravikMapKartensatz::InitData(int idKartensatz) {
  ID = idKartensatz;
  Aktiv = true;
  NAME = QStringLiteral("OpenStreetMap");
  Lizenz = QStringLiteral("OpenStreetMap contributors");
  LizenzURL.clear();
  sOSMServer = QString::fromLatin1(DefaultOSMServer);
  sOSMServerDateiname = QString::fromLatin1(DefaultOSMServerDateiname);
  sCacheServer.clear();
  sCacheLokal = QStringLiteral("cache");
  sCacheDateiname = QString::fromLatin1(DefaultCacheDateiname);
  ZoomMin = 1;
  ZoomMax = 18;
  LatMin = -90.0;
  LatMax = 90.0;
  LonMin = -180.0;
  LonMax = 180.0;
  ForceOfflineOSM = false;
  ForceOfflineCacheServer = false;
  ForceOfflineCacheLokal = false;
}

// ---------------------------------------------------------------------------------------------
// Format tests

bool TBravikMapKartensatz::CheckOSMURL(const QString &Value) {
  // Four forms are accepted: an http(s) address ending in "/", one of the two placeholder forms,
  // or, unanchored, any text with "{bbox}" that has at least one character before and after it.
  static const QRegularExpression url =
      Rx("^https?:\\/{2}[\\w\\d\\/\\.\\-_~]+(:?[\\d]+[\\/[\\w\\d\\/\\.\\-_~]*]?)?/$");
  static const QRegularExpression dienst = Rx("^\\{VIVIDA1\\d\\d\\d\\}\\/$");
  static const QRegularExpression osm = Rx("^\\{VIVIDA0000}\\/$");
  static const QRegularExpression bbox = Rx(".\\{bbox\\}.");
  return Matches(url, Value) || Matches(dienst, Value) || Matches(osm, Value) || Matches(bbox, Value);
}

// The server file-name pattern is not checked; any value passes.
bool TBravikMapKartensatz::CheckOSMFilename(const QString &) { return true; }

// After "/" is turned into "\", the value must end in a delimiter. For example, "cache\osm\" and
// "cache/osm/" both pass.
bool TBravikMapKartensatz::CheckCachePath(const QString &Value) {
  static const QRegularExpression folder =
      Rx("^(?:[a-zA-Z]:\\\\|\\\\|.\\\\)?(?:[\\w\\d\\s()&-_]+\\\\)+$");
  static const QRegularExpression unc = Rx("\\\\\\\\[\\w\\d\\-_]+\\\\(\\w*\\$)?[\\\\\\w\\d\\-_]*\\\\$");
  const QString v = AsWindowsPath(Value);
  return Matches(folder, v) || Matches(unc, v);
}

// Needs three "%d" placeholders, each optionally indexed with "0:", "1:" or "2:", and a ".png"
// ending. For example, "%d/%1:d/%2:d.png" passes once its slashes count as backslashes.
bool TBravikMapKartensatz::CheckCacheFilename(const QString &Value) {
  static const QRegularExpression pattern =
      Rx("^[\\w\\d\\._\\&=-]*%(?:[012]:)?d[\\w\\d\\.\\\\_\\&=-]+%(?:[012]:)?d[\\w\\d\\.\\\\=_]+%(?:[012]:)?d"
         "[\\w\\d\\._\\&-]*\\.png$");
  return Matches(pattern, AsWindowsPath(Value));
}

// ---------------------------------------------------------------------------------------------
// Setters

void TBravikMapKartensatz::SetOSMServer(const QString &Value) {
  QString v = Value;
  if (!v.isEmpty() && !v.endsWith(QLatin1Char('/')))
    v += QLatin1Char('/');
  if (!v.isEmpty() && !CheckOSMURL(v))
    throw EOPXError(QStringLiteral("Formatierung der Adresse des OSM-Servers fehlerhaft"));
  sOSMServer = v;
}

void TBravikMapKartensatz::SetCacheServer(const QString &Value) {
  // WithDelimiter leaves an empty value empty, and an empty value is not checked.
  const QString v = WithDelimiter(Value);
  if (!v.isEmpty() && !CheckCachePath(v))
    throw EOPXError(QStringLiteral("Formatierung des Pfades des Server-Caches fehlerhaft"));
  sCacheServer = v;
}

void TBravikMapKartensatz::SetCacheLokal(const QString &Value) {
  const QString v = WithDelimiter(Value);
  if (!v.isEmpty() && !CheckCachePath(v))
    throw EOPXError(QStringLiteral("Formatierung des Pfades des lokalen Caches fehlerhaft"));
  sCacheLokal = v;
}

void TBravikMapKartensatz::SetCacheDateiname(const QString &Value) {
  if (!Value.isEmpty() && !CheckCacheFilename(Value))
    throw EOPXError(QStringLiteral("Formatierung des Dateinamens des Caches fehlerhaft"));
  sCacheDateiname = Value;
}

void TBravikMapKartensatz::SetCache(const TCacheInfo &Value) {
  // If a later setter throws, the values set before it stay stored.
  SetCacheServer(Value.PfadServer);
  SetCacheLokal(Value.PfadLokal);
  SetCacheDateiname(Value.Dateiname);
}

// ---------------------------------------------------------------------------------------------
// Checks

bool TBravikMapKartensatz::HasCustomLimits() const {
  return ZoomMin != 1 || ZoomMax != 18 || LatMin != -90.0 || LatMax != 90.0 || LonMin != -180.0 ||
         LonMax != 180.0;
}

// True only when the server address is one of the two placeholder forms.
bool TBravikMapKartensatz::MapSourceBravikSystemsAPI() const {
  static const QRegularExpression dienst = Rx("^\\{VIVIDA1\\d\\d\\d\\}\\/$");
  static const QRegularExpression osm = Rx("^\\{VIVIDA0000}\\/$");
  return Matches(dienst, sOSMServer) || Matches(osm, sOSMServer);
}

// Reversed ranges are swapped, so zoom min 18 and max 3 become 3..18 before CheckKonfig looks at
// them.
void TBravikMapKartensatz::NormalizeKonfig() {
  if (!sOSMServer.isEmpty() && !sOSMServer.endsWith(QLatin1Char('/')))
    sOSMServer += QLatin1Char('/');
  sCacheLokal = WithDelimiter(sCacheLokal);
  sCacheServer = WithDelimiter(sCacheServer);
  if (ZoomMin > ZoomMax)
    std::swap(ZoomMin, ZoomMax);
  if (LatMin > LatMax)
    std::swap(LatMin, LatMax);
  if (LonMin > LonMax)
    std::swap(LonMin, LonMax);
}

// Changes the object through NormalizeKonfig, then throws on the first rule broken. The server,
// local cache and server cache are each checked only while they are not offline.
void TBravikMapKartensatz::CheckKonfig() {
  NormalizeKonfig();
  auto fail = [](const char *text) { throw EOPXError(QString::fromUtf8(text)); };
  if (ID == -1)
    fail("Datenfehler ID unbekannt");
  // A name of blanks is no name (and would not survive the XML form).
  if (NAME.trimmed().isEmpty())
    fail("Sie müssen dem Datensatz einen Namen geben");
  if (!IsOfflineOSM() && !CheckOSMURL(sOSMServer))
    fail("Formatierung der Adresse des OSM-Servers fehlerhaft");
  if (!IsOfflineCacheLokal() && !CheckCachePath(sCacheLokal))
    fail("Formatierung des Pfades des lokalen Caches fehlerhaft");
  if (!IsOfflineCacheServer() && !CheckCachePath(sCacheServer))
    fail("Formatierung des Pfades des Server-Caches fehlerhaft");
  // A cache file name is needed as long as either cache is still in use.
  if (!(IsOfflineCacheLokal() && IsOfflineCacheServer()) && !CheckCacheFilename(sCacheDateiname))
    fail("Formatierung des Dateinamens des Caches fehlerhaft");
  // Configured zoom levels must lie in 1..25, while CountTiles also accepts 0.
  if (ZoomMin < 1 || ZoomMin > 25)
    fail("Definition ZoomMin fehlerhaft");
  if (ZoomMax < 1 || ZoomMax > 25)
    fail("Definition ZoomMax fehlerhaft");
  if (ZoomMax < ZoomMin)
    fail("Definition ZoomMin/ZoomMax fehlerhaft");
  if (!InRange(LatMin, -90.0, 90.0))
    fail("Definition LatMin fehlerhaft");
  if (!InRange(LatMax, -90.0, 90.0))
    fail("Definition LatMax fehlerhaft");
  if (LatMin > LatMax)
    fail("Definition LatMin/LatMax fehlerhaft");
  if (!InRange(LonMin, -180.0, 180.0))
    fail("Definition LonMin fehlerhaft");
  if (!InRange(LonMax, -180.0, 180.0))
    fail("Definition LonMax fehlerhaft");
  if (LonMin > LonMax)
    fail("Definition LonMin/LonMax fehlerhaft");
}

// ---------------------------------------------------------------------------------------------
// Folders

QString TBravikMapKartensatz::LocalFolder(const QString &path, const QString &base) {
  // For example, "\\srv\share\tiles" gives "/mnt/srv/share/tiles", "D:\maps\cache\" gives
  // "/mnt/d/maps/cache", and "cache\osm\" with the base "/opt/app" gives "/opt/app/cache/osm".
  // cleanPath drops the trailing slash, so the callers add it back.
  if (path.isEmpty())
    return QString();
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):(.*)$"));
  QString result;
  // The UNC test must come before the leading-"/" branch, because "//srv" also starts with "/".
  if (p.startsWith(QLatin1String("//"))) {
    result = QStringLiteral("/mnt/") + p.mid(2);
  } else if (const auto m = drive.match(p); m.hasMatch()) {
    result = QStringLiteral("/mnt/") + m.captured(1).toLower() + QLatin1Char('/') + m.captured(2);
  } else if (p.startsWith(QLatin1Char('/'))) {
    result = p;
  } else {
    result = QDir(base.isEmpty() ? QDir::currentPath() : base).filePath(p);
  }
  return QDir::cleanPath(result);
}

QString TBravikMapKartensatz::PublicOSMTemplate() {
  return QString::fromLatin1(DefaultOSMServer) + QString::fromLatin1(DefaultOSMServerDateiname);
}

QString TBravikMapKartensatz::FormatPattern(const QString &pattern, int zoom, int x, int y) {
  return BravikMapFileHandler::FormatTileTemplate(pattern, zoom, x, y);
}

// An empty local path gives an empty result rather than the base folder.
QString TBravikMapKartensatz::GetCachePathAbsLokal(const QString &base) const {
  if (sCacheLokal.isEmpty())
    return QString();
  return LocalFolder(sCacheLokal, base) + QLatin1Char('/');
}

QString TBravikMapKartensatz::GetCachePathAbsServer(const QString &base) const {
  if (IsOfflineCacheServer())
    return QString();
  return LocalFolder(sCacheServer, base) + QLatin1Char('/');
}

// Rewrites the stored paths in place as absolute local paths ending in "/". These still pass
// CheckCachePath, because "/mnt/d/x/" is tested as "\mnt\d\x\".
void TBravikMapKartensatz::ExpandFolder(const QString &base) {
  if (!sCacheLokal.isEmpty())
    sCacheLokal = LocalFolder(sCacheLokal, base) + QLatin1Char('/');
  if (!sCacheServer.isEmpty())
    sCacheServer = LocalFolder(sCacheServer, base) + QLatin1Char('/');
}

void TBravikMapKartensatz::CheckFolder(const QString &base) {
  CheckFolderCacheLokal(base);
  CheckFolderCacheServer(base);
}

void TBravikMapKartensatz::CheckFolderCacheLokal(const QString &base) {
  // Only ForceOfflineCacheLokal skips the test here, not the wider IsOfflineCacheLokal.
  if (ForceOfflineCacheLokal)
    return;
  if (sCacheLokal.isEmpty())
    throw EOPXError(QStringLiteral("Lokales Cache-Verzeichnis nicht definiert."));
  const QString folder = LocalFolder(sCacheLokal, base);
  if (!QFileInfo(folder).isDir()) {
    std::error_code ec;
    // This is reached only when the folder is missing. A failure without an error code is reported
    // as an unknown error.
    const bool made = std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (!made || !QFileInfo(folder).isDir()) {
      const QString reason = ec ? qt_error_string(ec.value()) : QStringLiteral("Unbekannter Fehler");
      throw EOPXError(QStringLiteral("Lokales Cache-Verzeichnis ") + Quoted(sCacheLokal) +
                      QStringLiteral(" kann nicht angelegt werden.\r\n") + reason +
                      QStringLiteral("\r\nBitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben."));
    }
  }
  // Write test: a file is created, closed and deleted again.
  QFile probe(QDir(folder).filePath(QStringLiteral("test.vivida")));
  // The comma operator closes the file and yields true, so the result is true only when open and
  // remove both succeed.
  const bool written = probe.open(QIODevice::WriteOnly) && (probe.close(), true) && probe.remove();
  if (!written)
    throw EOPXError(QStringLiteral("Lokales Cache-Verzeichnis ") + Quoted(sCacheLokal) +
                    QStringLiteral(" kann nicht geschrieben werden."));
}

void TBravikMapKartensatz::CheckFolderCacheServer(const QString &base) {
  if (IsOfflineCacheServer())
    return;
  // The server cache is only checked to exist; it is never created or write-tested.
  if (!QFileInfo(LocalFolder(sCacheServer, base)).isDir())
    throw EOPXError(QStringLiteral("Server-Cache-Verzeichnis ") + Quoted(sCacheServer) +
                    QStringLiteral(" kann nicht gefunden werden."));
}

// ---------------------------------------------------------------------------------------------
// Download list

qint64 TBravikMapKartensatz::CountTiles(const TMapPosition &PosMin, const TMapPosition &PosMax, int Zoom) {
  if (Zoom < 0 || Zoom > 25)
    throw EOPXError(QStringLiteral("Zoomstufe %1 liegt außerhalb von 0 bis 25").arg(Zoom));
  int x1, y1, x2, y2;
  LatLonToTile(PosMin.lat, PosMin.lon, Zoom, x1, y1);
  LatLonToTile(PosMax.lat, PosMax.lon, Zoom, x2, y2);
  // abs makes the corner order irrelevant. For example, x from 1 to 2 and y from 0 to 3 give 2*4 =
  // 8 tiles. qint64 is needed because at zoom 25 a full extent is about 2^50 tiles.
  return (qint64(std::abs(qint64(x2) - x1)) + 1) * (qint64(std::abs(qint64(y2) - y1)) + 1);
}

QList<TDateinamenMapTile> TBravikMapKartensatz::GenerateDownloadList(const TMapPosition &PosMin,
                                                                     const TMapPosition &PosMax,
                                                                     int Zoom) const {
  // The limit is checked before any list is allocated.
  const qint64 count = CountTiles(PosMin, PosMax, Zoom);
  if (count > MaxDownloadList)
    throw EOPXError(QStringLiteral("Der Bereich umfasst %1 Kacheln; höchstens %2 sind möglich")
                        .arg(count)
                        .arg(MaxDownloadList));
  int x1, y1, x2, y2;
  LatLonToTile(PosMin.lat, PosMin.lon, Zoom, x1, y1);
  LatLonToTile(PosMax.lat, PosMax.lon, Zoom, x2, y2);
  QList<TDateinamenMapTile> list;
  list.reserve(count);
  // x is the outer loop, so the list runs column by column.
  for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) {
      TDateinamenMapTile t;
      // Each name is filled only when its base is set. The local and server caches share one
      // file-name pattern.
      if (!sCacheLokal.isEmpty())
        t.DateiLokal = sCacheLokal + FormatPattern(sCacheDateiname, Zoom, x, y);
      if (!sCacheServer.isEmpty())
        t.DateiServer = sCacheServer + FormatPattern(sCacheDateiname, Zoom, x, y);
      if (!sOSMServer.isEmpty())
        t.DateiInternet = sOSMServer + FormatPattern(sOSMServerDateiname, Zoom, x, y);
      list.append(t);
    }
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// XML

void TBravikMapKartensatz::ParseXML(const QDomElement &nodeXML) {
  if (nodeXML.isNull() || nodeXML.tagName() != QLatin1String("map"))
    throw EOPXXMLDataError(QStringLiteral("Konfiguration XML-Knoten hat das falsche Format"));
  // Everything is reset first, so an element that is absent keeps its default. A missing id stays
  // -1 and is then refused by CheckKonfig.
  InitData(-1);
  if (nodeXML.hasAttribute(QStringLiteral("id")))
    ID = ToInt(nodeXML.attribute(QStringLiteral("id")));
  if (nodeXML.hasAttribute(QStringLiteral("aktiv")))
    Aktiv = nodeXML.attribute(QStringLiteral("aktiv")) == QLatin1String("1");

  const QDomElement name = nodeXML.firstChildElement(QStringLiteral("name"));
  if (name.isNull())
    throw EOPXXMLDataError(QStringLiteral("Der Kartensatz hat keinen Knoten \"name\"."));
  NAME = name.text();

  Lizenz.clear();
  if (const QDomElement e = nodeXML.firstChildElement(QStringLiteral("lizenz")); !e.isNull())
    Lizenz = e.text();
  LizenzURL.clear();
  if (const QDomElement e = nodeXML.firstChildElement(QStringLiteral("lizenzurl")); !e.isNull())
    LizenzURL = e.text();
  // Addresses, folders and patterns go through the validating setters, so a value a setter
  // refuses is refused here too (also for a source or cache that is switched offline).
  sOSMServer.clear();
  if (const QDomElement e = nodeXML.firstChildElement(QStringLiteral("osmserver")); !e.isNull()) {
    SetOSMServer(e.text());
    // The server file-name pattern is read only from the osmserver element.
    if (e.hasAttribute(QStringLiteral("dateiname")))
      SetOSMServerDateiname(e.attribute(QStringLiteral("dateiname")));
  }
  // Limits are stored as read; swapping and range checks happen in the final CheckKonfig.
  ReadMinMax(nodeXML, QStringLiteral("zoom"), [this](const QString &mn, const QString &mx) {
    ZoomMin = ToInt(mn);
    ZoomMax = ToInt(mx);
  });
  ReadMinMax(nodeXML, QStringLiteral("lat"), [this](const QString &mn, const QString &mx) {
    LatMin = ToDouble(mn);
    LatMax = ToDouble(mx);
  });
  ReadMinMax(nodeXML, QStringLiteral("lon"), [this](const QString &mn, const QString &mx) {
    LonMin = ToDouble(mn);
    LonMax = ToDouble(mx);
  });
  if (const QDomElement e = nodeXML.firstChildElement(QStringLiteral("offline")); !e.isNull())
    ForceOfflineOSM = e.text() == QLatin1String("1");
  if (const QDomElement cache = nodeXML.firstChildElement(QStringLiteral("cache")); !cache.isNull()) {
    if (const QDomElement e = cache.firstChildElement(QStringLiteral("lokal")); !e.isNull())
      SetCacheLokal(e.text());
    if (const QDomElement e = cache.firstChildElement(QStringLiteral("lokal_offline")); !e.isNull())
      ForceOfflineCacheLokal = e.text().trimmed() == QLatin1String("1");
    if (const QDomElement e = cache.firstChildElement(QStringLiteral("server")); !e.isNull())
      SetCacheServer(e.text());
    if (const QDomElement e = cache.firstChildElement(QStringLiteral("server_offline")); !e.isNull())
      ForceOfflineCacheServer = e.text().trimmed() == QLatin1String("1");
    // After the folders, so that the first bad value is reported in the order of CheckKonfig.
    if (const QDomElement e = cache.firstChildElement(QStringLiteral("dateiname")); !e.isNull())
      SetCacheDateiname(e.text());
  }
  // A throw here, or from any setter above, leaves the object partly filled.
  CheckKonfig();
}

void TBravikMapKartensatz::GenerateXML(QDomElement &ParentNode) {
  if (ParentNode.isNull() || ParentNode.tagName() != QLatin1String("map"))
    throw EOPXXMLDataError(QStringLiteral("Konfiguration XML-Knoten hat das falsche Format"));
  // An invalid map set is never written, and it is normalized as a side effect.
  CheckKonfig();
  auto bit = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
  if (ID != -1)
    ParentNode.setAttribute(QStringLiteral("id"), QString::number(ID));
  ParentNode.setAttribute(QStringLiteral("aktiv"), bit(Aktiv));
  AddText(ParentNode, QStringLiteral("name"), NAME);
  AddText(ParentNode, QStringLiteral("lizenz"), Lizenz);
  if (!LizenzURL.isEmpty())
    AddText(ParentNode, QStringLiteral("lizenzurl"), LizenzURL);
  QDomElement server = AddText(ParentNode, QStringLiteral("osmserver"), sOSMServer);
  // Default patterns are left out, because InitData brings them back when the text is parsed.
  if (sOSMServerDateiname != QLatin1String(DefaultOSMServerDateiname))
    server.setAttribute(QStringLiteral("dateiname"), sOSMServerDateiname);
  // All three ranges are written as soon as any one of them differs from the defaults.
  if (HasCustomLimits()) {
    AddMinMax(ParentNode, QStringLiteral("zoom"), QString::number(ZoomMin), QString::number(ZoomMax));
    AddMinMax(ParentNode, QStringLiteral("lat"), FromDouble(LatMin), FromDouble(LatMax));
    AddMinMax(ParentNode, QStringLiteral("lon"), FromDouble(LonMin), FromDouble(LonMax));
  }
  AddText(ParentNode, QStringLiteral("offline"), bit(ForceOfflineOSM));
  QDomElement cache = AddText(ParentNode, QStringLiteral("cache"), QString());
  if (sCacheDateiname != QLatin1String(DefaultCacheDateiname))
    AddText(cache, QStringLiteral("dateiname"), sCacheDateiname);
  AddText(cache, QStringLiteral("lokal"), sCacheLokal);
  AddText(cache, QStringLiteral("lokal_offline"), bit(IsOfflineCacheLokal()));
  AddText(cache, QStringLiteral("server"), sCacheServer);
  AddText(cache, QStringLiteral("server_offline"), bit(IsOfflineCacheServer()));
}

// Accepts either a map root or a map element directly under another root. Any other root reaches
// ParseXML and fails there with its format error.
void TBravikMapKartensatz::ParseXMLText(const QString &xml) {
  QDomDocument doc;
  QString error;
  int line = 0, column = 0;
  if (!doc.setContent(xml, &error, &line, &column))
    throw EOPXXMLDataError(
        QStringLiteral("XML-Datenfehler: %1 (Zeile %2, Spalte %3)").arg(error).arg(line).arg(column));
  QDomElement root = doc.documentElement();
  if (root.tagName() != QLatin1String("map")) {
    const QDomElement inner = root.firstChildElement(QStringLiteral("map"));
    if (!inner.isNull())
      root = inner;
  }
  ParseXML(root);
}

QString TBravikMapKartensatz::GenerateXMLText() {
  QDomDocument doc;
  QDomElement root = doc.createElement(QStringLiteral("map"));
  doc.appendChild(root);
  GenerateXML(root);
  return doc.toString(1);
}

// ---------------------------------------------------------------------------------------------
// Built-in map sets

namespace {
// One built-in map set: its lookup key, its cache subfolder, and its full XML text in the form
// ParseXMLText reads.
struct TBuiltin {
  const char *key;
  const char *subfolder;
  const char *xml;
};
// The public endpoints are part of the map sets; the licensed services stand here only as their
// placeholders, whose addresses and keys are settings of the display.
const TBuiltin kBuiltins[] = {
    {"OSM", "osm",
     R"(<map id="0" aktiv="1"><name>OpenStreetMap</name><lizenz>OpenStreetMap contributors</lizenz>)"
     R"(<osmserver>{VIVIDA0000}/</osmserver><offline>0</offline><cache><lokal>cache\osm\</lokal>)"
     R"(<lokal_offline>0</lokal_offline><server></server><server_offline>1</server_offline></cache></map>)"},
    {"OpenTopo", "topomap",
     R"(<map id="1001" aktiv="1"><name>OpenTopoMap</name><lizenz>OpenTopoMap</lizenz>)"
     R"(<osmserver>https://tile.opentopomap.org/</osmserver><offline>0</offline><cache>)"
     R"(<lokal>cache\topomap\</lokal><lokal_offline>0</lokal_offline><server></server>)"
     R"(<server_offline>1</server_offline></cache></map>)"},
    {"TopPlus", "topmap",
     R"(<map id="1001" aktiv="1"><name>TopPlus Open</name>)"
     R"(<lizenz>Bundesamt f. Kartografie u. Geodaesie, Kartenquellen</lizenz>)"
     R"(<osmserver dateiname="%d/%2:d/%1:d.png">https://sgx.geodatenzentrum.de/wmts_topplus_open/tile/1.0.0/web/default/WEBMERCATOR/</osmserver>)"
     R"(<offline>0</offline><cache><lokal>cache\topmap\</lokal><lokal_offline>0</lokal_offline>)"
     R"(<server></server><server_offline>1</server_offline></cache></map>)"},
    {"Sat", "sat",
     R"(<map id="1002" aktiv="1"><name>Satellitenbilder</name><lizenz>HERE</lizenz>)"
     R"(<osmserver>{VIVIDA1002}/</osmserver><offline>0</offline><cache><lokal>cache\sat\</lokal>)"
     R"(<lokal_offline>0</lokal_offline><server></server><server_offline>1</server_offline></cache></map>)"},
};
// Exact, case-sensitive linear search; an unknown key gives nullptr.
const TBuiltin *FindBuiltin(const QString &key) {
  for (const TBuiltin &b : kBuiltins)
    if (key == QLatin1String(b.key))
      return &b;
  return nullptr;
}
} // namespace

// The keys come in the order of kBuiltins.
QStringList BuiltinKartensatzKeys() {
  QStringList keys;
  for (const TBuiltin &b : kBuiltins)
    keys << QString::fromLatin1(b.key);
  return keys;
}

// An unknown key gives an empty string, and ParseXMLText then throws on it.
QString BuiltinKartensatzXML(const QString &key) {
  const TBuiltin *b = FindBuiltin(key);
  return b ? QString::fromUtf8(b->xml) : QString();
}

QString BuiltinKartensatzSubfolder(const QString &key) {
  const TBuiltin *b = FindBuiltin(key);
  return b ? QString::fromLatin1(b->subfolder) : QString();
}
