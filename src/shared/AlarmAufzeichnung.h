#pragma once
// The record of every alarm: per deployment the steps that reached the crew, each with its time
// since the frame arrived (frame, page on screen, gong, each announcement, each printout taken
// or refused by CUPS, screen confirmed on). A record is complete when every expected step has
// come; then, or when the time-out has passed, one log line is written. The last records (20 by
// default) stay for the "Letzte Alarme" list.
//
// Life of a record: Rahmen() opens it -> the workflow reports its steps (unknown deployments
// are ignored) -> complete or timed out: closed, its log line goes to OnLogZeile -> dropped when
// more than the kept number are newer. UI thread only; times come from the injected clock.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "BravikSys.Clock.h"

enum class TAlarmSchritt {
  asRahmen,          // the server's frame (or the deployment check) started the alarm
  asSeite,           // the page is on the screen
  asGong,            // the gong started
  asAnsage,          // one announcement was spoken
  asDruckAngenommen, // CUPS took a printout (queue, job id)
  asDruckAbgelehnt,  // a printout was refused (queue, reason)
  asBildschirmAn,    // the screen reported "on"
  asBildschirmAus,   // the screen did not confirm "on"
};

struct TAlarmSchrittEintrag {
  TAlarmSchritt Art;
  qint64 Ms = 0; // since the frame
  QString Text;  // German, e.g. "Druck Wachtafel_PDF angenommen (Auftrag Wachtafel_PDF-12)"
};

struct TAlarmEintrag {
  QString Einsatz;
  QDateTime Rahmen;
  bool Probe = false;     // a test alarm
  bool Offen = true;      // still waiting for steps
  bool Unvollstaendig = false; // closed by the time-out
  QList<TAlarmSchrittEintrag> Schritte; // in the order of their times
  // What completes the record (set by Erwarte).
  bool bGong = true, bBildschirm = false;
  int iAnsagen = 0, iDrucke = 0;
};

class TAlarmAufzeichnung : public QObject {
  Q_OBJECT
public:
  explicit TAlarmAufzeichnung(const TClock &clock = TClock::System(), int behalten = 20, QObject *parent = nullptr);

  // A new alarm of `einsatz`; a record of the same deployment that is still open is kept (a
  // repeated server message is no new alarm).
  void Rahmen(const QString &einsatz, bool probe = false);
  // What the alarm will do, so that the record knows when it is complete (default: page and
  // gong only).
  void Erwarte(const QString &einsatz, bool gong, int ansagen, int drucke, bool bildschirm);
  // Corrects the number of printouts expected (no report template, or a report that failed whole).
  void ErwarteDrucke(const QString &einsatz, int drucke);

  void SeiteAngezeigt(const QString &einsatz);
  void GongGestartet(const QString &einsatz, const QString &datei);
  void AnsageGesprochen(const QString &einsatz, int nummer);
  void DruckAngenommen(const QString &einsatz, const QString &queue, const QString &auftrag);
  void DruckAbgelehnt(const QString &einsatz, const QString &queue, const QString &grund);
  void BildschirmAn(const QString &einsatz, const QString &weg);
  void BildschirmNichtAn(const QString &einsatz, const QString &grund);

  // Closes records older than the time-out (the internal timer calls it every few seconds).
  void PruefeZeitablauf();
  int ZeitablaufSekunden = 180;

  // Newest first.
  QList<TAlarmEintrag> Letzte() const;
  // The list for the window: plain text (one line per alarm) and an HTML table.
  QString AlsText() const;
  QString AlsHtml() const;
  // The log line of a record: "Alarm 4711: Rahmen 0,0 s; Seite 1,2 s; ...".
  static QString LogZeile(const TAlarmEintrag &e);

  // Gets the log line of every closed record (level 5 in the display's log; 3 when a printout
  // was refused or the screen did not confirm).
  std::function<void(int level, const QString &line)> OnLogZeile;

private:
  TAlarmEintrag *Offen(const QString &einsatz);
  void Schritt(const QString &einsatz, TAlarmSchritt art, const QString &text);
  void PruefeVollstaendig(TAlarmEintrag &e);
  void Schliessen(TAlarmEintrag &e, bool zeitablauf);

  const TClock &oClock;
  int iBehalten;
  QList<TAlarmEintrag> arrEintraege; // oldest first
  QTimer *oTimer;
};
