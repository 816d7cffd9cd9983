/*
 * Fills a map set's local tile cache for the [Vorladen] rectangle and zoom range, and starts the
 * display's cache trimming with that area protected. KarteVorladenStarten reads the settings and
 * calls KarteVorladen. KarteVorladen rejects bad input before any request, then runs a local event
 * loop whose timer walks TKachelFolge and hands uncached tiles to the file handler. The handler's
 * OnFinished is replaced for the run to count results and end the loop.
 */
#include "KarteVorladen.h"

#include <exception>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRect>
#include <QStorageInfo>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "BravikMap.CacheTrim.h"
#include "BravikMap.FileHandler.h"
#include "BravikMap.KartensatzKonfig.h"
#include "BravikSys.Exceptions.h"
#include "HttpClient.h"
#include "MonitorSettings.h"
#include "mdlkartensatz.h"
#include "WachtafelApp.h"

using namespace BravikMapFileHandler;

namespace {

// Walks the tiles of the area zoom by zoom, columns outer, rows inner.
class TKachelFolge {
public:
  // Starts one below ZoomMin so NextZoom lands on it; with ZoomMin above ZoomMax the walk is at
  // its end at once.
  explicit TKachelFolge(const TVorladenBereich &b) : oBereich(b), iZoom(b.ZoomMin - 1) { NextZoom(); }
  bool AtEnd() const { return iZoom > oBereich.ZoomMax; }
  int Zoom() const { return iZoom; }
  int X() const { return iX; }
  int Y() const { return iY; }
  // Y advances first, then X with Y reset, then the zoom: columns 3..4 and rows 7..8 give (3,7),
  // (3,8), (4,7), (4,8).
  void Next() {
    if (++iY <= iY2)
      return;
    iY = iY1;
    if (++iX <= iX2)
      return;
    NextZoom();
  }

private:
  void NextZoom() {
    if (++iZoom > oBereich.ZoomMax)
      return;
    int xa, ya, xb, yb;
    LatLonToTile(oBereich.SuedWest.lat, oBereich.SuedWest.lon, iZoom, xa, ya);
    LatLonToTile(oBereich.NordOst.lat, oBereich.NordOst.lon, iZoom, xb, yb);
    iX1 = std::min(xa, xb);
    iX2 = std::max(xa, xb);
    iY1 = std::min(ya, yb);
    iY2 = std::max(ya, yb);
    iX = iX1;
    iY = iY1;
  }
  TVorladenBereich oBereich;
  int iZoom;
  int iX = 0, iY = 0, iX1 = 0, iX2 = 0, iY1 = 0, iY2 = 0;
};

// Accepts "50.23" in the C locale or "50,23" in the German one; ok reflects the last attempt.
double ParseDegrees(const QString &text, bool &ok) {
  const QString t = text.trimmed();
  double v = QLocale::c().toDouble(t, &ok);
  if (!ok)
    v = QLocale(QLocale::German).toDouble(t, &ok);
  return v;
}

// The [Vorladen] area and zoom range; false when the four limits are not all degrees.
bool BereichLesen(TMonitorSettings &ini, TVorladenBereich &b) {
  bool ok[4];
  const double nord = ParseDegrees(ini.String(TSetting::VorladenNord), ok[0]);
  const double sued = ParseDegrees(ini.String(TSetting::VorladenSued), ok[1]);
  const double west = ParseDegrees(ini.String(TSetting::VorladenWest), ok[2]);
  const double ost = ParseDegrees(ini.String(TSetting::VorladenOst), ok[3]);
  if (!(ok[0] && ok[1] && ok[2] && ok[3]))
    return false;
  // Sorting lets Nord and Sued, or West and Ost, be given swapped; the zoom range is copied
  // unchecked.
  b.SuedWest = TMapPosition(std::min(nord, sued), std::min(west, ost));
  b.NordOst = TMapPosition(std::max(nord, sued), std::max(west, ost));
  b.ZoomMin = ini.Integer(TSetting::VorladenZoomMin);
  b.ZoomMax = ini.Integer(TSetting::VorladenZoomMax);
  return true;
}

} // namespace

bool IstOSMFoundationServer(const QString &urlTemplate) {
  // Fills the template with zoom 0 and tile 0/0 only to get a concrete address whose host is
  // compared.
  const QString host = QUrl(FormatTileTemplate(urlTemplate, 0, 0, 0)).host().toLower();
  static const QString osmf = QStringLiteral("tile.openstreetmap.org");
  // The dot keeps look-alikes out: a.tile.openstreetmap.org matches, xtile.openstreetmap.org does
  // not.
  return host == osmf || host.endsWith(QLatin1Char('.') + osmf);
}

void PruefeVorladenErlaubt(const TBravikMapSource &source) {
  if (IstOSMFoundationServer(source.OSMServer))
    throw EOPXError(QStringLiteral("Der Kartensatz \"%1\" lädt seine Kacheln von den Servern der OpenStreetMap "
                                   "Foundation (tile.openstreetmap.org). Deren Nutzungsbedingungen verbieten das "
                                   "Vorladen ganzer Gebiete; bitte einen anderen Kartensatz ([Karte] Quelle) oder "
                                   "einen eigenen bzw. lizenzierten Kachelserver ([Karte] OSMDienstAdresse und "
                                   "OSMDienstSchluessel) einrichten.")
                        .arg(source.Name));
}

TVorladenErgebnis KarteVorladen(const TBravikMapSource &source, const TVorladenBereich &bereich,
                                const TVorladenOptionen &optionen, TBravikMap_FileHandler &handler) {
  // These checks, the tile count included, all raise before the first request, so a refused run
  // downloads nothing.
  PruefeVorladenErlaubt(source);
  if (source.CachePathLokal.isEmpty())
    throw EOPXError(QStringLiteral("Der Kartensatz \"%1\" hat keinen lokalen Cache.").arg(source.Name));
  const auto inRange = [](double v, double lim) { return v >= -lim && v <= lim; };
  if (!inRange(bereich.SuedWest.lat, 90) || !inRange(bereich.NordOst.lat, 90) || !inRange(bereich.SuedWest.lon, 180) ||
      !inRange(bereich.NordOst.lon, 180))
    throw EOPXError(QStringLiteral("Der Bereich [Vorladen] Nord, Sued, West, Ost ist ungültig (Breite -90 bis 90, "
                                   "Länge -180 bis 180 Grad)."));
  // E.g. 12..17 passes for a map set with zoom 0..19; 10..20 fails because 20 exceeds 19.
  if (bereich.ZoomMin > bereich.ZoomMax || bereich.ZoomMin < source.ZoomMin || bereich.ZoomMax > source.ZoomMax)
    throw EOPXError(QStringLiteral("Die Zoomstufen %1 bis %2 ([Vorladen] ZoomMin, ZoomMax) liegen nicht im Bereich "
                                   "des Kartensatzes (%3 bis %4).")
                        .arg(bereich.ZoomMin)
                        .arg(bereich.ZoomMax)
                        .arg(source.ZoomMin)
                        .arg(source.ZoomMax));

  TVorladenErgebnis r;
  // Counts all zooms together, so the cap applies to the whole run rather than per zoom.
  for (int z = bereich.ZoomMin; z <= bereich.ZoomMax; ++z)
    r.Gesamt += TBravikMapKartensatz::CountTiles(bereich.SuedWest, bereich.NordOst, z);
  if (r.Gesamt > optionen.MaxKacheln)
    throw EOPXError(QStringLiteral("Der Bereich umfasst %1 Kacheln (Zoom %2 bis %3); erlaubt sind höchstens %4 "
                                   "([Vorladen] MaxKacheln). Bitte den Bereich oder die Zoomstufen verkleinern.")
                        .arg(r.Gesamt)
                        .arg(bereich.ZoomMin)
                        .arg(bereich.ZoomMax)
                        .arg(optionen.MaxKacheln));
  // An injected FreierPlatz wins; otherwise FreierPlatzAufLaufwerk is asked before each tile.
  const auto freierPlatz = optionen.FreierPlatz ? optionen.FreierPlatz : FreierPlatzAufLaufwerk;
  bool angehalten = false; // the disk floor was reached: no more tiles are started

  QElapsedTimer clock;
  clock.start();
  TKachelFolge folge(bereich);
  qint64 starts = 0, fertig = 0;
  QEventLoop loop;
  QTimer takt;
  // Rate 2 gives a tick every 500 ms; Rate 0 or below counts as 1 (1000 ms), and a rate above 1000
  // floors at 1 ms.
  takt.setInterval(std::max(1, 1000 / std::max(1, optionen.Rate)));

  auto melde = [&] {
    // After the walk Zoom() is one past ZoomMax, so ZoomMax is shown; the done count adds all
    // three outcomes.
    if (optionen.Fortschritt)
      optionen.Fortschritt(QStringLiteral("Zoom %1: %2 von %3 Kacheln (%4 geladen, %5 schon vorhanden, %6 fehlgeschlagen)")
                               .arg(folge.AtEnd() ? bereich.ZoomMax : folge.Zoom())
                               .arg(r.Geladen + r.Vorhanden + r.Fehler)
                               .arg(r.Gesamt)
                               .arg(r.Geladen)
                               .arg(r.Vorhanden)
                               .arg(r.Fehler));
  };
  auto fertigPruefen = [&] {
    // No more starts after the disk floor, the end of the walk or used-up MaxStarts; the loop ends
    // only once every started tile has also finished.
    const bool keineMehr =
        angehalten || folge.AtEnd() || (optionen.MaxStarts >= 0 && starts >= optionen.MaxStarts);
    if (keineMehr && fertig == starts) {
      // Set only when tiles remain unstarted, that is after the disk floor or MaxStarts.
      r.Abgebrochen = !folge.AtEnd();
      takt.stop();
      loop.quit();
    }
  };

  // Swapped for this run because the replacement captures locals by reference; it is restored
  // right after the loop, before any rethrow.
  const auto oldFinished = handler.OnFinished;
  handler.OnFinished = [&](TBravikMap_FileHandler *, const TFileInfo &fi, const TTileInfo &) {
    ++fertig;
    // Success means the tile file exists at its local path after the handler finishes.
    if (QFileInfo(LocalPath(fi.FileLocal)).isFile())
      ++r.Geladen;
    else
      ++r.Fehler;
    melde();
    fertigPruefen();
  };

  // One tile per tick; tiles already cached are skipped at once (no request, no wait).
  auto tick = [&] {
    while (!angehalten && !folge.AtEnd() && !(optionen.MaxStarts >= 0 && starts >= optionen.MaxStarts)) {
      // With SessionsMax downloads active or queued this tick starts nothing; a later tick tries
      // again.
      if (handler.SessionsAktiv() + handler.SessionsQueue() >= handler.SessionsMax)
        return;
      // An unknown free space (-1) stops nothing.
      if (const qint64 frei = freierPlatz(source.CachePathLokal); frei >= 0 && frei < optionen.MinFreiBytes) {
        angehalten = true;
        r.Grund = QStringLiteral("Vorladen angehalten: auf dem Laufwerk des Caches sind nur noch %1 MB frei "
                                 "(Untergrenze %2 MB, [Vorladen] MinFreiMB).")
                      .arg(frei >> 20)
                      .arg(optionen.MinFreiBytes >> 20);
        break;
      }
      const QString name = FormatTileTemplate(source.FormatDateiname, folge.Zoom(), folge.X(), folge.Y());
      TFileInfo fi;
      fi.FileLocal = source.CachePathLokal + name;
      if (!source.CachePathServer.isEmpty())
        fi.FileServer = source.CachePathServer + name;
      fi.URI = FormatTileTemplate(source.OSMServer, folge.Zoom(), folge.X(), folge.Y());
      const TTileInfo ti(BaseMapLayerID, folge.Zoom(), folge.X(), folge.Y());
      // The walk advances before the cache test, so a cached tile is counted and passed, and the
      // same tick goes on to the next.
      folge.Next();
      if (QFileInfo(LocalPath(fi.FileLocal)).isFile()) {
        ++r.Vorhanden;
        melde();
        continue;
      }
      ++starts;
      // Only one download starts per tick, which gives the pace set by Rate.
      handler.StartLoadFile(fi, ti);
      return;
    }
    // Reached when nothing can start any more; with nothing in flight, e.g. every tile cached,
    // this ends the loop.
    fertigPruefen();
  };
  // An error in a tick must not leave the timer slot: it ends the run and is raised after the loop.
  std::exception_ptr fehler;
  QObject::connect(&takt, &QTimer::timeout, &loop, [&] {
    try {
      tick();
    } catch (...) {
      fehler = std::current_exception();
      takt.stop();
      loop.quit();
    }
  });
  takt.start();
  // Blocks here, processing ticks and other events, until fertigPruefen or a failed tick quits the
  // loop.
  loop.exec();
  handler.OnFinished = oldFinished;
  if (fehler)
    std::rethrow_exception(fehler);
  // E.g. 83500 ms since the start gives 83.5 seconds.
  r.Sekunden = clock.elapsed() / 1000.0;
  melde();
  return r;
}

int KarteVorladenStarten(const QString &installDir, QTextStream &out, QTextStream &err) {
  try {
    TMonitorSettings ini(QDir(installDir).filePath(QStringLiteral("monitor.ini")));
    TKarteHinweise notes;
    QString name;
    const TKartensatzAuswahl auswahl =
        KartensatzWaehlen(ini.String(TSetting::KarteQuelle), ini, installDir, notes, name);
    for (const auto &n : notes)
      err << n.second << Qt::endl;

    PruefeVorladenErlaubt(auswahl.Source); // the reason comes before any question about the area

    TVorladenBereich b;
    if (!BereichLesen(ini, b))
      throw EOPXError(QStringLiteral("Kein Bereich zum Vorladen: [Vorladen] Nord, Sued, West und Ost müssen als "
                                     "Grad angegeben sein (z. B. Nord=50.23)."));

    TBravikMap_FileHandler handler;
    ApplyHttpConfig(handler, THttpConfig::FromSettings(ini));
    // At most two tiles in flight, on top of the Rate pace.
    handler.SessionsMax = 2;
    TVorladenOptionen o;
    o.Rate = ini.Integer(TSetting::VorladenRate);
    o.MaxKacheln = ini.Integer(TSetting::VorladenMaxKacheln);
    // MB to bytes: MinFreiMB 1024 gives 1073741824.
    o.MinFreiBytes = qint64(ini.Integer(TSetting::VorladenMinFreiMB)) << 20;
    // On a terminal each progress line overwrites the last through a carriage return; otherwise
    // only every 50th line is written.
    const bool terminal = isatty(STDOUT_FILENO);
    qint64 lines = 0;
    o.Fortschritt = [&](const QString &line) {
      if (terminal)
        out << '\r' << line << Qt::flush;
      else if (++lines % 50 == 0)
        out << line << Qt::endl;
    };
    out << QStringLiteral("Kartensatz \"%1\": Kacheln nach %2 (Zoom %3 bis %4, %5 Kacheln/s)")
               .arg(auswahl.Source.Name, QDir::toNativeSeparators(auswahl.Source.CachePathLokal))
               .arg(b.ZoomMin)
               .arg(b.ZoomMax)
               .arg(o.Rate)
        << Qt::endl;
    const TVorladenErgebnis r = KarteVorladen(auswahl.Source, b, o, handler);
    if (terminal)
      out << Qt::endl;
    out << QStringLiteral("Fertig: %1 Kacheln, %2 geladen, %3 schon vorhanden, %4 fehlgeschlagen, %5 s")
               .arg(r.Gesamt)
               .arg(r.Geladen)
               .arg(r.Vorhanden)
               .arg(r.Fehler)
               .arg(qRound(r.Sekunden))
        << Qt::endl;
    if (r.Fehler > 0)
      err << QStringLiteral("%1 Kacheln konnten nicht geladen werden; ein neuer Lauf versucht nur diese noch einmal.")
                 .arg(r.Fehler)
          << Qt::endl;
    // A disk-floor stop wins: exit code 3 even if tiles also failed.
    if (!r.Grund.isEmpty()) {
      err << r.Grund << Qt::endl;
      return 3;
    }
    return r.Fehler > 0 ? 2 : 0;
  } catch (const std::exception &e) {
    err << QStringLiteral("Vorladen abgelehnt: ") << ErrorMessage(e) << Qt::endl;
    return 1;
  }
}

qint64 FreierPlatzAufLaufwerk(const QString &folder) {
  QFileInfo fi(LocalPath(folder));
  // Climbs to the nearest existing parent, since a folder not yet created cannot be asked; at the
  // root the path equals its parent and the climb stops.
  while (!fi.exists() && !fi.absolutePath().isEmpty() && fi.absoluteFilePath() != fi.absolutePath())
    fi = QFileInfo(fi.absolutePath());
  const QStorageInfo storage(fi.absoluteFilePath());
  // -1 without a valid volume, which KarteVorladen treats as no reason to stop.
  return storage.isValid() ? storage.bytesAvailable() : -1;
}

namespace {

// Tile ranges of the [Vorladen] area per zoom, as the seeding walks them; none when the area is
// not set.
TCacheTrimProtected VorladenBereichGeschuetzt(TMonitorSettings &ini) {
  TVorladenBereich b;
  if (!BereichLesen(ini, b))
    return {};
  QHash<int, QRect> ranges;
  // Zooms are clamped to 0..25, so a bad range in monitor.ini cannot build a huge table.
  for (int z = std::max(0, b.ZoomMin); z <= std::min(25, b.ZoomMax); ++z) {
    int xa, ya, xb, yb;
    LatLonToTile(b.SuedWest.lat, b.SuedWest.lon, z, xa, ya);
    LatLonToTile(b.NordOst.lat, b.NordOst.lon, z, xb, yb);
    ranges.insert(z, QRect(QPoint(std::min(xa, xb), std::min(ya, yb)), QPoint(std::max(xa, xb), std::max(ya, yb))));
  }
  // The predicate keeps its own copy of the ranges and tests them inclusively, like TKachelFolge.
  return [ranges](int z, int x, int y) {
    const auto it = ranges.constFind(z);
    return it != ranges.constEnd() && it->contains(x, y);
  };
}

} // namespace

TBravikMapCacheTrimmer *KartenCachePflegeStarten(QObject *owner, const TBravikMapSource &source, TMonitorSettings &ini,
                                                 const std::function<void(TLogLevel, const QString &)> &log) {
  // One trimmer per owner: a new map set replaces the trimmer of the old one.
  for (auto *old : owner->findChildren<TBravikMapCacheTrimmer *>(Qt::FindDirectChildrenOnly))
    delete old;
  TCacheTrimLimits limits;
  limits.MaxBytes = qint64(ini.Integer(TSetting::KarteCacheMaxMB)) << 20;
  limits.MaxAgeDays = ini.Integer(TSetting::KarteCacheMaxTage);
  // The old trimmer is already deleted when this returns null, so turning both limits off stops
  // trimming; a map set without a local cache gets none either.
  if (!limits.Active() || source.CachePathLokal.isEmpty())
    return nullptr;
  auto *trimmer = new TBravikMapCacheTrimmer(owner, LocalPath(source.CachePathLokal), source.FormatDateiname, limits,
                                             VorladenBereichGeschuetzt(ini));
  trimmer->OnTrimmed = [log, folder = trimmer->Folder()](const TCacheTrimResult &r) {
    if (!log)
      return;
    // Occupied size is the size before minus what was removed, e.g. 600 MB minus 120 gives 480.
    if (r.RemovedFiles > 0)
      log(logInfo, QStringLiteral("Kachel-Cache %1 aufgeräumt: %2 Kacheln (%3 MB) entfernt, %4 MB belegt, %5 Kacheln "
                                  "des Vorladebereichs behalten.")
                       .arg(folder)
                       .arg(r.RemovedFiles)
                       .arg(r.RemovedBytes >> 20)
                       .arg((r.Bytes - r.RemovedBytes) >> 20)
                       .arg(r.ProtectedFiles));
    // Errors are logged as warnings even in a run that removed files.
    if (!r.Error.isEmpty())
      log(logWarnung, QStringLiteral("Kachel-Cache aufräumen: ") + r.Error);
  };
  return trimmer;
}

bool IstKarteVorladenAufruf(int argc, char **argv) {
  // Starts at argv[1], past the program name; the switch may stand anywhere.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--karte-vorladen") == 0)
      return true;
  return false;
}

int KarteVorladenMain(int argc, char **argv) {
  // A core application without GUI provides the event loop KarteVorladen runs.
  QCoreApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  return KarteVorladenStarten(TWachtafelApp::DefaultInstallDir(), out, err);
}
