/*
 * Validates and resets the settings of layers fed from an outside source, and turns a WMS layer's
 * JSON parameter members plus its source address into a GetMap request template. ParseKonfig
 * builds that template once, with placeholders. FillRequest then replaces the placeholders for
 * each map window, asking BBoxLatitudeFirst on the same template which axis order the bounding box
 * needs. Parameter lookups and placeholder replacement ignore letter case, so upper-case names in
 * a template behave like lower-case ones.
 */
#include "BravikMap.CustomLayer.Konfig.h"

#include "BravikSys.Exceptions.h"

#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>

void TLayerKonfigExterneQuellen::CheckData() const {
  if (Bezeichnung.isEmpty())
    throw EOPXError(QStringLiteral("Bezeichnung undefiniert"));
  if (Quelle.isEmpty())
    throw EOPXError(QStringLiteral("Quelldatei undefiniert"));
}

void TLayerKonfigExterneQuellen::ResetKonfig() {
  ID = -1;
  Bezeichnung.clear();
  Quelle.clear();
  QuelleDateiname = QStringLiteral("%d/%d/%d.png");
  LadeIntervall = -1;
  Opacity = 255;
  Lizenz.clear();
  LizenzURL.clear();
  CacheServer.clear();
  CacheLokal.clear();
  CacheDateiname = QStringLiteral("%d\\%d\\%d.png");
  ForceOfflineQuelle = false;
  ForceOfflineCacheLokal = false;
  ForceOfflineCacheServer = false;
}

void TLayerKonfigFromWMS::ResetKonfig() {
  TLayerKonfigExterneQuellen::ResetKonfig();
  sURLWMS.clear();
}

namespace {

using Json = nlohmann::ordered_json;

// WMS parameter names are case-insensitive: "VERSION" counts as "version".
Json::iterator FindMember(Json &obj, const char *name) {
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (QString::fromStdString(it.key()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
      return it;
  return obj.end();
}

QString PlainText(const Json &v) {
  if (v.is_string())
    return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump()); // true/false, numbers as written, anything else as JSON
}

} // namespace

void TLayerKonfigFromWMS::ParseKonfig(const QString &KonfigStr) {
  // The configuration is the members of an object without its braces, so "layers":"radar" is
  // parsed as {"layers":"radar"}. Parsing without exceptions gives a discarded value on bad
  // syntax, which is raised as the German error.
  const std::string text = "{" + KonfigStr.toStdString() + "}";
  Json obj = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (obj.is_discarded() || !obj.is_object())
    throw EOPXError(QStringLiteral("Syntaxfehler Konfiguration WMS-Layer"));

  // A default is added only when no member of that name exists in any letter case, so a user's
  // "VERSION":"1.3.0" keeps the default version out. ordered_json keeps the user's members first,
  // with the defaults after them in the order added.
  const auto addDefault = [&](const char *name, const Json &value) {
    if (FindMember(obj, name) == obj.end())
      obj[name] = value;
  };
  addDefault("service", "WMS");
  addDefault("version", "1.1.0");
  addDefault("request", "GetMap");
  addDefault("format", "image/png");
  addDefault("transparent", true);
  addDefault("styles", "&");
  // The version member exists here, from the user or from the default above. A version starting
  // with 1.3 gets crs=EPSG:4326 and one starting with 1.1 gets srs=EPSG:4326, in each case unless
  // that member is already set. Any other version gets neither.
  const QString version = PlainText(*FindMember(obj, "version"));
  if (!version.startsWith(QLatin1String("1.1")) && version.startsWith(QLatin1String("1.3")))
    addDefault("crs", "EPSG:4326");
  else if (version.startsWith(QLatin1String("1.1")))
    addDefault("srs", "EPSG:4326");

  QString url = Quelle;
  if (!url.contains(QLatin1String("{bbox"))) {
    if (!url.endsWith(QLatin1Char('?')))
      url += QLatin1Char('?');
    QStringList parts;
    for (auto it = obj.begin(); it != obj.end(); ++it)
      parts << QString::fromStdString(it.key()) + QLatin1Char('=') + PlainText(it.value());
    url += parts.join(QLatin1Char('&'));
  }
  if (!url.contains(QLatin1String("{bbox}")) && !url.contains(QLatin1String("{bbox:3857}")))
    url += QLatin1String("&{bbox}");
  if (!url.contains(QLatin1String("{width}")) && !url.contains(QLatin1String("{iwidth}")))
    url += QLatin1String("&{width}");
  if (!url.contains(QLatin1String("{height}")) && !url.contains(QLatin1String("{iheight}")))
    url += QLatin1String("&{height}");
  sURLWMS = url;
}

namespace BravikMapWMS {

bool BBoxLatitudeFirst(const QString &URLTemplate) {
  static const QRegularExpression version(
      QStringLiteral("[?&]version=([^&]*)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression crs(QStringLiteral("[?&]crs=([^&]*)"),
                                      QRegularExpression::CaseInsensitiveOption);
  // True only when both query parameters are present: a version starting with 1.3, and a crs equal
  // to EPSG:4326, ignoring case and surrounding blanks. So version=1.1.1&crs=EPSG:4326 gives
  // false.
  const auto v = version.match(URLTemplate);
  if (!v.hasMatch() || !v.captured(1).startsWith(QLatin1String("1.3")))
    return false;
  const auto c = crs.match(URLTemplate);
  return c.hasMatch() &&
         c.captured(1).trimmed().compare(QLatin1String("EPSG:4326"), Qt::CaseInsensitive) == 0;
}

namespace {
void ReplaceFirst(QString &text, QLatin1String placeholder, const QString &value) {
  const qsizetype i = text.indexOf(placeholder, 0, Qt::CaseInsensitive);
  if (i >= 0)
    text.replace(i, placeholder.size(), value);
}
QString Fixed8(double v) { return QString::number(v, 'f', 8); }
} // namespace

QString FillRequest(const QString &URLTemplate, TMapPositionBox Extent, int Width, int Height) {
  QString url = URLTemplate;
  Extent.Normalize();
  QString bbox = Extent.toString(true);
  if (BBoxLatitudeFirst(url))
    bbox = QStringList{Fixed8(Extent.mapPos1.lat), Fixed8(Extent.mapPos1.lon),
                       Fixed8(Extent.mapPos2.lat), Fixed8(Extent.mapPos2.lon)}
               .join(QLatin1Char(','));
  // "{bbox}" becomes a whole "bbox=..." parameter. "{bbox:3857}" is a different text and is not
  // matched here.
  ReplaceFirst(url, QLatin1String("{bbox}"), QStringLiteral("bbox=") + bbox);
  ReplaceFirst(url, QLatin1String("{width}"), QStringLiteral("width=%1").arg(Width));
  ReplaceFirst(url, QLatin1String("{height}"), QStringLiteral("height=%1").arg(Height));
  // In the Web-Mercator form the placeholder becomes the bare coordinate list, without "bbox=", so
  // the template has to carry the parameter name itself. {iwidth} and {iheight} are filled only in
  // this branch, as plain numbers.
  if (url.contains(QLatin1String("{bbox:3857}"), Qt::CaseInsensitive)) {
    TMapPositionBox merc;
    merc.mapPos1 = LatLonToWebMercator(Extent.mapPos1.lat, Extent.mapPos1.lon);
    merc.mapPos2 = LatLonToWebMercator(Extent.mapPos2.lat, Extent.mapPos2.lon);
    ReplaceFirst(url, QLatin1String("{bbox:3857}"), merc.toString(true));
    ReplaceFirst(url, QLatin1String("{iwidth}"), QString::number(Width));
    ReplaceFirst(url, QLatin1String("{iheight}"), QString::number(Height));
  }
  return url;
}

} // namespace BravikMapWMS
