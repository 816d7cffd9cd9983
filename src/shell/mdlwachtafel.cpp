#include "mdlwachtafel.h"

#include "Guarded.h"
#include "ufrmmain.h"

namespace {
TWorkflowObserver &Observer() {
  static TWorkflowObserver observer;
  return observer;
}

// Writes the debug line and tells the observer. Nothing escapes: the callers are timer and
// socket handlers.
void Notify(Tfrmmain &w, const QString &routine, bool neu, const QString &errorPrefix) noexcept {
  RunGuarded(w, errorPrefix, [&] {
    w.Log(logDebug, routine + (routine == QLatin1String("makeanzeige")
                            ? (neu ? QStringLiteral(" (neu)") : QStringLiteral(" (Aktualisierung)"))
                            : QString()));
    if (auto &o = Observer())
      o(routine, neu);
  });
}
} // namespace

void SetWorkflowObserver(TWorkflowObserver observer) { Observer() = std::move(observer); }

void checksqleinsatzdaten(Tfrmmain &w) {
  if (w.bclose)
    return;
  Notify(w, QStringLiteral("checksqleinsatzdaten"), false, QStringLiteral("Fehler checksqleinsatzdaten: "));
}

void makeanzeige(Tfrmmain &w, bool neu) {
  Notify(w, QStringLiteral("makeanzeige"), neu, QStringLiteral("Fehler makeanzeige: "));
}

void MakePrint(Tfrmmain &w) {
  if (w.bclose)
    return;
  Notify(w, QStringLiteral("MakePrint"), false, QStringLiteral("Fehler MakePrint: "));
}
