#pragma once
// Restart memory of the alarm: the last deployment this display has alarmed (gong, speech,
// printout), kept in "LetzterAlarm.json" in the installation folder, so that a display restarted
// during a deployment (crash, watchdog, power, edited settings) shows it again at once but does
// not alarm the crew a second time.
//
// A deployment is identified by its number and its opening time (EROEFF), so a number that comes
// again for another deployment alarms as usual. Only the last alarmed deployment is kept.
//
// The file is read once, when the object is made; a missing file is the normal first start. A
// file that cannot be read, is no such record, has another version or belongs to another display
// ("Anzeige"/"ID") is ignored with one log line. Merken() writes the whole file anew through
// QSaveFile, so a crash or power cut leaves the old record or the new one, never half of one. An
// unwritable folder gives one log line; the memory then still holds for the running program.
//
// File (UTF-8 JSON):
//   {"version": 1, "anzeige": "1", "einsatz": "26030",
//    "eroeffnet": "2026-12-14T08:15:00.000", "alarmiert": "2026-12-14T08:15:03.120"}
// Times are local times as the database gives them; "alarmiert" is for the administrator only.
#include <QDateTime>
#include <QString>
#include <functional>

class TAlarmGedaechtnis {
public:
  static constexpr int kVersion = 1;
  static constexpr const char *kDateiname = "LetzterAlarm.json";

  // level as in the display's log (3 = "FEHLER", 4 = "Warnung", 6 = "Info").
  using TLog = std::function<void(int level, const QString &text)>;

  // installDir: the installation folder; anzeigeId: "Anzeige"/"ID" of this display (may be empty).
  TAlarmGedaechtnis(const QString &installDir, const QString &anzeigeId, TLog log = {});

  // True when exactly this deployment (number and opening time) was the last one alarmed.
  bool SchonAlarmiert(const QString &einsatznummer, const QDateTime &eroeffnet) const;
  // Records the deployment as alarmed now and writes the file.
  void Merken(const QString &einsatznummer, const QDateTime &eroeffnet);
  // The same in two steps: recorded at once (SchonAlarmiert sees it), the file written by
  // Speichern, which does nothing when nothing is waiting to be written.
  void Vormerken(const QString &einsatznummer, const QDateTime &eroeffnet);
  void Speichern();

  QString Dateiname() const { return sDatei; }
  // The remembered deployment number; empty when none.
  QString Einsatznummer() const { return sEinsatz; }

private:
  void Lesen();
  void Log(int level, const QString &text) const;

  QString sDatei;
  QString sAnzeige;
  TLog fnLog;
  QString sEinsatz;
  QDateTime dtEroeffnet;
  QDateTime dtAlarmiert;
  bool bUngespeichert = false;
  bool bSchreibfehlerGemeldet = false;
};
