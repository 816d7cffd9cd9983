// The alarm signals of a new deployment: the external alarm program, the gong chosen by type
// and keyword, and the spoken announcements driven by the speech timer. Which gong and when
// each announcement comes are the pure rules of mdlalarmhelpers.
#include <QThread>

#include "Guarded.h"
#include "MonitorSettings.h"
#include "PlatformAlarm.h"
#include "WachtafelContext.h"
#include "mdlReportEngine.h"
#include "mdlalarmhelpers.h"
#include "mdlwachtafel.h"

using namespace mdlalarmhelpers;

void TAlarmWorkflow::PlayAlarm() {
  const bool tts = oCtx.ini().Bool(TSetting::TTSAktiv);
  const QString program = oCtx.ini().String(TSetting::TTSRunProgramm);
  if (tts && !program.trimmed().isEmpty()) {
    // Started without a shell; a program that cannot be started is not logged, the alarm goes on.
    try {
      Platform::StartProgram(program);
    } catch (...) {
    }
    // The program gets its head start before the gong (a short pause, no event loop).
    QThread::msleep(200);
  }
  // The gong of the deployment's type and keyword; every error here is ignored, the alarm goes on.
  try {
    const QString file = GongFile(oCtx.InstallDir(), oDaten.einsatzart, oDaten.stichwort);
    if (file.isEmpty())
      Platform::Beep();
    else
      Platform::PlaySound(file);
  } catch (...) {
  }
  if (tts) {
    iCountELA = 1;
    // "Interval" 0: no announcements (the settings say so once in the log).
    const int delay = oCtx.ini().Integer(TSetting::TTSInterval, FirstAnnouncementDelayMs);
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
    const QString text = engine.ReplaceTagsStd(oCtx.ini().String(TSetting::TTSText), oCtx.einsatznummer.toInt());
    if (!Platform::Speak(text))
      return; // no voice: said once at start
    ++iCountELA;
    const int delay = oCtx.ini().Integer(TSetting::TTSInterval, RepeatAnnouncementDelayMs);
    if (iCountELA < oCtx.ini().Integer(TSetting::TTSAnzahl) && delay > 0) {
      ttstimer->setInterval(delay);
      ttstimer->start();
    }
  });
}
