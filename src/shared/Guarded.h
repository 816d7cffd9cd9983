#pragma once
// Every slot, timer routine, event handler and callback of the window and the workflow runs its
// work through RunGuarded: an error is written as one log line (level 3, the routine's German
// prefix + message) and the display goes on. Nothing may reach Qt's event loop, which cannot
// carry exceptions, and not even a log that cannot be written lets an error escape.
#include <QString>
#include <exception>

#include "BravikSys.Exceptions.h"
#include "WachtafelContext.h"

template <class F>
void RunGuarded(TWachtafelContext &ctx, const QString &prefix, F &&work) noexcept {
  try {
    work();
  } catch (const std::exception &e) {
    ctx.LogQuietly(logFehler, prefix + ErrorMessage(e));
  } catch (...) {
    ctx.LogQuietly(logFehler, prefix + QStringLiteral("unbekannter Fehler"));
  }
}
