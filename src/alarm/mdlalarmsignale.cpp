// The alarm signals of a new deployment: the external alarm program, the gong chosen by type
// and keyword, and the spoken announcements driven by the speech timer. Which gong and when
// each announcement comes are the pure rules of mdlalarmhelpers. A test alarm takes part with
// what its settings allow ("Probealarm"/"Gong", "Ansage"), never with the external program.
#include <QFileInfo>
#include <QThread>

#include "AlarmAufzeichnung.h"
#include "Guarded.h"
#include "MonitorSettings.h"
#include "PlatformAlarm.h"
#include "Probealarm.h"
#include "WachtafelContext.h"
#include "mdlReportEngine.h"
#include "mdlalarmhelpers.h"
#include "mdlwachtafel.h"

using namespace mdlalarmhelpers;

void TAlarmWorkflow::PlayAlarm() {
  TMonitorSettings &ini = oCtx.ini();
  const bool tts = ini.Bool(TSetting::TTSAktiv) && (!bProbe || ini.Bool(TSetting::ProbealarmAnsage));
  const QString program = ini.String(TSetting::TTSRunProgramm);
  // The external program may call out the crew (pagers, sirens): a test alarm never starts it.
  if (tts && !bProbe && !program.trimmed().isEmpty()) {
    // Started without a shell; a program that cannot be started is not logged, the alarm goes on.
    try {
      Platform::StartProgram(program);
    } catch (...) {
    }
    // The program gets its head start before the gong (a short pause, no event loop).
    QThread::msleep(200);
  }
  // The gong of the deployment's type and keyword; every error here is ignored, the alarm goes on.
  if (!bProbe || ini.Bool(TSetting::ProbealarmGong)) {
    try {
      const QString file = GongFile(oCtx.InstallDir(), Daten().einsatzart, Daten().stichwort);
      if (file.isEmpty())
        Platform::Beep();
      else
        Platform::PlaySound(file);
      if (oAufzeichnung)
        oAufzeichnung->GongGestartet(sAlarm, QFileInfo(file).fileName());
    } catch (...) {
    }
  }
  if (tts) {
    iCountELA = 1;
    // "Interval" 0: no announcements (the settings say so once in the log).
    const int delay = ini.Integer(TSetting::TTSInterval, FirstAnnouncementDelayMs);
    ttstimer->setInterval(delay);
    if (delay > 0)
      ttstimer->start();
  }
}

void TAlarmWorkflow::SpeakAnnouncement() {
  ttstimer->stop();
  if (bClose)
    return;
  // An announcement that cannot be built or spoken ends the announcements of this alarm.
  RunGuarded(oCtx, QStringLiteral("Fehler bei der Durchsage: "), [&] {
    TReportEngine engine(this, oCtx.database());
    // The test alarm's sample has no row for the tags: a fixed sentence instead.
    QString text = bProbe && oProbe.nummer <= 0
                       ? QStringLiteral("Test der Durchsage.")
                       : engine.ReplaceTagsStd(oCtx.ini().String(TSetting::TTSText), oCtx.einsatznummer.toInt());
    if (bProbe)
      text = ProbealarmAnsage(text);
    if (!Platform::Speak(text))
      return; // no voice: said once at start
    if (oAufzeichnung)
      oAufzeichnung->AnsageGesprochen(sAlarm, iCountELA);
    ++iCountELA;
    const int delay = oCtx.ini().Integer(TSetting::TTSInterval, RepeatAnnouncementDelayMs);
    if (iCountELA < oCtx.ini().Integer(TSetting::TTSAnzahl) && delay > 0) {
      ttstimer->setInterval(delay);
      ttstimer->start();
    }
  });
}
