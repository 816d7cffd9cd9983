#pragma once
// What the page engines, the server link and the database connection need of the display: the
// deployment shown and the display's services. The display's composition root (TWachtafelApp)
// implements this interface and hands itself to every part it creates; tests, benchmarks and
// tools use a small stand-in, so these parts run without a window. Window state that only the
// window uses (the page name, the closing flag) stays in the window.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include "OPXLogFile.h"
class TMonitorSettings;
class QNetworkAccessManager;

class TWachtafelContext {
public:
  virtual ~TWachtafelContext() = default;

  // Number of the deployment shown, as text; "-1" while none is shown.
  QString einsatznummer = QStringLiteral("-1");
  // Opening time of the current deployment.
  QDateTime alarmtimestamp;

  // Installation folder, with a trailing "/".
  virtual QString InstallDir() const = 0;
  virtual TMonitorSettings &ini() = 0;
  // The log; null before the window was first shown.
  virtual TLogFile *LogFileSys() = 0;
  // The OPX database connection (may be closed).
  virtual QSqlDatabase database() = 0;
  // The server link is up.
  virtual bool LinkConnected() const = 0;
  // The database is being opened, or opened again, in the background (nothing to query yet).
  virtual bool DatabaseOpening() const { return false; }
  // HTTP client of the display, proxy and TLS settings applied.
  virtual QNetworkAccessManager *https() = 0;

  // Writes a log entry when a log exists; a failure of the log itself reaches the caller.
  void Log(TLogLevel level, const QString &text);
  // The same for routines that must never raise: a failure of the log itself is dropped.
  void LogQuietly(TLogLevel level, const QString &text) noexcept;
  // A line from the start, before the log may be open: the display keeps it until the log opens;
  // by default it is written at once (or dropped without a log).
  virtual void NoteAtStart(TLogLevel level, const QString &text) { LogQuietly(level, text); }
};
