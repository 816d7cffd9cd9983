#pragma once
// Which base map the display draws: the built-in map set chosen by "Karte"/"Quelle", turned into
// the map control's map source. Shared by the window (changeMap) and the offline cache seeding
// (--karte-vorladen), so both use the same tiles, folders and file names.
//
// The licensed services that the map sets name by placeholder get their addresses and keys from
// "monitor.ini" ([Karte] OSMDienst..., SatDienst...). Without them a set falls back to the public
// OpenStreetMap tiles (TBravikMapKartensatz::PublicOSMTemplate); an unknown key falls back to
// "OSM". Keys never appear in a note.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

#include "BravikMap.KartensatzKonfig.h"
#include "BravikMap.Types.h"
#include "OPXLogFile.h"

class TMonitorSettings;
class TBravikMap;

struct TKartensatzAuswahl {
  QString Key;                     // the key in use after any fallback
  TBravikMapKartensatz Kartensatz; // read from the built-in XML
  TBravikMapSource Source;         // what the map control gets
  QString CacheOrdner;             // installation folder + "cache/" + the set's subfolder
};

using TKarteHinweise = QList<QPair<TLogLevel, QString>>;

// Tile address template of a map set: a placeholder becomes the configured service's address,
// any other server OSMServer + OSMServerDateiname. Empty when a service lacks its address or
// credentials; `why` then names the missing settings (never their values).
QString KartensatzTileTemplate(const TBravikMapKartensatz &k, TMonitorSettings &ini, QString &why);

// Reads and checks the set of `quelle` and fills the map source (relative cache folders are
// taken against installDir). Log lines for the fallbacks go to `notes`. Raises the map set's
// error; `name` holds the set's name as far as it was read.
TKartensatzAuswahl KartensatzWaehlen(const QString &quelle, TMonitorSettings &ini, const QString &installDir,
                                     TKarteHinweise &notes, QString &name);

// What changeMap did, for the window: the key in use (empty when no map set could be applied),
// the attribution ("© ..."; empty when the set was not read) and a text for the status line
// (set when the cache folder cannot be made).
struct TKartenwechsel {
  QString Key;
  QString Attribution;
  QString Status;
};

// Applies the map set of `quelle` to `map` and starts the trimming of its tile cache. A set that
// cannot be read or applied leaves the map as it was and says so in one FEHLER line; the display
// starts all the same. Notes go to `hinweis` (before the log is open, the display keeps them).
TKartenwechsel changeMap(const QString &quelle, TBravikMap &map, TMonitorSettings &ini, const QString &installDir,
                         const std::function<void(TLogLevel, const QString &)> &hinweis);
