/*
 * Passes entries to the context's log when one exists; LogQuietly also swallows any exception
 * raised by it.
 */
#include "WachtafelContext.h"

#include "OPXLogFile.h"

void TWachtafelContext::Log(TLogLevel level, const QString &text) {
  if (TLogFile *log = LogFileSys())
    log->Add(level, text);
}

void TWachtafelContext::LogQuietly(TLogLevel level, const QString &text) noexcept {
  try {
    Log(level, text);
  } catch (...) {
  }
}
