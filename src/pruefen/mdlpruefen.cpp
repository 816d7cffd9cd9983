/*
 * Checks an installation folder and writes each finding as an OK, WARNUNG or FEHLER line into a
 * TPruefBericht, which counts errors and warnings and can pass each line on as it is added.
 * PruefeInstallation runs the checks in a fixed order: settings, files, templates, map set,
 * printers through lpstat, voices and optionally the database. PruefeVorlagen returns the SQL
 * statements found in the templates. PruefeDatenbank later takes the database settings from the
 * OPX server's link message, opens the database and runs those statements against the newest
 * incident. Each check reads monitor.ini itself, so they share nothing but the report.
 */
#include "mdlpruefen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTextStream>
#include <QTextToSpeech>
#include <QTimer>
#include <QUrl>

#include "BravikMap.KartensatzKonfig.h"
#include "Bildschirmstrom.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "BravikSys.IniFile.h"
#include "MonitorSettings.h"
#include "Programmaufruf.h"
#include "Startpruefung.h"
#include "WachtafelContext.h"
#include "mdldatenbank.h"
#include "mdlhtmlfunktionen.h"
#include "mdlkommunikation.h"
#include "mdlsqltohtml.h"
#include "mdlvorlagenpruefung.h"

namespace {

// A file named in a setting: absolute as written, relative ones against the installation.
QString SettingPath(const QString &installDir, const QString &value) {
  return QDir::isAbsolutePath(value) ? value : QDir(installDir).filePath(value);
}

// An empty default shows as "(leer)", so a message never ends on nothing.
QString DefaultAsText(const TSettingDef &d) {
  const QString v = QString::fromUtf8(d.def);
  return v.isEmpty() ? QStringLiteral("(leer)") : v;
}

// Bounds beyond the table's minimum that make a value useless rather than merely odd.
struct TBereich {
  TSetting id;
  int min, max;
  // True when a value outside min..max is an error, false when it only warns.
  bool fehler;
};
// Ports outside 1 to 65535 are errors; the other bounds only warn. A setting without an entry here
// gets only the minimum check of its definition.
constexpr TBereich kBereiche[] = {
    {TSetting::ServerPort, 1, 65535, true},   {TSetting::ProxyPort, 1, 65535, true},
    {TSetting::LoggingLevel, 0, 9, false},    {TSetting::KarteZoom, 1, 19, false},
    {TSetting::DruckenAnzahl, 0, 99, false},
};

} // namespace

// ---- Report -------------------------------------------------------------------------------

void TPruefBericht::Add(TPruefStufe stufe, const QString &text) {
  QString prefix;
  switch (stufe) {
  case TPruefStufe::psOk:
    prefix = QStringLiteral("OK: ");
    break;
  case TPruefStufe::psWarnung:
    prefix = QStringLiteral("WARNUNG: ");
    ++iWarnungen;
    break;
  case TPruefStufe::psFehler:
    prefix = QStringLiteral("FEHLER: ");
    ++iFehler;
    break;
  }
  slZeilen << prefix + text;
  // Ausgabe receives each line the moment it is added, so a long check shows its progress; without
  // it the lines are only collected.
  if (Ausgabe)
    Ausgabe(slZeilen.last());
}

QString TPruefBericht::Zusammenfassung() const {
  if (!iFehler && !iWarnungen)
    return QStringLiteral("Ergebnis: alles in Ordnung.");
  // With 2 errors and 1 warning this yields "Ergebnis: 2 Fehler, 1 Warnung."; any other warning
  // count takes the plural ending.
  return QStringLiteral("Ergebnis: %1 Fehler, %2 Warnung%3.")
      .arg(iFehler)
      .arg(iWarnungen)
      .arg(iWarnungen == 1 ? QString() : QStringLiteral("en"));
}

// ---- monitor.ini --------------------------------------------------------------------------

void PruefeEinstellungen(const QString &installDir, TPruefBericht &bericht) {
  // installDir must end with a separator, as PruefeInstallation ensures, since the name is built
  // by plain concatenation.
  const QString name = installDir + QStringLiteral("monitor.ini");
  QFile f(name);
  if (!f.exists()) {
    bericht.Warnung(QStringLiteral("monitor.ini fehlt in %1: die Anzeige läuft mit den Standardwerten.")
                        .arg(QDir::toNativeSeparators(installDir)));
    return;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    bericht.Fehler(QStringLiteral("monitor.ini kann nicht gelesen werden: %1").arg(f.errorString()));
    return;
  }
  // The text is split at line feeds only; trimmed() below also drops a trailing carriage return,
  // so both kinds of line end parse alike.
  const QStringList lines = TIniFile::DecodeText(f.readAll()).split(u'\n');
  // The counts from before this section let the closing OK line depend only on what this check
  // found, not on earlier checks.
  const int fehlerVorher = bericht.Fehler(), warnungenVorher = bericht.Warnungen();

  // Section names of the settings table in lower case, for a case-insensitive match.
  QSet<QString> sections;
  for (const auto &d : MonitorSettingDefs())
    sections.insert(QString::fromUtf8(d.section).toLower());

  QString section;
  bool sectionKnown = true;
  QHash<QString, int> seen; // section/key in lower case -> line
  for (int i = 0; i < lines.size(); ++i) {
    const int zeile = i + 1;
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
      continue;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      // A header without ']' takes the rest of the line as its name: "[Drucken" gives "Drucken".
      section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
      sectionKnown = sections.contains(section.toLower());
      if (!sectionKnown)
        bericht.Warnung(QStringLiteral("monitor.ini Zeile %1: unbekannter Abschnitt [%2]; seine Einträge werden "
                                       "nicht gelesen.")
                            .arg(zeile)
                            .arg(section));
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
      bericht.Warnung(QStringLiteral("monitor.ini Zeile %1: \"%2\" ist kein Eintrag (Schlüssel=Wert).").arg(zeile).arg(line));
      continue;
    }
    // Entries of an unknown section are covered by the single warning for the section; only lines
    // without '=' are still reported there, as that test comes first.
    if (!sectionKnown)
      continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    const QString where = QStringLiteral("monitor.ini Zeile %1: [%2] %3").arg(zeile).arg(section, key);
    const TSettingDef *def = nullptr;
    for (const auto &d : MonitorSettingDefs())
      if (section.compare(QString::fromUtf8(d.section), Qt::CaseInsensitive) == 0 &&
          key.compare(QString::fromUtf8(d.key), Qt::CaseInsensitive) == 0)
        def = &d;
    if (!def) {
      bericht.Warnung(QStringLiteral("%1: unbekannter Schlüssel; er wird nicht gelesen.").arg(where));
      continue;
    }
    const QString id = section.toLower() + u'/' + key.toLower();
    // A repeated key is reported at each repeat and checked no further; the message names the line
    // of its first occurrence.
    if (seen.contains(id)) {
      bericht.Warnung(QStringLiteral("%1 steht doppelt; es gilt der Eintrag in Zeile %2.").arg(where).arg(seen[id]));
      continue;
    }
    seen.insert(id, zeile);
    // Text settings accept any value, so only their key and uniqueness are checked.
    if (def->type == TSettingType::stText)
      continue;
    int v = 0;
    if (value.isEmpty()) {
      bericht.Warnung(QStringLiteral("%1 ist leer; es gilt der Standardwert %2.").arg(where, DefaultAsText(*def)));
      continue;
    }
    if (!TIniFile::ParseInteger(value, v)) {
      bericht.Fehler(QStringLiteral("%1=%2 ist keine ganze Zahl; es gilt der Standardwert %3.")
                         .arg(where, value, DefaultAsText(*def)));
      continue;
    }
    // A boolean outside 0 and 1 only warns and then goes on to the minimum and range checks.
    if (def->type == TSettingType::stBoolean && v != 0 && v != 1)
      bericht.Warnung(QStringLiteral("%1=%2: erwartet 0 oder 1; der Wert gilt als eingeschaltet.").arg(where, value));
    // Below the minimum the range check is skipped, so the value gets one message about its lower
    // limit.
    if (v < def->minimum) {
      bericht.Warnung(QStringLiteral("%1=%2 liegt unter dem Mindestwert und wird als %3 verwendet.")
                          .arg(where, value)
                          .arg(def->minimum));
      continue;
    }
    // Example: [Server] Port=70000 passes the minimum but fails ServerPort's 1 to 65535, an error;
    // [Logging] Level=12 fails 0 to 9 and only warns.
    for (const auto &b : kBereiche)
      if (b.id == def->id && (v < b.min || v > b.max)) {
        const QString t = QStringLiteral("%1=%2 liegt außerhalb von %3 bis %4.").arg(where, value).arg(b.min).arg(b.max);
        b.fehler ? bericht.Fehler(t) : bericht.Warnung(t);
      }
  }
  // Values the screen power reads as text.
  TMonitorSettings ini(name);
  for (int tag = 1; tag <= 7; ++tag) {
    QString fehler;
    RuhezeitFuer(ini, tag, &fehler);
    // Several days may report the same problem; a message already in the report as a warning is
    // not added again.
    if (!fehler.isEmpty() && !bericht.Zeilen().contains(QStringLiteral("WARNUNG: ") + fehler))
      bericht.Warnung(fehler);
  }
  // Each comma-separated way is trimmed and compared in lower case, so " CEC " counts as valid;
  // empty pieces between commas are skipped.
  for (const QString &w : ini.String(TSetting::BildschirmWege).split(u',', Qt::SkipEmptyParts))
    if (!QStringList{QStringLiteral("dpms"), QStringLiteral("cec"), QStringLiteral("ddc")}.contains(w.trimmed().toLower()))
      bericht.Warnung(QStringLiteral("[Bildschirm] Wege: \"%1\" ist kein Weg (dpms, cec, ddc).").arg(w.trimmed()));
  if (bericht.Fehler() == fehlerVorher && bericht.Warnungen() == warnungenVorher)
    bericht.Ok(QStringLiteral("monitor.ini: alle Einträge bekannt und gültig."));
}

// ---- Files named by settings and by convention --------------------------------------------

void PruefeDateien(const QString &installDir, TPruefBericht &bericht) {
  TMonitorSettings ini(installDir + QStringLiteral("monitor.ini"));
  // Checks the file a setting names, resolved by SettingPath; an empty setting names no file and
  // is not reported.
  auto pruefeDatei = [&](TSetting id, const QString &was) {
    const auto &d = MonitorSettingDef(id);
    const QString value = ini.String(id).trimmed();
    if (value.isEmpty())
      return;
    const QFileInfo fi(SettingPath(installDir, value));
    if (!fi.isFile())
      bericht.Fehler(QStringLiteral("[%1] %2: %3 %4 gibt es nicht.").arg(QString::fromUtf8(d.section), QString::fromUtf8(d.key), was, value));
    else if (!fi.isReadable())
      bericht.Fehler(QStringLiteral("[%1] %2: %3 %4 ist nicht lesbar.").arg(QString::fromUtf8(d.section), QString::fromUtf8(d.key), was, value));
    else
      bericht.Ok(QStringLiteral("[%1] %2: %3 %4 vorhanden.").arg(QString::fromUtf8(d.section), QString::fromUtf8(d.key), was, value));
  };
  pruefeDatei(TSetting::AllgemeinCADatei, QStringLiteral("die CA-Datei"));
  pruefeDatei(TSetting::DatenbankCADatei, QStringLiteral("die CA-Datei"));

  // The alarm program: a file, a program on PATH or an address the desktop opens.
  const QString programm = ini.String(TSetting::TTSRunProgramm).trimmed();
  if (!programm.isEmpty() && ini.Bool(TSetting::TTSAktiv)) {
    const QUrl url(programm);
    // An address is a valid URL whose scheme has more than one character and that is not an
    // absolute path; it is not looked for as a file. Otherwise, "alarm.sh" for example is looked
    // for in the installation, then on PATH.
    const bool adresse = url.isValid() && url.scheme().size() > 1 && !QFileInfo(programm).isAbsolute();
    if (!adresse && !QFileInfo(SettingPath(installDir, programm)).exists() &&
        QStandardPaths::findExecutable(programm).isEmpty())
      bericht.Fehler(QStringLiteral("[TTS] RunProgramm: %1 gibt es nicht; beim Alarm startet kein Programm.").arg(programm));
  }

  // Gongs: "gong.wav" is the fallback of every deployment type.
  const QDir dir(installDir);
  // Matches every file whose name starts with "gong" and ends in ".wav", sorted by name, so
  // gong.wav and the other gong files are checked together.
  const QStringList gongs = dir.entryList({QStringLiteral("gong*.wav")}, QDir::Files, QDir::Name);
  if (!gongs.contains(QStringLiteral("gong.wav")))
    bericht.Warnung(QStringLiteral("gong.wav fehlt: Einsätze ohne eigenen Gong bekommen nur den Systemton."));
  for (const QString &g : gongs) {
    QFile f(dir.filePath(g));
    // A file that cannot be opened yields an empty header and so counts as no WAV. A WAV starts
    // with "RIFF", a 4-byte size and "WAVE", 12 bytes in all.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(12) : QByteArray();
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
      bericht.Fehler(QStringLiteral("%1 ist keine WAV-Datei; statt des Gongs ertönt der Systemton.").arg(g));
  }
  if (!gongs.isEmpty())
    bericht.Ok(QStringLiteral("Gong-Dateien: %1.").arg(gongs.join(QStringLiteral(", "))));

  // Hydrant pictures of the map (quick mode loads no hydrants).
  if (ini.Bool(TSetting::KarteAktiv) && !ini.Bool(TSetting::MonitorQuick)) {
    // Only a missing hydrant.png is reported; the other two pictures are optional, but when
    // present they must be readable images.
    for (const QString &bild : {QStringLiteral("hydrant.png"), QStringLiteral("hydrant_uf.png"), QStringLiteral("hydrant_üf.png")}) {
      const QString pfad = dir.filePath(bild);
      if (!QFileInfo::exists(pfad)) {
        if (bild == u"hydrant.png")
          bericht.Warnung(QStringLiteral("hydrant.png fehlt: Hydranten erscheinen mit dem eingebauten Bild."));
        continue;
      }
      QImageReader reader(pfad);
      if (!reader.canRead())
        bericht.Fehler(QStringLiteral("%1 ist kein lesbares Bild (%2).").arg(bild, reader.errorString()));
    }
  }
}

// ---- Templates ----------------------------------------------------------------------------

namespace {

// Turns each template finding into a report line with file and line number; the finding's Fehler
// flag chooses error over warning.
void Befunde(TPruefBericht &bericht, const QString &datei, const QList<TVorlagenBefund> &befunde) {
  for (const auto &b : befunde) {
    const QString t = QStringLiteral("%1 Zeile %2: %3").arg(datei).arg(b.Zeile).arg(b.Text);
    b.Fehler ? bericht.Fehler(t) : bericht.Warnung(t);
  }
}

// One entry per SQL block of the text, carrying the file name so the database check can say where
// a failing statement comes from.
void SammleAbfragen(const QString &datei, const QString &text, QList<TVorlagenAbfrage> &out) {
  for (const TSqlBlock &b : SqlBloecke(text))
    out.append({datei, b.Zeile, b.Anweisung, b.Zeilenvorlage, b.Verschachtelt});
}

} // namespace

// Returns the statements for PruefeDatenbank; a template that cannot be loaded or checked adds an
// error and contributes no statements.
QList<TVorlagenAbfrage> PruefeVorlagen(const QString &installDir, TPruefBericht &bericht) {
  TMonitorSettings ini(installDir + QStringLiteral("monitor.ini"));
  QList<TVorlagenAbfrage> abfragen;
  const QString mainTxt = installDir + QStringLiteral("main.txt");
  bool tableau = false;
  if (!QFileInfo::exists(mainTxt)) {
    bericht.Fehler(QStringLiteral("main.txt fehlt: die Standard-Ansicht kann nicht gezeigt werden."));
  } else {
    try {
      const QString text = LoadTextFile(mainTxt);
      const auto befunde = PruefeVorlagenText(text, TVorlagenArt::vaSeite);
      Befunde(bericht, QStringLiteral("main.txt"), befunde);
      SammleAbfragen(QStringLiteral("main.txt"), text, abfragen);
      // Decides whether missing tableau parts matter: without "{tableau}" in main.txt their
      // absence is not reported.
      tableau = text.contains(QLatin1String("{tableau}"), Qt::CaseInsensitive);
      // The OK line needs no findings at all; a warning suppresses it too.
      if (befunde.isEmpty())
        bericht.Ok(QStringLiteral("main.txt: Blöcke und Platzhalter in Ordnung."));
    } catch (const std::exception &e) {
      bericht.Fehler(QStringLiteral("main.txt: %1").arg(QString::fromUtf8(e.what())));
    }
  }

  // Availability files are merged into every page while APRT is on.
  if (ini.Bool(TSetting::APRTAktiv))
    for (const QString &datei : {QStringLiteral("aprt_pud.txt"), QStringLiteral("aprt_rm.txt")})
      if (!QFileInfo::exists(installDir + datei))
        bericht.Fehler(QStringLiteral("%1 fehlt, [APRT] Aktiv ist eingeschaltet: die Seite bleibt unverarbeitet.").arg(datei));

  const struct {
    const char *datei;
    TVorlagenArt art;
  } teile[] = {{"tableau_table_header.htm", TVorlagenArt::vaTableauKopf},
               {"tableau_em.htm", TVorlagenArt::vaTableauEinheit},
               {"tableau_caption.htm", TVorlagenArt::vaTableauText}};
  for (const auto &t : teile) {
    const QString datei = QString::fromLatin1(t.datei);
    if (!QFileInfo::exists(installDir + datei)) {
      if (tableau)
        bericht.Warnung(QStringLiteral("%1 fehlt: main.txt zeigt Tableaus, deren Zellen dann leer bleiben.").arg(datei));
      continue;
    }
    try {
      const QString text = LoadTextFile(installDir + datei);
      const auto befunde = PruefeVorlagenText(text, t.art);
      Befunde(bericht, datei, befunde);
      // The unit cell has no statement of its own. An empty Anweisung marks it for PruefeAbfragen,
      // which checks its placeholders against EINSATZMITTEL.
      if (t.art == TVorlagenArt::vaTableauEinheit)
        abfragen.append({datei, 0, QString(), text, false}); // placeholders checked against the unit columns
    } catch (const std::exception &e) {
      bericht.Fehler(QStringLiteral("%1: %2").arg(datei, QString::fromUtf8(e.what())));
    }
  }
  return abfragen;
}

// ---- Map set ------------------------------------------------------------------------------

namespace {

// The nearest folder that exists, going up from `path`.
QString ExistingAncestor(QString path) {
  QDir d(path);
  // Walks up until a folder exists; at the root the parent equals the path, and the result is
  // empty. Example: for /var/cache/karte/osm with only /var/cache present, the result is
  // /var/cache.
  while (!d.exists()) {
    const QString parent = QFileInfo(d.absolutePath()).absolutePath();
    if (parent == d.absolutePath())
      return QString();
    d.setPath(parent);
  }
  return d.absolutePath();
}

} // namespace

void PruefeKartensatz(const QString &installDir, TPruefBericht &bericht) {
  TMonitorSettings ini(installDir + QStringLiteral("monitor.ini"));
  if (!ini.Bool(TSetting::KarteAktiv)) {
    bericht.Ok(QStringLiteral("Karte ausgeschaltet ([Karte] Aktiv=0)."));
    return;
  }
  QString key = ini.String(TSetting::KarteQuelle);
  // An unknown source is an error, but the check goes on with OSM, the set the display takes
  // instead.
  if (BuiltinKartensatzXML(key).isEmpty()) {
    bericht.Fehler(QStringLiteral("[Karte] Quelle=%1 ist kein Kartensatz (OSM, OpenTopo, TopPlus, Sat); die Anzeige "
                                  "nimmt OSM.")
                       .arg(key));
    key = QStringLiteral("OSM");
  }
  TBravikMapKartensatz k;
  try {
    k.ParseXMLText(BuiltinKartensatzXML(key));
  } catch (const std::exception &e) {
    bericht.Fehler(QStringLiteral("Kartensatz %1: %2").arg(key, QString::fromUtf8(e.what())));
    return;
  }
  // The folders as the display takes them (relative ones belong to the installation).
  const QString base = QDir(installDir).absolutePath();
  // An offline local cache lies under the temporary directory; otherwise the folder is resolved
  // against the absolute installation path.
  const QString lokal = k.IsOfflineCacheLokal() ? QDir::tempPath() + QStringLiteral("/vivida_cache/")
                                                : k.GetCachePathAbsLokal(base);
  // An empty server path means there is no server folder to check.
  const QString server = k.IsOfflineCacheServer() ? QString() : k.GetCachePathAbsServer(base);
  const QFileInfo fi(lokal);
  if (fi.isDir()) {
    if (fi.isWritable())
      bericht.Ok(QStringLiteral("Kartensatz \"%1\": Cache-Ordner %2 beschreibbar.").arg(k.NAME, QDir::toNativeSeparators(lokal)));
    else
      bericht.Fehler(QStringLiteral("Kartensatz \"%1\": in den Cache-Ordner %2 darf die Anzeige nicht schreiben.")
                         .arg(k.NAME, QDir::toNativeSeparators(lokal)));
  } else if (fi.exists()) {
    bericht.Fehler(QStringLiteral("Kartensatz \"%1\": %2 ist eine Datei, kein Ordner.").arg(k.NAME, QDir::toNativeSeparators(lokal)));
  } else {
    // A missing cache folder passes when its nearest existing ancestor is writable, since the
    // folder can then be created there.
    const QString oben = ExistingAncestor(lokal);
    if (!oben.isEmpty() && QFileInfo(oben).isWritable())
      bericht.Ok(QStringLiteral("Kartensatz \"%1\": Cache-Ordner %2 fehlt noch und wird beim Start angelegt.")
                     .arg(k.NAME, QDir::toNativeSeparators(lokal)));
    else
      bericht.Fehler(QStringLiteral("Kartensatz \"%1\": der Cache-Ordner %2 fehlt und kann nicht angelegt werden (%3 "
                                    "ist schreibgeschützt).")
                         .arg(k.NAME, QDir::toNativeSeparators(lokal), QDir::toNativeSeparators(oben)));
  }
  if (!server.isEmpty()) {
    if (QFileInfo(server).isDir())
      bericht.Ok(QStringLiteral("Kartensatz \"%1\": Server-Ordner %2 vorhanden.").arg(k.NAME, QDir::toNativeSeparators(server)));
    else
      bericht.Fehler(QStringLiteral("Kartensatz \"%1\": den Server-Ordner %2 gibt es nicht (Freigabe eingehängt?).")
                         .arg(k.NAME, QDir::toNativeSeparators(server)));
  }
}

// ---- Printers -----------------------------------------------------------------------------

namespace {

// Runs a CUPS client without a shell and with a time limit; false when it did not finish.
bool RunCupsClient(const QStringList &args, int capMs, QString &out) {
  // Runs lpstat with the given arguments. The time limit applies to starting and to finishing
  // separately, so a call can take up to twice capMs. On a timeout the process is killed and out
  // holds the process error text.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // English messages, matched below
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("lpstat"), args);
  if (!p.waitForStarted(capMs) || !p.waitForFinished(capMs)) {
    p.kill();
    p.waitForFinished(1000);
    out = p.errorString();
    return false;
  }
  // Standard output and error are joined, so the callers' text matches see messages from either.
  out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
  // True only for a normal exit with code 0; a crash or a non-zero code returns false, with the
  // output still in out.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

void PruefeDrucker(const QString &installDir, TPruefBericht &bericht, int clientMs) {
  TMonitorSettings ini(installDir + QStringLiteral("monitor.ini"));
  if (!ini.Bool(TSetting::DruckenAktiv)) {
    bericht.Ok(QStringLiteral("Drucken ausgeschaltet ([Drucken] Aktiv=0)."));
    return;
  }
  QString out;
  // "lpstat -r" can report a scheduler that is not running while still exiting normally, so its
  // text is matched as well as its result.
  if (!RunCupsClient({QStringLiteral("-r")}, clientMs, out) || out.contains(QLatin1String("not running"))) {
    const QString server = qEnvironmentVariable("CUPS_SERVER");
    bericht.Fehler(QStringLiteral("Der Druckdienst CUPS%1 ist nicht erreichbar: %2")
                       .arg(server.isEmpty() ? QString() : QStringLiteral(" (") + server + QLatin1Char(')'), out.trimmed()));
    return;
  }
  QStringList queues;
  // If listing the queues fails, queues stays empty and every printer named in the settings is
  // reported as missing.
  if (RunCupsClient({QStringLiteral("-e")}, clientMs, out))
    queues = out.split(u'\n', Qt::SkipEmptyParts);
  for (QString &q : queues)
    q = q.trimmed();
  // Matches a queue case-insensitively and returns the name as CUPS spells it, or an empty string.
  auto find = [&](const QString &name) {
    for (const QString &q : queues)
      if (q.compare(name, Qt::CaseInsensitive) == 0)
        return q;
    return QString();
  };
  // Disabled queues take jobs but print nothing until enabled.
  auto pruefeQueue = [&](const QString &queue, const QString &rolle) {
    QString status;
    RunCupsClient({QStringLiteral("-p"), queue}, clientMs, status);
    // The status call's own result is not checked: only " disabled" in its output warns, else the
    // queue counts as ready.
    if (status.contains(QLatin1String(" disabled")))
      bericht.Warnung(QStringLiteral("%1 %2 ist in CUPS angehalten: Aufträge werden angenommen, aber nicht gedruckt.")
                          .arg(rolle, queue));
    else
      bericht.Ok(QStringLiteral("%1 %2 bereit.").arg(rolle, queue));
  };

  QString standard;
  if (RunCupsClient({QStringLiteral("-d")}, clientMs, out)) {
    // Example: "lpstat -d" prints "system default destination: buero". The 12 characters of
    // "destination:" are skipped and the rest is trimmed, giving "buero". Output without that word
    // leaves standard empty.
    const qsizetype colon = out.indexOf(QLatin1String("destination:"));
    if (colon >= 0)
      standard = out.mid(colon + 12).trimmed();
  }
  // A default printer is needed only when copies are to be printed on it.
  if (ini.Integer(TSetting::DruckenAnzahl) > 0) {
    if (standard.isEmpty())
      bericht.Fehler(QStringLiteral("CUPS hat keinen Standarddrucker: die %1 Exemplare von [Drucken] Anzahl werden nicht "
                                    "gedruckt (lpadmin -d DRUCKER).")
                         .arg(ini.Integer(TSetting::DruckenAnzahl)));
    else
      pruefeQueue(standard, QStringLiteral("Standarddrucker"));
  }
  // Printers 2 to 4 are optional: an empty name is skipped, and a name CUPS does not list is an
  // error.
  for (TSetting id : {TSetting::DruckenDrucker2, TSetting::DruckenDrucker3, TSetting::DruckenDrucker4}) {
    const QString name = ini.String(id).trimmed();
    if (name.isEmpty())
      continue;
    const QString key = QString::fromUtf8(MonitorSettingDef(id).key);
    const QString queue = find(name);
    if (queue.isEmpty())
      bericht.Fehler(QStringLiteral("[Drucken] %1: den Drucker %2 gibt es auf dem CUPS-Server nicht; sein Exemplar ginge an "
                                    "den Standarddrucker.")
                         .arg(key, name));
    else
      pruefeQueue(queue, QStringLiteral("[Drucken] %1:").arg(key));
  }
}

// ---- Voice --------------------------------------------------------------------------------

void PruefeStimme(const QString &installDir, TPruefBericht &bericht) {
  TMonitorSettings ini(installDir + QStringLiteral("monitor.ini"));
  if (!ini.Bool(TSetting::TTSAktiv)) {
    bericht.Ok(QStringLiteral("Sprachausgabe ausgeschaltet ([TTS] Aktiv=0)."));
    return;
  }
  const QStringList engines = QTextToSpeech::availableEngines();
  if (engines.isEmpty()) {
    bericht.Fehler(QStringLiteral("Keine Sprachausgabe vorhanden (Pakete qt6-speech-speechd-plugin, "
                                  "speech-dispatcher-espeak-ng): die Ansage bleibt stumm."));
    return;
  }
  QStringList gefunden;
  for (const QString &engine : engines) {
    // Each engine is tried on its own; one in the Error state is skipped, and an engine is listed
    // with its first German locale only.
    QTextToSpeech tts(engine);
    if (tts.state() == QTextToSpeech::Error)
      continue;
    for (const QLocale &l : tts.availableLocales())
      if (l.language() == QLocale::German) {
        gefunden << QStringLiteral("%1 (%2)").arg(engine, l.name());
        break;
      }
  }
  if (gefunden.isEmpty())
    bericht.Warnung(QStringLiteral("Keine deutsche Stimme gefunden (Sprachausgaben: %1): die Ansage spricht mit der "
                                   "Standardstimme.")
                        .arg(engines.join(QStringLiteral(", "))));
  else
    bericht.Ok(QStringLiteral("Deutsche Stimme vorhanden: %1.").arg(gefunden.join(QStringLiteral(", "))));
}

// ---- Database -----------------------------------------------------------------------------

namespace {

// The display as the link and the database see it during the check: no log (the check writes
// nothing), no HTTP client, no deployment.
class TPruefKontext : public TWachtafelContext {
public:
  explicit TPruefKontext(const QString &dir) : sDir(dir), oIni(dir + QStringLiteral("monitor.ini")) {}
  QString InstallDir() const override { return sDir; }
  TMonitorSettings &ini() override { return oIni; }
  TLogFile *LogFileSys() override { return nullptr; }
  // Without an attached database an invalid QSqlDatabase is returned.
  QSqlDatabase database() override { return pDb ? pDb->database() : QSqlDatabase(); }
  bool LinkConnected() const override { return bLink; }
  QNetworkAccessManager *https() override { return nullptr; }

  // Set by PruefeDatenbank once the database object exists.
  TOPXDatenbank *pDb = nullptr;
  // Set once the TCP connection to the server stands.
  bool bLink = false;

private:
  QString sDir;
  TMonitorSettings oIni;
};

// The display's side of the link, reduced to what the settings message needs: the receiver
// answers as the display does and hands over the database settings.
class TPruefLink : public TLinkEnvironment {
public:
  // oReceiver is declared last, so oCtx and oDb are bound before the receiver is built with this
  // object.
  TPruefLink(TPruefKontext &ctx, TOPXDatenbank &db) : oCtx(ctx), oDb(db), oReceiver(*this) {}

  QTcpSocket socket;
  bool bSettings = false;
  QString sOpenError;
  QStringList slLog;

  // Hands the socket's bytes to the receiver; PruefeDatenbank waits for OpenDatabase or Log to be
  // called back.
  void Feed(const QByteArray &bytes) { oReceiver.ReceiveMessages(bytes); }

  QString LinkKey() override { return oCtx.ini().String(TSetting::ServerSchluessel); }
  // Replies go out only on a live connection, encrypted with the link key from the settings.
  void SendFrame(const QString &message) override {
    if (socket.state() == QAbstractSocket::ConnectedState)
      socket.write(EncryptFrame(message, LinkKey()));
  }
  bool DatabaseConnected() override { return oDb.Connected(); }
  // Records that the settings arrived even when opening fails; the error is kept in sOpenError
  // instead of being thrown, and sInfo keeps the settings for messages.
  void OpenDatabase(const TOPXDatabaseConnectionInfo &info) override {
    bSettings = true;
    sInfo = info.ToInfoString();
    try {
      oDb.Open(info, oCtx.ini().String(TSetting::ServerHost));
    } catch (const std::exception &e) {
      sOpenError = QString::fromUtf8(e.what());
    }
  }
  QString DisplayId() override { return oCtx.ini().String(TSetting::AnzeigeID); }
  bool QuickMode() override { return true; }
  QString Einsatznummer() override { return QStringLiteral("-1"); }
  // The incident, page and print hooks are left empty: the check needs only the settings message.
  void CheckEinsatzdaten() override {}
  void MakeAnzeige() override {}
  void MakePrint() override {}
  void Log(TLogLevel level, const QString &text) override {
    // Only messages up to logWarnung are kept; any kept message ends the wait in PruefeDatenbank
    // as a sign that a frame could not be read.
    if (level <= logWarnung)
      slLog << text;
  }
  QString sInfo;

private:
  TPruefKontext &oCtx;
  TOPXDatenbank &oDb;
  TLinkReceiver oReceiver;
};

// Runs the event loop in slices of up to 50 ms until fertig returns true or ms milliseconds have
// passed, then returns fertig's last answer.
bool Warte(const std::function<bool()> &fertig, int ms) {
  QElapsedTimer t;
  t.start();
  while (!fertig() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return fertig();
}

// simplified() folds a multi-line driver message into one report line.
QString SqlFehler(const std::exception &e) { return QString::fromUtf8(e.what()).simplified(); }

// Placeholders of a row template that no column of the result fills.
QStringList FremdePlatzhalter(const QString &vorlage, const QSet<QString> &spalten) {
  // Placeholders are upper-case names between percent signs; a lower-case %name% is not matched.
  static const QRegularExpression re(QStringLiteral("%([A-Z][A-Z0-9_]*)%"));
  QStringList out;
  for (auto it = re.globalMatch(vorlage); it.hasNext();) {
    const QString name = it.next().captured(1);
    // Example: for "%NAME% %X1% %NAME%" and spalten {NAME}, the result is ["%X1%"]; each unknown
    // placeholder appears once.
    if (!spalten.contains(name) && !out.contains(QLatin1Char('%') + name + QLatin1Char('%')))
      out << QLatin1Char('%') + name + QLatin1Char('%');
  }
  return out;
}

QSet<QString> Spalten(const TOPXQuery &q) {
  QSet<QString> out;
  // Upper-cased to match the upper-case placeholders.
  for (int i = 0; i < q.FieldCount(); ++i)
    out << q.FieldName(i).toUpper();
  return out;
}

void PruefeAbfragen(QSqlDatabase db, const QList<TVorlagenAbfrage> &abfragen, const QString &nummer,
                    TPruefBericht &bericht) {
  QHash<QString, int> ausgefuehrt;
  QHash<QString, int> verschachtelt;
  for (const TVorlagenAbfrage &a : abfragen) {
    if (a.Anweisung.isEmpty()) {
      // The unit cell of the tableaus: its placeholders are the unit's columns.
      try {
        // LIMIT 0 yields the columns without any rows; UHRZEIT is added as the time part of
        // ZEITSTEMPEL.
        auto q = OpenQuery(db, QStringLiteral("SELECT EINSATZMITTEL.*, CAST(ZEITSTEMPEL AS TIME) AS UHRZEIT FROM "
                                              "EINSATZMITTEL LIMIT 0"));
        QSet<QString> spalten = Spalten(*q);
        // STATUSFARBE is accepted as if it were a column.
        spalten << QStringLiteral("STATUSFARBE");
        for (const QString &p : FremdePlatzhalter(a.Zeilenvorlage, spalten))
          bericht.Warnung(QStringLiteral("%1: Platzhalter %2 ist keine Spalte von EINSATZMITTEL und bleibt stehen.").arg(a.Datei, p));
      } catch (const std::exception &e) {
        bericht.Fehler(QStringLiteral("%1: Spalten von EINSATZMITTEL nicht lesbar: %2").arg(a.Datei, SqlFehler(e)));
      }
      continue;
    }
    if (a.Verschachtelt) {
      ++verschachtelt[a.Datei]; // its statement needs the outer row's values
      continue;
    }
    QString sql = a.Anweisung;
    // Each statement runs with the chosen incident number in place of @EINSATZNUMMER@.
    sql.replace(QLatin1String("@EINSATZNUMMER@"), nummer);
    try {
      auto q = OpenQuery(db, sql.trimmed());
      ++ausgefuehrt[a.Datei];
      if (!a.Zeilenvorlage.isEmpty()) {
        QSet<QString> spalten = Spalten(*q);
        // A STATUS column also makes STATUSFARBE known, and STATUS1 makes AUSRSTATUS known.
        if (spalten.contains(QStringLiteral("STATUS")))
          spalten << QStringLiteral("STATUSFARBE");
        if (spalten.contains(QStringLiteral("STATUS1")))
          spalten << QStringLiteral("AUSRSTATUS");
        for (const QString &p : FremdePlatzhalter(a.Zeilenvorlage, spalten))
          bericht.Warnung(QStringLiteral("%1 Zeile %2: Platzhalter %3 ist keine Spalte der Abfrage und bleibt stehen.")
                              .arg(a.Datei)
                              .arg(a.Zeile)
                              .arg(p));
      }
    } catch (const std::exception &e) {
      bericht.Fehler(QStringLiteral("%1 Zeile %2: die Abfrage scheitert: %3").arg(a.Datei).arg(a.Zeile).arg(SqlFehler(e)));
    }
  }
  // One OK line per file with at least one executed statement, with its nested blocks counted
  // there; a file with only nested blocks gets no line.
  for (auto it = ausgefuehrt.cbegin(); it != ausgefuehrt.cend(); ++it)
    bericht.Ok(QStringLiteral("%1: %2 Abfrage(n) mit Einsatz %3 ausgeführt%4.")
                   .arg(it.key())
                   .arg(it.value())
                   .arg(nummer)
                   .arg(verschachtelt.value(it.key())
                            ? QStringLiteral(" (%1 {innersql} nur mit Zeilenwerten ausführbar, nicht geprüft)")
                                  .arg(verschachtelt.value(it.key()))
                            : QString()));
}

void PruefeBericht(QSqlDatabase db, TMonitorSettings &ini, const QString &nummer, TPruefBericht &bericht) {
  // Checks each tag of a text against PROTOKOLL_TAGS, one query per tag; <%EINSATZNUMMER%> needs
  // no entry. A failed read ends the check of that text after one error.
  auto tagsPruefen = [&](const QString &wo, const QString &text) {
    for (const QString &tag : BerichtTags(text)) {
      if (tag.compare(QLatin1String("<%EINSATZNUMMER%>"), Qt::CaseInsensitive) == 0)
        continue;
      try {
        auto q = OpenQuery(db, QStringLiteral("SELECT TAG FROM PROTOKOLL_TAGS WHERE TAG='%1'").arg(SqlQuoteContent(tag)));
        if (q->Eof())
          bericht.Fehler(QStringLiteral("%1: das Tag %2 steht nicht in PROTOKOLL_TAGS.").arg(wo, tag));
      } catch (const std::exception &e) {
        bericht.Fehler(QStringLiteral("%1: PROTOKOLL_TAGS nicht lesbar: %2").arg(wo, SqlFehler(e)));
        return;
      }
    }
  };
  if (ini.Bool(TSetting::DruckenAktiv)) {
    const QString name = ini.String(TSetting::DruckenVorlage);
    const QString wo = QStringLiteral("Berichtsvorlage \"%1\"").arg(name);
    try {
      auto q = OpenQuery(db, QStringLiteral("SELECT PROTOKOLL FROM PROTOKOLLE WHERE NAME='%1'").arg(SqlQuoteContent(name)));
      if (q->Eof()) {
        bericht.Fehler(QStringLiteral("%1 ([Drucken] Vorlage) steht nicht in PROTOKOLLE: es wird nichts gedruckt.").arg(wo));
      } else {
        const QString text = q->Field(0).toString();
        Befunde(bericht, wo, PruefeVorlagenText(text, TVorlagenArt::vaBericht));
        tagsPruefen(wo, text);
        QList<TVorlagenAbfrage> abfragen;
        SammleAbfragen(wo, text, abfragen);
        // The report's own statements run with the same incident number as the templates'
        // statements.
        PruefeAbfragen(db, abfragen, nummer, bericht);
        // Reported as present even when findings were added above.
        bericht.Ok(QStringLiteral("%1 vorhanden.").arg(wo));
      }
    } catch (const std::exception &e) {
      bericht.Fehler(QStringLiteral("%1: PROTOKOLLE nicht lesbar: %2").arg(wo, SqlFehler(e)));
    }
  }
  // The TTS text is checked for its tags only when TTS is on.
  if (ini.Bool(TSetting::TTSAktiv))
    tagsPruefen(QStringLiteral("[TTS] Text"), ini.String(TSetting::TTSText));
}

} // namespace

void PruefeDatenbank(const QString &installDir, const QList<TVorlagenAbfrage> &abfragen, TPruefBericht &bericht,
                     const TPruefOptionen &optionen) {
  TPruefKontext ctx(installDir);
  TOPXDatenbank db(ctx);
  db.bClosing = true; // one try: no retries, no periodic check
  ctx.pDb = &db;
  TPruefLink link(ctx, db);
  const QString host = ctx.ini().String(TSetting::ServerHost);
  const int port = ctx.ini().Integer(TSetting::ServerPort);
  const QString server = QStringLiteral("%1:%2").arg(host).arg(port);

  // Every chunk that arrives is fed to the receiver at once; with the event loop run by Warte,
  // this is what sets bSettings or fills slLog.
  QObject::connect(&link.socket, &QTcpSocket::readyRead, [&] { link.Feed(link.socket.readAll()); });
  link.socket.connectToHost(host, quint16(port));
  // An unreachable server only warns: the other checks stand without the database, and the
  // template statements stay unchecked.
  if (!link.socket.waitForConnected(optionen.ServerWarteMs)) {
    bericht.Warnung(QStringLiteral("OPX-Server %1 nicht erreichbar (%2): die Abfragen der Vorlagen wurden nicht gegen "
                                   "die Datenbank geprüft.")
                        .arg(server, link.socket.errorString()));
    return;
  }
  // From here the context reports a connected link to the database code.
  ctx.bLink = true;
  // A frame that cannot be read (mostly a wrong link key) ends the wait: the settings would fail alike.
  if (!Warte([&] { return link.bSettings || !link.slLog.isEmpty(); }, optionen.ServerWarteMs)) {
    bericht.Fehler(QStringLiteral("OPX-Server %1 hat innerhalb von %2 s keine Datenbankeinstellungen geschickt.")
                       .arg(server)
                       .arg(optionen.ServerWarteMs / 1000));
    link.socket.abort();
    return;
  }
  // The wait was ended by a logged message, not by settings.
  if (!link.bSettings) {
    bericht.Fehler(QStringLiteral("Die Nachricht des OPX-Servers %1 ist nicht lesbar (%2); stimmt [Server] Schluessel mit "
                                  "dem Server überein?")
                       .arg(server, link.slLog.join(QStringLiteral("; "))));
    link.socket.abort();
    return;
  }
  // Only the settings message was needed from the link, so it is dropped before the queries run.
  link.socket.abort();
  if (!db.Connected()) {
    bericht.Fehler(QStringLiteral("Datenbank %1 lässt sich nicht öffnen: %2").arg(link.sInfo, link.sOpenError));
    return;
  }
  bericht.Ok(QStringLiteral("Datenbank %1 geöffnet (verschlüsselt, nur lesend).").arg(link.sInfo));

  QString nummer = QStringLiteral("-1");
  try {
    // The newest incident by opening time, ties going to the higher number. With no row, or when
    // EinsatzNummerText yields -1, a warning notes it.
    auto q = OpenQuery(db.database(), QStringLiteral("SELECT EINSATZNUMMER FROM EINSAETZE ORDER BY EROEFF DESC, "
                                                     "EINSATZNUMMER DESC LIMIT 1"));
    if (!q->Eof())
      nummer = EinsatzNummerText(q->Field(0).toString());
    if (nummer == u"-1")
      bericht.Warnung(QStringLiteral("Kein Einsatz in EINSAETZE: die Abfragen laufen mit der Einsatznummer -1."));
  } catch (const std::exception &e) {
    bericht.Fehler(QStringLiteral("EINSAETZE nicht lesbar: %1").arg(SqlFehler(e)));
  }
  // Runs even when EINSAETZE was not readable, then with -1.
  PruefeAbfragen(db.database(), abfragen, nummer, bericht);
  PruefeBericht(db.database(), ctx.ini(), nummer, bericht);
  db.Close();
}

// ---- The command --------------------------------------------------------------------------

int PruefeInstallation(const QString &installDir, TPruefBericht &bericht, const TPruefOptionen &optionen) {
  // Made absolute with exactly one trailing '/', since every check builds its file names by
  // appending to it.
  QString dir = QDir(installDir).absolutePath();
  if (!dir.endsWith(u'/'))
    dir += u'/';
  PruefeEinstellungen(dir, bericht);
  PruefeDateien(dir, bericht);
  // Runs before the database check, which executes the statements it returns.
  const QList<TVorlagenAbfrage> abfragen = PruefeVorlagen(dir, bericht);
  PruefeKartensatz(dir, bericht);
  PruefeDrucker(dir, bericht, optionen.ClientMs);
  PruefeStimme(dir, bericht);
  // The database check is optional, as it needs the server and may wait up to ServerWarteMs twice.
  if (optionen.Datenbank)
    PruefeDatenbank(dir, abfragen, bericht, optionen);
  return bericht.ExitCode();
}

int PruefenStarten(const QString &installDir, QTextStream &out, const TPruefOptionen &optionen) {
  TPruefBericht bericht;
  // Set before the checks so each line prints as it is added, between the heading and the summary.
  bericht.Ausgabe = [&](const QString &line) { out << line << Qt::endl; };
  out << QStringLiteral("Prüfung der Installation %1").arg(QDir::toNativeSeparators(installDir)) << Qt::endl;
  const int rc = PruefeInstallation(installDir, bericht, optionen);
  out << bericht.Zusammenfassung() << Qt::endl;
  return rc;
}

bool IstPruefenAufruf(int argc, char **argv) {
  return HatSchalter(argc, argv, "--pruefen");
}

int PruefenMain(int argc, char **argv) {
  // A QCoreApplication is created first: the database wait runs its event loop.
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  // Called without options, so the default argument of PruefenStarten applies.
  return PruefenStarten(Startpruefung::InstallDir(), out);
}
