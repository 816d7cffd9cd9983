#pragma once
// "wachtafel --pruefen": checks an installation before an alarm needs it, and writes what it
// found in German on stdout, one line per finding ("OK: ", "WARNUNG: ", "FEHLER: ") and a
// summary. Exit code 0 all good, 1 warnings, 2 errors.
//
// What it looks at: "monitor.ini" against the settings table (unknown sections and keys, values
// of the wrong type or below their bounds, files named by keys), the templates the display
// reads from its folder (block tags, placeholders, with file and line), the gong and hydrant
// pictures, the map set's cache folders, the printers of [Drucken] on the CUPS server, a German
// voice for the announcement, and, when the OPX server answers, the database it names: opened
// read-only the way the display opens it, every "{sql}" statement of the templates and of the
// report template run once with the newest deployment.
//
// The check never writes: no log file, no cache folder, no database change (read-only session
// and the reading-statement filter), nothing printed, played or spoken. The one thing it sends
// is the display's own answer to the server's settings message.
#include <QString>
#include <QStringList>
#include <functional>

class QTextStream;

enum class TPruefStufe { psOk, psWarnung, psFehler };

class TPruefBericht {
public:
  void Ok(const QString &text) { Add(TPruefStufe::psOk, text); }
  void Warnung(const QString &text) { Add(TPruefStufe::psWarnung, text); }
  void Fehler(const QString &text) { Add(TPruefStufe::psFehler, text); }
  void Add(TPruefStufe stufe, const QString &text);

  int Fehler() const { return iFehler; }
  int Warnungen() const { return iWarnungen; }
  // 0 all good, 1 warnings, 2 errors.
  int ExitCode() const { return iFehler ? 2 : iWarnungen ? 1 : 0; }
  // Every line so far, with its prefix.
  const QStringList &Zeilen() const { return slZeilen; }
  // "Ergebnis: ..." line.
  QString Zusammenfassung() const;

  // Sees every line as it is added (the command prints them at once).
  std::function<void(const QString &line)> Ausgabe;

private:
  QStringList slZeilen;
  int iFehler = 0;
  int iWarnungen = 0;
};

struct TPruefOptionen {
  // Longest wait for the server's settings message and for the database to open.
  int ServerWarteMs = 15000;
  // Longest run of one CUPS client call.
  int ClientMs = 5000;
  // Ask the server and run the statements (off: everything else only).
  bool Datenbank = true;
};

// The single checks; each adds its lines to the report. `installDir` ends with "/".
void PruefeEinstellungen(const QString &installDir, TPruefBericht &bericht);
void PruefeDateien(const QString &installDir, TPruefBericht &bericht);
void PruefeKartensatz(const QString &installDir, TPruefBericht &bericht);
void PruefeDrucker(const QString &installDir, TPruefBericht &bericht, int clientMs);
void PruefeStimme(const QString &installDir, TPruefBericht &bericht);

// One "{sql}" block of a template file, for the database check.
struct TVorlagenAbfrage {
  QString Datei; // file name as shown ("main.txt")
  int Zeile = 0;
  QString Anweisung;
  QString Zeilenvorlage;
  bool Verschachtelt = false;
};
// Checks the template files and returns their statements.
QList<TVorlagenAbfrage> PruefeVorlagen(const QString &installDir, TPruefBericht &bericht);
// Asks the server for the database settings, opens the database read-only and runs the
// statements (and the report template's) with the newest deployment.
void PruefeDatenbank(const QString &installDir, const QList<TVorlagenAbfrage> &abfragen, TPruefBericht &bericht,
                     const TPruefOptionen &optionen);

// All checks in order; returns the exit code.
int PruefeInstallation(const QString &installDir, TPruefBericht &bericht, const TPruefOptionen &optionen = {});
// The command: lines to `out` as they come, then the summary; returns the exit code.
int PruefenStarten(const QString &installDir, QTextStream &out, const TPruefOptionen &optionen = {});

// "wachtafel --pruefen": true when the arguments ask for it; PruefenMain then runs instead of
// the display (no window, so it also works over ssh). The installation folder is
// $WACHTAFEL_INSTALLDIR or the program's folder, as for the display.
bool IstPruefenAufruf(int argc, char **argv);
int PruefenMain(int argc, char **argv);
