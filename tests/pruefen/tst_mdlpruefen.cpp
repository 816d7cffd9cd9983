// "wachtafel --pruefen" against broken installations and against the demo installation, with
// the real test services: the OPX test server hands out the test database, CUPS has the two PDF
// queues of scripts/cups.sh, speech-dispatcher runs under scripts/pulse.sh.
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

#include "../shell/ConnectedInstall.h"
#include "MonitorSettings.h"
#include "TestUtil.h"
#include "mdlpruefen.h"

namespace {

// The path ends in a slash, so Demo appends a bare file name to it.
const QString kDemo = QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/");

QByteArray Demo(const char *name) { return testutil::ReadAll(kDemo + QLatin1String(name)); }

// Every file below a folder with its size, to see that the check wrote nothing.
QSet<QString> Dateien(const QString &dir) {
  // The set holds each entry as "path:size", including hidden entries and folders at any depth. A
  // new, removed or resized entry therefore makes two snapshots differ.
  QSet<QString> out;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    out << it.filePath() + QLatin1Char(':') + QString::number(it.fileInfo().size());
  }
  return out;
}

// rc stays -1 unless a run sets it. alles joins the report lines for failure messages.
struct TLauf {
  int rc = -1;
  QStringList zeilen;
  QString alles() const { return zeilen.join(u'\n'); }
};

// Runs the check in-process and keeps both its return code and its report lines. With datenbank
// false, the tests use no test server.
TLauf Pruefe(const QString &dir, bool datenbank) {
  TPruefOptionen o;
  o.Datenbank = datenbank;
  o.ServerWarteMs = 10000;
  TPruefBericht bericht;
  TLauf l;
  l.rc = PruefeInstallation(dir, bericht, o);
  l.zeilen = bericht.Zeilen();
  return l;
}

// A small installation that passes: gong, hydrant picture, a page without statements; printing
// and speech off (their own cases switch them on).
void Grundausstattung(const testutil::TempInstallDir &dir) {
  // main.txt holds only placeholders and no {sql}, so the base installation needs no database.
  testutil::WriteAll(dir.File(QStringLiteral("gong.wav")), Demo("gong.wav"));
  testutil::WriteAll(dir.File(QStringLiteral("hydrant.png")), Demo("hydrant.png"));
  testutil::WriteAll(dir.File(QStringLiteral("main.txt")), "<h1>{ORGANISATION}</h1>\n<p>{EINSATZ} {ZEIT}</p>\n");
}

// In every row of both tables, an OK line goes with rc 0, a WARNUNG line with rc 1 and a FEHLER
// line with rc 2.
struct TKaputt {
  const char *name;
  const char *ini;      // monitor.ini
  const char *datei;    // a file written into the folder ("" none; "-name" removes it)
  const char *inhalt;
  int rc;
  const char *zeile;    // the line the check must print
};

// Each name becomes the suffix of its test, e.g.
// Faelle/KaputteInstallation.GivesItsLineAndExitCode/AllGood. Googletest therefore needs the names
// to be unique and made of letters, digits and underscores only.
const TKaputt kKaputt[] = {
    {"AllGood", "[Drucken]\nAktiv=0\n", "", "", 0, "OK: monitor.ini: alle Einträge bekannt und gültig."},
    {"BelowMinimum", "[Monitor]\nDefaultinterval=500\n", "", "", 1,
     "WARNUNG: monitor.ini Zeile 2: [Monitor] Defaultinterval=500 liegt unter dem Mindestwert und wird als 1000 verwendet."},
    {"NotANumber", "[Server]\nHost=x\nPort=zweitausend\n", "", "", 2,
     "FEHLER: monitor.ini Zeile 3: [Server] Port=zweitausend ist keine ganze Zahl; es gilt der Standardwert 2200."},
    {"PortOutOfRange", "[Server]\nPort=70000\n", "", "", 2, "FEHLER: monitor.ini Zeile 2: [Server] Port=70000 liegt außerhalb von 1 bis 65535."},
    {"UnknownSection", "[Drukken]\nAktiv=1\n", "", "", 1,
     "WARNUNG: monitor.ini Zeile 1: unbekannter Abschnitt [Drukken]; seine Einträge werden nicht gelesen."},
    {"UnknownKey", "[Karte]\nZom=15\n", "", "", 1, "WARNUNG: monitor.ini Zeile 2: [Karte] Zom: unbekannter Schlüssel; er wird nicht gelesen."},
    {"DuplicateKey", "[Karte]\nZoom=15\nZoom=16\n", "", "", 1,
     "WARNUNG: monitor.ini Zeile 3: [Karte] Zoom steht doppelt; es gilt der Eintrag in Zeile 2."},
    {"MissingCaFile", "[Datenbank]\nCADatei=/nirgends/ca.pem\n", "", "", 2,
     "FEHLER: [Datenbank] CADatei: die CA-Datei /nirgends/ca.pem gibt es nicht."},
    {"UnclosedSqlInMainTxt", "", "main.txt", "<h1>x</h1>\n<p>{sql}SELECT 1</p>\n", 2,
     "FEHLER: main.txt Zeile 2: {sql} wird nicht geschlossen ({/sql} fehlt)."},
    {"MissingMainTxt", "", "-main.txt", "", 2, "FEHLER: main.txt fehlt: die Standard-Ansicht kann nicht gezeigt werden."},
    {"MissingGong", "", "-gong.wav", "", 1, "WARNUNG: gong.wav fehlt: Einsätze ohne eigenen Gong bekommen nur den Systemton."},
    {"GongIsNoWav", "", "gong_Brand.wav", "ID3 this is an mp3", 2,
     "FEHLER: gong_Brand.wav ist keine WAV-Datei; statt des Gongs ertönt der Systemton."},
    {"BrokenHydrantPicture", "", "hydrant.png", "not a picture", 2, "FEHLER: hydrant.png ist kein lesbares Bild"},
    {"UnknownMapSet", "[Karte]\nQuelle=Google\n", "", "", 2,
     "FEHLER: [Karte] Quelle=Google ist kein Kartensatz (OSM, OpenTopo, TopPlus, Sat); die Anzeige nimmt OSM."},
    {"AprtFilesMissing", "[APRT]\nAktiv=1\n", "", "", 2,
     "FEHLER: aprt_pud.txt fehlt, [APRT] Aktiv ist eingeschaltet: die Seite bleibt unverarbeitet."},
    {"UnknownPrinter", "[Drucken]\nAktiv=1\nDrucker2=Wachtafel_PDF2\nDrucker3=Keller\n", "", "", 2,
     "FEHLER: [Drucken] Drucker3: den Drucker Keller gibt es auf dem CUPS-Server nicht; sein Exemplar ginge an den "
     "Standarddrucker."},
    {"UnreadableIdleHours", "[Bildschirm]\nAus=23:00\nAn=6 Uhr\n", "", "", 1,
     "WARNUNG: [Bildschirm] Aus=23:00, An=6 Uhr: erwartet zwei Uhrzeiten wie 23:00 und 06:00; der Bildschirm bleibt an."},
    {"MissingAlarmProgram", "[TTS]\nAktiv=1\nRunProgramm=/opt/alarm/fehlt.sh\n", "", "", 2,
     "FEHLER: [TTS] RunProgramm: /opt/alarm/fehlt.sh gibt es nicht; beim Alarm startet kein Programm."},
};

class KaputteInstallation : public ::testing::TestWithParam<TKaputt> {};

// The order matters. The base files come first, then the ini, then the case's file, so a case can
// remove or overwrite a base file (main.txt, gong.wav, hydrant.png) or add one (gong_Brand.wav).
TEST_P(KaputteInstallation, GivesItsLineAndExitCode) {
  const TKaputt &k = GetParam();
  testutil::TempInstallDir dir;
  Grundausstattung(dir);
  dir.WriteIni(k.ini);
  const QString datei = QString::fromUtf8(k.datei);
  if (datei.startsWith(u'-'))
    QFile::remove(dir.File(datei.mid(1)));
  else if (!datei.isEmpty())
    testutil::WriteAll(dir.File(datei), k.inhalt);

  const TLauf l = Pruefe(dir.Path(), false);
  bool gefunden = false;
  // zeile is matched as a prefix of any report line. Other lines are ignored, and a case may give
  // only the start of a line whose end varies, as with the hydrant picture.
  for (const QString &z : l.zeilen)
    gefunden = gefunden || z.startsWith(QString::fromUtf8(k.zeile));
  EXPECT_TRUE(gefunden) << l.alles().toStdString();
  EXPECT_EQ(l.rc, k.rc) << l.alles().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faelle, KaputteInstallation, ::testing::ValuesIn(kKaputt),
                         [](const auto &info) { return std::string(info.param.name); });

// The statements of the templates against the test database, through the OPX test server.
struct TDbFall {
  const char *name;
  const char *mainTxt;
  const char *ini;
  int rc;
  const char *zeile;
};

const TDbFall kDbFaelle[] = {
    {"StatementsRun", "<p>{sql}SELECT EINSATZNUMMER, ORTSTEIL FROM EINSAETZE WHERE EINSATZNUMMER=@EINSATZNUMMER@|%ORTSTEIL%{/sql}</p>",
     "", 0, "OK: main.txt: 1 Abfrage(n) mit Einsatz "},
    {"SyntaxError", "<h1>x</h1>\n\n<p>{sql}SELECT EINSATZNUMMER FROM EINSAETZE WHERE{/sql}</p>", "", 2,
     "FEHLER: main.txt Zeile 3: die Abfrage scheitert: "},
    {"WritingStatementRefused", "{sql}DELETE FROM EINSAETZE{/sql}", "", 2, "FEHLER: main.txt Zeile 1: die Abfrage scheitert: "},
    {"RowPlaceholderNoColumn", "{sql}SELECT EINSATZNUMMER FROM EINSAETZE|<td>%ORT%</td>{/sql}", "", 1,
     "WARNUNG: main.txt Zeile 1: Platzhalter %ORT% ist keine Spalte der Abfrage und bleibt stehen."},
    {"ReportTemplateMissing", "<p></p>", "[Drucken]\nAktiv=1\nVorlage=GIBTESNICHT\n", 2,
     "FEHLER: Berichtsvorlage \"GIBTESNICHT\" ([Drucken] Vorlage) steht nicht in PROTOKOLLE: es wird nichts gedruckt."},
    {"WrongLinkKey", "<p></p>", "[Server]\nSchluessel=falsch\n", 2, "FEHLER: Die Nachricht des OPX-Servers "},
};

class DatenbankPruefung : public ::testing::TestWithParam<TDbFall> {};

// The case's main.txt is written after the base installation. In the other order, Grundausstattung
// would overwrite the template under test.
TEST_P(DatenbankPruefung, GivesItsLineAndExitCode) {
  const TDbFall &f = GetParam();
  TConnectedInstall inst;
  ASSERT_TRUE(inst.Start(QString::fromUtf8(f.ini)));
  Grundausstattung(inst.dir);
  testutil::WriteAll(inst.dir.File(QStringLiteral("main.txt")), f.mainTxt);
  const TLauf l = Pruefe(inst.dir.Path(), true);
  bool gefunden = false;
  for (const QString &z : l.zeilen)
    gefunden = gefunden || z.startsWith(QString::fromUtf8(f.zeile));
  EXPECT_TRUE(gefunden) << l.alles().toStdString();
  EXPECT_EQ(l.rc, f.rc) << l.alles().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faelle, DatenbankPruefung, ::testing::ValuesIn(kDbFaelle),
                         [](const auto &info) { return std::string(info.param.name); });

// The database check is on, but nothing listens on port 1 of the loopback address. The test
// expects a warning with rc 1 rather than an error.
TEST(Pruefen, UnreachableServerIsAWarningAndTheRestStillChecked) {
  testutil::TempInstallDir dir;
  Grundausstattung(dir);
  dir.WriteIni("[Server]\nHost=127.0.0.1\nPort=1\n");
  const TLauf l = Pruefe(dir.Path(), true);
  EXPECT_EQ(l.rc, 1) << l.alles().toStdString();
  EXPECT_TRUE(l.alles().contains(QStringLiteral("WARNUNG: OPX-Server 127.0.0.1:1 nicht erreichbar"))) << l.alles().toStdString();
}

// The demo installation as scripts/demo.sh runs it, pointed at the test services: all good, and
// the folder is exactly as before (no log, no cache folder).
TEST(Pruefen, DemoInstallationPassesAndNothingIsWritten) {
  // The connection settings that Start wrote are read before the demo files are copied. Copying
  // does not touch them, because the demo's monitor.ini and tiles.py are skipped.
  TConnectedInstall inst;
  ASSERT_TRUE(inst.Start());
  const QByteArray verbindung = testutil::ReadAll(inst.dir.File(QStringLiteral("monitor.ini")));
  QDirIterator it(kDemo, QDir::Files);
  while (it.hasNext()) {
    it.next();
    if (it.fileName() != u"monitor.ini" && it.fileName() != u"tiles.py") {
      ASSERT_TRUE(testutil::WriteAll(inst.dir.File(it.fileName()), testutil::ReadAll(it.filePath())));
    }
  }
  // The demo's own settings, with its [Server] and [Datenbank] taken from the test services.
  QString ini = QString::fromUtf8(Demo("monitor.ini"));
  // These removals keep the demo's own Host, Port and CADatei lines from standing beside the
  // values taken from the test services. The test-service settings come first in the written file.
  ini.replace(QStringLiteral("Host=127.0.0.1\nPort=2200\n"), QString());
  ini.replace(QStringLiteral("CADatei=/tmp/wachtafel-demo-db/tls/ca.pem\n"), QString());
  ASSERT_TRUE(testutil::WriteAll(inst.dir.File(QStringLiteral("monitor.ini")), verbindung + ini.toUtf8()));

  // The snapshot is taken after all files are written. Any log, cache folder or rewritten file
  // that the check leaves behind changes the set compared at the end.
  const QSet<QString> vorher = Dateien(inst.dir.Path());
  QString text;
  QTextStream out(&text);
  TPruefOptionen o;
  o.ServerWarteMs = 10000;
  // Unlike Pruefe, PruefenStarten is given the QTextStream, and the test reads the summary and the
  // result line from the text written to it.
  const int rc = PruefenStarten(inst.dir.Path(), out, o);
  EXPECT_EQ(rc, 0) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Ergebnis: alles in Ordnung."))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("OK: main.txt: "))) << text.toStdString(); // its statements ran
  EXPECT_EQ(Dateien(inst.dir.Path()), vorher);
}

} // namespace
