/*
 * Turns a map-set key from the settings into a tile source and installs it on the map.
 * KartensatzWaehlen parses the built-in XML for the key and builds the tile address template. It
 * falls back to the public OpenStreetMap set when the key is unknown or the set's service is not
 * configured, then fills in cache folders, zoom and bounds. changeMap runs it, passes on its
 * notes, creates the cache folder, switches the map under its lock and starts cache maintenance.
 * Problems reach the caller through the `hinweis` callback.
 */
#include "mdlkartensatz.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include "BravikSys.Exceptions.h"
#include "KarteVorladen.h"
#include "MonitorSettings.h"
#include "mdlstationlayers.h"
#include "opxmapcomponent.h"

namespace {

// A value put into a tile template: percent-encoded so it cannot change the address, and "%"
// doubled so the template filler leaves it alone.
QString TemplateValue(const QString &value) {
  // Example: "a b%" encodes to "a%20b%25" and then becomes "a%%20b%%25".
  return QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(QLatin1Char('%'), QLatin1String("%%"));
}

// A service address: https only (the request carries credentials), no blanks, no query.
bool IsServiceAddress(const QString &address) {
  // Requires the https scheme in any case, and a host without blanks, slash, query, fragment, user
  // part or percent sign; the optional path may hold no blanks, query, fragment or percent sign.
  static const QRegularExpression rx(QStringLiteral("^https://[^\\s/?#@%]+(/[^\\s?#%]*)?$"),
                                     QRegularExpression::CaseInsensitiveOption);
  return rx.match(address).hasMatch();
}

// Adds a slash only when one is missing; a value that already ends in a slash is returned
// unchanged.
QString WithSlash(const QString &s) { return s.endsWith(QLatin1Char('/')) ? s : s + QLatin1Char('/'); }

QString OSMServiceTemplate(TMonitorSettings &ini, QString &why) {
  const QString address = ini.String(TSetting::KarteOSMDienstAdresse).trimmed();
  const QString token = ini.String(TSetting::KarteOSMDienstSchluessel).trimmed();
  if (address.isEmpty() || token.isEmpty()) {
    why = QStringLiteral("[Karte] OSMDienstAdresse und OSMDienstSchluessel sind nicht eingerichtet");
    return QString();
  }
  // The key goes into the address unencoded, which the 32-hex-digit rule allows: such a key cannot
  // contain a slash or a percent sign.
  static const QRegularExpression hex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
  if (!IsServiceAddress(address) || !hex32.match(token).hasMatch()) {
    why = QStringLiteral("[Karte] OSMDienstAdresse muss eine https-Adresse und OSMDienstSchluessel ein Schlüssel "
                         "aus 32 Hexadezimalziffern sein");
    return QString();
  }
  // The three %d places are left for the tile template filler.
  return WithSlash(address) + token + QStringLiteral("/%d/%d/%d.png");
}

QString ImageryTemplate(TMonitorSettings &ini, const QString &layer, QString &why) {
  const QString address = ini.String(TSetting::KarteSatDienstAdresse).trimmed();
  const QString appId = ini.String(TSetting::KarteSatDienstAppId).trimmed();
  const QString appCode = ini.String(TSetting::KarteSatDienstAppCode).trimmed();
  if (address.isEmpty() || appId.isEmpty() || appCode.isEmpty()) {
    why = QStringLiteral("[Karte] SatDienstAdresse, SatDienstAppId und SatDienstAppCode sind nicht eingerichtet");
    return QString();
  }
  if (!IsServiceAddress(address)) {
    why = QStringLiteral("[Karte] SatDienstAdresse muss eine https-Adresse sein");
    return QString();
  }
  // Strips every trailing slash, unlike WithSlash, because the fixed path appended below begins
  // with one.
  QString base = address;
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  // Only the app id and app code pass through TemplateValue; the layer comes from the caller's
  // fixed strings.
  return base + QStringLiteral("/maptile/2.1/maptile/newest/") + layer +
         QStringLiteral("/%d/%d/%d/256/png8?app_id=") + TemplateValue(appId) + QStringLiteral("&app_code=") +
         TemplateValue(appCode);
}

} // namespace

QString KartensatzTileTemplate(const TBravikMapKartensatz &k, TMonitorSettings &ini, QString &why) {
  const QString server = k.OSMServer();
  // The server is compared without regard to case. Any other server in a set flagged
  // MapSourceBravikSystemsAPI is refused with a reason, and every other set keeps its own server
  // and file name.
  if (server.compare(QLatin1String("{VIVIDA0000}/"), Qt::CaseInsensitive) == 0)
    return OSMServiceTemplate(ini, why);
  if (server.compare(QLatin1String("{VIVIDA1002}/"), Qt::CaseInsensitive) == 0)
    return ImageryTemplate(ini, QStringLiteral("satellite.day"), why);
  if (server.compare(QLatin1String("{VIVIDA1003}/"), Qt::CaseInsensitive) == 0)
    return ImageryTemplate(ini, QStringLiteral("hybrid.day"), why);
  if (k.MapSourceBravikSystemsAPI()) {
    why = QStringLiteral("der Dienst %1 ist unbekannt").arg(server);
    return QString();
  }
  return server + k.OSMServerDateiname();
}

TKartensatzAuswahl KartensatzWaehlen(const QString &quelle, TMonitorSettings &ini, const QString &installDir,
                                     TKarteHinweise &notes, QString &name) {
  TKartensatzAuswahl a;
  a.Key = quelle;
  // An unknown key is reported as an error and replaced by OSM before anything is parsed.
  if (BuiltinKartensatzXML(a.Key).isEmpty()) {
    notes.append({logFehler, QStringLiteral("XML-Datenfehler: Unbekannter Kartensatz: ") + quelle});
    a.Key = QStringLiteral("OSM");
  }
  // Cleared first so that, if parsing throws, changeMap's error message names no set.
  name.clear();
  a.Kartensatz.ParseXMLText(BuiltinKartensatzXML(a.Key));
  name = a.Kartensatz.NAME;

  QString why;
  QString tiles = KartensatzTileTemplate(a.Kartensatz, ini, why);
  if (tiles.isEmpty()) {
    const bool wasOSM = a.Key == QLatin1String("OSM");
    // The note names the set that was asked for, and it is only a hint when that set was already
    // OSM. Any other set is replaced by OSM, so that name, cache folder and limits match the
    // public tiles.
    notes.append({wasOSM ? logHinweis : logWarnung,
                  QStringLiteral("Kartensatz \"%1\": %2; die Karte zeigt die öffentlichen OpenStreetMap-Kacheln.")
                      .arg(a.Kartensatz.NAME, why)});
    if (!wasOSM) {
      a.Key = QStringLiteral("OSM");
      a.Kartensatz.ParseXMLText(BuiltinKartensatzXML(a.Key));
      name = a.Kartensatz.NAME;
    }
    tiles = TBravikMapKartensatz::PublicOSMTemplate();
  }

  const QString base = QDir(installDir).absolutePath();
  a.CacheOrdner = QDir(base).filePath(QStringLiteral("cache/") + BuiltinKartensatzSubfolder(a.Key));
  const TBravikMapKartensatz &k = a.Kartensatz;
  TBravikMapSource &s = a.Source;
  s.Name = k.NAME;
  // Relative cache folders belong to the installation, wherever the program was started from.
  s.CachePathLokal = k.IsOfflineCacheLokal() ? WithSlash(QDir::tempPath()) + QStringLiteral("vivida_cache/")
                                             : k.GetCachePathAbsLokal(base);
  s.CachePathServer = k.IsOfflineCacheServer() ? QString() : k.GetCachePathAbsServer(base);
  s.OSMServer = tiles;
  s.FormatDateiname = k.CacheDateiname();
  s.Copyright = k.Lizenz;
  s.CopyrightURL = k.LizenzURL;
  s.ZoomMin = quint8(k.ZoomMin);
  s.ZoomMax = quint8(k.ZoomMax);
  s.LatMin = k.LatMin;
  s.LatMax = k.LatMax;
  s.LonMin = k.LonMin;
  s.LonMax = k.LonMax;
  s.Offline = k.IsOfflineOSM();
  return a;
}

TKartenwechsel changeMap(const QString &quelle, TBravikMap &map, TMonitorSettings &ini, const QString &installDir,
                         const std::function<void(TLogLevel, const QString &)> &hinweis) {
  TKartenwechsel result;
  TKarteHinweise notes;
  QString name;
  TKartensatzAuswahl auswahl;
  auto mapSetError = [&](const QString &message) {
    hinweis(logFehler, QStringLiteral("Der Kartensatz \"") + name +
                           QStringLiteral("\" ist aktuell fehlerhaft konfiguriert: \r\n\"") + message +
                           QStringLiteral("\"\r\nDer Start von VIVida wird fortgesetzt."));
  };
  try {
    auswahl = KartensatzWaehlen(quelle, ini, installDir, notes, name);
  } catch (const std::exception &e) {
    for (const auto &n : notes)
      hinweis(n.first, n.second);
    mapSetError(ErrorMessage(e));
    return result;
  }
  for (const auto &n : notes)
    hinweis(n.first, n.second);

  // mkpath also returns true for a folder that already exists; any exception counts as failure.
  bool made = false;
  try {
    made = QDir().mkpath(auswahl.CacheOrdner);
  } catch (...) {
  }
  if (!made) {
    // Never a message box: nobody clicks it on a wall display. The log and the status line say
    // it, and the display starts without the map set.
    result.Status = QStringLiteral("Speicherpfad des Kartencaches (") + auswahl.CacheOrdner +
                    QStringLiteral(") kann nicht erstellt werden. Bitte starten sie das Programm mit Adminrechten.");
    hinweis(logFehler, result.Status);
    return result;
  }

  // Key stays empty on every early return, so only a result with a Key means the map took the new
  // source.
  result.Attribution = QStringLiteral("© ") + auswahl.Kartensatz.Lizenz;
  try {
    // The lock is released when the block ends, including when SetMapSource or ForceReDraw throws.
    TMapLockGuard lock(&map);
    map.SetMapSource(auswahl.Source);
    map.ForceReDraw();
  } catch (const std::exception &e) {
    mapSetError(ErrorMessage(e));
    return result;
  }
  result.Key = auswahl.Key;
  // Cache maintenance starts only after the switch succeeded, and reports through the same
  // callback.
  KartenCachePflegeStarten(&map, auswahl.Source, ini, hinweis);
  return result;
}
