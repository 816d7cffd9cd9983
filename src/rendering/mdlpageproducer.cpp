/*
 * Builds a viewer page from a template file or an embedded resource by running replacement passes
 * in a fixed order. A per-thread flag refuses a second build that starts before the first one
 * ends. AlarmTimerText gives the elapsed-time text for the alarm tag. Failures inside the passes
 * are logged, and the text built so far is returned.
 */
#include "mdlpageproducer.h"

#include <QLocale>
#include <QScopeGuard>

#include "BravikSys.Clock.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Format.h"
#include "MonitorSettings.h"
#include "WachtafelContext.h"
#include "WachtafelResources.h"
#include "mdlhtmlfunktionen.h"
#include "mdlsqltohtml.h"
#include "mdltableau.h"

// Example: an alarm on day 1 at 10:00 and now on day 2 at 11:05 give 86400 + 3900 = 90300 seconds,
// cut to 3900 and shown as 01:05; the fixed date only carries the time into FormatDateTime.
QString AlarmTimerText(const QDateTime &alarm, const QDateTime &now) {
  if (!alarm.isValid())
    return FormatDateTime(QStringLiteral("hh:nn"), QDateTime(QDate(2000, 1, 1), now.time()));
  // Wall-clock difference, as the two times read on the station's clock.
  qint64 secs = alarm.date().daysTo(now.date()) * 86400 + alarm.time().secsTo(now.time());
  // The absolute value keeps an alarm time later than now from going negative, and the modulo
  // drops whole days.
  secs = (secs < 0 ? -secs : secs) % 86400;
  return FormatDateTime(QStringLiteral("hh:nn"),
                        QDateTime(QDate(2000, 1, 1), QTime(0, 0).addSecs(int(secs))));
}

namespace {
// Per thread: the display builds its page on a worker thread, tools and tests on their own.
thread_local bool bPageBuilding = false;
} // namespace

bool PageBuildRunning() { return bPageBuilding; }

QString ProducePage(TWachtafelContext &ctx, const QString &pageName, const TClock *clock, TExternSections *sections) {
  if (bPageBuilding) {
    ctx.LogQuietly(logWarnung, QStringLiteral("Seitenaufbau läuft noch; weiterer Aufbau von %1 nicht gestartet").arg(pageName));
    return QString();
  }
  bPageBuilding = true;
  // Clears the flag on every exit, including the early return for a missing file and any
  // exception.
  const auto done = qScopeGuard([] { bPageBuilding = false; });
  const TClock &clk = ClockOf(clock);
  QString text;
  try {
    if (pageName.startsWith(QLatin1String("res"))) {
      text = loadresource(pageName);
    } else {
      try {
        text = LoadTextFile(pageName);
      } catch (const std::exception &) {
        return QStringLiteral("Seite ") + pageName + QStringLiteral(" nicht vorhanden.");
      }
    }

    // Runs before the "{sql}" pass, so statements can contain the deployment number.
    text = ReplaceTag(QStringLiteral("{EINSATZ}"), EinsatzNummerText(ctx.einsatznummer), text);
    if (ctx.ini().Bool(TSetting::APRTAktiv)) {
      text = ReplaceTag(QStringLiteral("{VERFUEGBARKEIT}"), LoadTextFile(ctx.InstallDir() + QStringLiteral("aprt_pud.txt")), text);
      text = ReplaceTag(QStringLiteral("{APRTRM}"), LoadTextFile(ctx.InstallDir() + QStringLiteral("aprt_rm.txt")), text);
    } else {
      text = ReplaceTag(QStringLiteral("{VERFUEGBARKEIT}"), QString(), text);
      text = ReplaceTag(QStringLiteral("{APRTRM}"), QString(), text);
    }
    // The database pass only runs when a block tag is present in any letter case; its connection
    // error also lands in the outer handler.
    if (text.contains(QLatin1String("{sql}"), Qt::CaseInsensitive))
      text = SqlToHtml(ctx, text, ctx.database(), clock);
    text = EvaluateIf(text);
    text = ExpandTableau(ctx, text);
    text = sections ? sections->Expand(text) : ExpandExtern(ctx, text);

    // One reading of the clock, so the date, the weekday and both time tags show the same instant.
    const QDateTime now = clk.Now();
    text = ReplaceTag(QStringLiteral("{DATUM}"), ShortDateText(now.date()), text);
    text = ReplaceTag(QStringLiteral("{ORGANISATION}"), ctx.ini().String(TSetting::AllgemeinOrganisation), text);
    text = ReplaceTag(QStringLiteral("{TAG}"), FormatDateTime(QStringLiteral("dddd"), now), text);
    const QString time = FormatDateTime(QStringLiteral("hh:nn"), now);
    text = ReplaceTag(QStringLiteral("{UHRZEIT}"), time, text);
    text = ReplaceTag(QStringLiteral("{ZEIT}"), time, text);
    text = ReplaceTag(QStringLiteral("{ALARMTIMER}"), AlarmTimerText(ctx.alarmtimestamp, now), text);
  } catch (const std::exception &e) {
    ctx.LogQuietly(logFehler, QStringLiteral("Fehler bei Extern: ") + ErrorMessage(e));
  } catch (...) {
    ctx.LogQuietly(logFehler, QStringLiteral("Fehler bei Extern: unbekannter Fehler"));
  }
  return text;
}
