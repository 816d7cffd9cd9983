/*
 * Keeps a bounded list of alarm records, oldest first, and closes each one when all expected steps
 * have come or when the periodic time-out check finds it too old. Rahmen opens a record and starts
 * a 5-second timer. Each step report goes through Schritt, which finds the newest open record of
 * the deployment, inserts the step by its offset from the frame and rechecks completeness. Closing
 * passes one log line to OnLogZeile when it is set, and the timer stops once no record is open.
 * Letzte, AlsText and AlsHtml show the records newest first.
 */
#include "AlarmAufzeichnung.h"

#include <QLocale>

namespace {

// Milliseconds as seconds with one decimal and a German comma: 1234 gives "1,2 s".
QString Sekunden(qint64 ms) { return QLocale(QLocale::German).toString(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s"); }

// Steps that mark a record as bad: shown in red in the HTML and lowering its log line to level 3.
bool Fehlschlag(TAlarmSchritt a) { return a == TAlarmSchritt::asDruckAbgelehnt || a == TAlarmSchritt::asBildschirmAus; }

} // namespace

TAlarmAufzeichnung::TAlarmAufzeichnung(const TClock &clock, int behalten, QObject *parent)
    : QObject(parent), oClock(clock), iBehalten(qMax(1, behalten)), oTimer(new QTimer(this)) {
  oTimer->setInterval(5000);
  connect(oTimer, &QTimer::timeout, this, &TAlarmAufzeichnung::PruefeZeitablauf);
}

TAlarmEintrag *TAlarmAufzeichnung::Offen(const QString &einsatz) {
  // Searches from the newest end; closed records of the same deployment are skipped, so after
  // closing, a new Rahmen opens a fresh record.
  for (qsizetype i = arrEintraege.size() - 1; i >= 0; --i)
    if (arrEintraege[i].Einsatz == einsatz && arrEintraege[i].Offen)
      return &arrEintraege[i];
  return nullptr;
}

void TAlarmAufzeichnung::Rahmen(const QString &einsatz, bool probe) {
  // A frame for a deployment that is still open adds nothing, not even a step.
  if (Offen(einsatz))
    return;
  TAlarmEintrag e;
  e.Einsatz = einsatz;
  e.Rahmen = oClock.Now();
  e.Probe = probe;
  e.Schritte.append({TAlarmSchritt::asRahmen, 0, QStringLiteral("Rahmen")});
  arrEintraege.append(e);
  // With 20 kept, appending the 21st drops the oldest; if that one is still open it is closed as
  // timed out first, so its log line is still written.
  while (arrEintraege.size() > iBehalten) {
    if (arrEintraege.first().Offen)
      Schliessen(arrEintraege.first(), true);
    arrEintraege.removeFirst();
  }
  if (!oTimer->isActive())
    oTimer->start();
}

void TAlarmAufzeichnung::Erwarte(const QString &einsatz, bool gong, int ansagen, int drucke, bool bildschirm) {
  if (TAlarmEintrag *e = Offen(einsatz)) {
    e->bGong = gong;
    // Negative counts are taken as 0.
    e->iAnsagen = qMax(0, ansagen);
    e->iDrucke = qMax(0, drucke);
    e->bBildschirm = bildschirm;
    // Rechecked because changed expectations may already be met, e.g. printouts lowered to 0 after
    // page and gong have come.
    PruefeVollstaendig(*e);
  }
}

void TAlarmAufzeichnung::ErwarteDrucke(const QString &einsatz, int drucke) {
  if (TAlarmEintrag *e = Offen(einsatz)) {
    e->iDrucke = qMax(0, drucke);
    PruefeVollstaendig(*e);
  }
}

void TAlarmAufzeichnung::Schritt(const QString &einsatz, TAlarmSchritt art, const QString &text) {
  TAlarmEintrag *e = Offen(einsatz);
  if (!e)
    return;
  // Clamped at 0 so that a clock set back before the frame cannot give a negative offset.
  const qint64 ms = qMax<qint64>(0, e->Rahmen.msecsTo(oClock.Now()));
  // Keep the steps in time order; equal times stay in arrival order.
  qsizetype at = e->Schritte.size();
  // Walks back only over later steps: with offsets 0, 1200, 3000 a new step at 1200 goes in at
  // index 2, behind the earlier 1200.
  while (at > 0 && e->Schritte[at - 1].Ms > ms)
    --at;
  e->Schritte.insert(at, {art, ms, text});
  PruefeVollstaendig(*e);
}

void TAlarmAufzeichnung::SeiteAngezeigt(const QString &einsatz) {
  Schritt(einsatz, TAlarmSchritt::asSeite, QStringLiteral("Seite"));
}
void TAlarmAufzeichnung::GongGestartet(const QString &einsatz, const QString &datei) {
  Schritt(einsatz, TAlarmSchritt::asGong,
          datei.isEmpty() ? QStringLiteral("Gong (Systemton)") : QStringLiteral("Gong %1").arg(datei));
}
void TAlarmAufzeichnung::AnsageGesprochen(const QString &einsatz, int nummer) {
  Schritt(einsatz, TAlarmSchritt::asAnsage, QStringLiteral("Ansage %1").arg(nummer));
}
void TAlarmAufzeichnung::DruckAngenommen(const QString &einsatz, const QString &queue, const QString &auftrag) {
  Schritt(einsatz, TAlarmSchritt::asDruckAngenommen, QStringLiteral("Druck %1 angenommen (Auftrag %2)").arg(queue, auftrag));
}
void TAlarmAufzeichnung::DruckAbgelehnt(const QString &einsatz, const QString &queue, const QString &grund) {
  Schritt(einsatz, TAlarmSchritt::asDruckAbgelehnt, QStringLiteral("Druck %1 abgelehnt: %2").arg(queue, grund));
}
void TAlarmAufzeichnung::BildschirmAn(const QString &einsatz, const QString &weg) {
  Schritt(einsatz, TAlarmSchritt::asBildschirmAn, QStringLiteral("Bildschirm an (%1)").arg(weg));
}
void TAlarmAufzeichnung::BildschirmNichtAn(const QString &einsatz, const QString &grund) {
  Schritt(einsatz, TAlarmSchritt::asBildschirmAus, QStringLiteral("Bildschirm nicht bestätigt: %1").arg(grund));
}

void TAlarmAufzeichnung::PruefeVollstaendig(TAlarmEintrag &e) {
  if (!e.Offen)
    return;
  int seite = 0, gong = 0, ansagen = 0, drucke = 0, bildschirm = 0;
  for (const auto &s : e.Schritte)
    switch (s.Art) {
    case TAlarmSchritt::asSeite: ++seite; break;
    case TAlarmSchritt::asGong: ++gong; break;
    case TAlarmSchritt::asAnsage: ++ansagen; break;
    case TAlarmSchritt::asDruckAngenommen:
    // A refused printout counts as handled just like an accepted one, whereas asBildschirmAus does
    // not count as screen on, so a record that expects the screen stays open until the time-out.
    case TAlarmSchritt::asDruckAbgelehnt: ++drucke; break;
    case TAlarmSchritt::asBildschirmAn: ++bildschirm; break;
    default: break;
    }
  // The page is always required and the gong only when bGong; with iAnsagen 2 two announcement
  // steps are needed.
  if (seite && (!e.bGong || gong) && ansagen >= e.iAnsagen && drucke >= e.iDrucke && (!e.bBildschirm || bildschirm))
    Schliessen(e, false);
}

void TAlarmAufzeichnung::Schliessen(TAlarmEintrag &e, bool zeitablauf) {
  // Once cleared, Offen no longer finds this record, so later steps for the deployment are
  // dropped.
  e.Offen = false;
  e.Unvollstaendig = zeitablauf;
  if (!OnLogZeile)
    return;
  // Level 3 when timed out or when any step failed, otherwise 5.
  bool schlecht = zeitablauf;
  for (const auto &s : e.Schritte)
    schlecht = schlecht || Fehlschlag(s.Art);
  OnLogZeile(schlecht ? 3 : 5, LogZeile(e));
}

void TAlarmAufzeichnung::PruefeZeitablauf() {
  const QDateTime now = oClock.Now();
  bool offen = false;
  for (auto &e : arrEintraege) {
    // With the default of 180, a record is closed on the first check at least 180 s after its
    // frame, up to one timer interval later.
    if (e.Offen && e.Rahmen.secsTo(now) >= ZeitablaufSekunden)
      Schliessen(e, true);
    offen = offen || e.Offen;
  }
  // The timer is only started again by the next Rahmen.
  if (!offen)
    oTimer->stop();
}

QList<TAlarmEintrag> TAlarmAufzeichnung::Letzte() const {
  // A reversed copy, so the newest record comes first.
  QList<TAlarmEintrag> out(arrEintraege.crbegin(), arrEintraege.crend());
  return out;
}

QString TAlarmAufzeichnung::LogZeile(const TAlarmEintrag &e) {
  QStringList teile;
  for (const auto &s : e.Schritte)
    teile << s.Text + QLatin1Char(' ') + Sekunden(s.Ms);
  // For example "Probealarm 4711: " followed by the steps joined with "; ".
  QString out = QStringLiteral("%1 %2: ").arg(e.Probe ? QStringLiteral("Probealarm") : QStringLiteral("Alarm"), e.Einsatz) +
                teile.join(QStringLiteral("; "));
  if (e.Unvollstaendig)
    out += QStringLiteral(" (unvollständig)");
  return out;
}

QString TAlarmAufzeichnung::AlsText() const {
  QStringList zeilen;
  // Records still open get "(läuft)" appended after their log line.
  for (const auto &e : Letzte())
    zeilen << e.Rahmen.toString(QStringLiteral("dd.MM.yy HH:mm:ss")) + QStringLiteral(" | ") + LogZeile(e) +
                  (e.Offen ? QStringLiteral(" (läuft)") : QString());
  return zeilen.join(u'\n');
}

QString TAlarmAufzeichnung::AlsHtml() const {
  QString html = QStringLiteral("<h1>Letzte Alarme</h1>\n<table class=\"letzte_alarme\">\n"
                                "<tr><th>Zeit</th><th>Einsatz</th><th>Schritte</th></tr>\n");
  for (const auto &e : Letzte()) {
    QString schritte;
    for (const auto &s : e.Schritte)
      schritte += QStringLiteral("<li%1>%2 <small>%3</small></li>")
                      .arg(Fehlschlag(s.Art) ? QStringLiteral(" style=\"color:#c00\"") : QString(),
                           s.Text.toHtmlEscaped(), Sekunden(s.Ms));
    if (e.Offen)
      schritte += QStringLiteral("<li><i>läuft</i></li>");
    else if (e.Unvollstaendig)
      schritte += QStringLiteral("<li style=\"color:#c00\">unvollständig</li>");
    html += QStringLiteral("<tr><td>%1</td><td>%2%3</td><td><ul>%4</ul></td></tr>\n")
                .arg(e.Rahmen.toString(QStringLiteral("dd.MM.yy HH:mm:ss")), e.Einsatz.toHtmlEscaped(),
                     e.Probe ? QStringLiteral(" (Probealarm)") : QString(), schritte);
  }
  return html + QStringLiteral("</table>\n");
}
