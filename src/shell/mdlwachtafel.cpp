#include "mdlwachtafel.h"

#include "BravikSys.Exceptions.h"
#include "WachtafelContext.h"

namespace {
TWorkflowObserver &Observer() {
  static TWorkflowObserver observer;
  return observer;
}

void Notify(const QString &routine, bool neu, const QString &errorPrefix) {
  try {
    if (TWachtafelContext *main = frmmain())
      main->Log(7, routine + (routine == QLatin1String("makeanzeige")
                                  ? (neu ? QStringLiteral(" (neu)") : QStringLiteral(" (Aktualisierung)"))
                                  : QString()));
    if (auto &o = Observer())
      o(routine, neu);
  } catch (const std::exception &e) {
    if (TWachtafelContext *main = frmmain())
      main->LogQuietly(3, errorPrefix + ErrorMessage(e));
  }
}
} // namespace

void SetWorkflowObserver(TWorkflowObserver observer) { Observer() = std::move(observer); }

void checksqleinsatzdaten() {
  if (TWachtafelContext *main = frmmain(); main && main->bclose)
    return;
  Notify(QStringLiteral("checksqleinsatzdaten"), false, QStringLiteral("Fehler bei checksqleinsatzdaten: "));
}

void makeanzeige(bool neu) {
  Notify(QStringLiteral("makeanzeige"), neu, QStringLiteral("Fehler bei makeanzeige: "));
}

void MakePrint() { Notify(QStringLiteral("MakePrint"), false, QStringLiteral("Fehler bei MakePrint: ")); }
