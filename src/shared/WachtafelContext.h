#pragma once
// The state of the display that many modules read, and the services they use, reached through
// the one main window. The window implements this interface; tests implement it with a small
// stand-in, so the page and workflow modules run without a window.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

class TLogFile;
class TMonitorSettings;
class QNetworkAccessManager;

class TWachtafelContext {
public:
  virtual ~TWachtafelContext() = default;

  // Number of the deployment shown, as text; "-1" while none is shown.
  QString einsatznummer = QStringLiteral("-1");
  // Page the main viewer shows: a template file path or an embedded view name "res_...".
  QString main_name;
  // Opening time of the current deployment.
  QDateTime alarmtimestamp;
  // Time of the last rebuild of the main page.
  QDateTime lastrefresh;
  // Set when the window closes; every timer-driven routine then does nothing.
  bool bclose = false;

  // Installation folder, with a trailing "/".
  virtual QString InstallDir() const = 0;
  virtual TMonitorSettings &ini() = 0;
  // The log; null before the window was first shown.
  virtual TLogFile *LogFileSys() = 0;
  // The OPX database connection (may be closed).
  virtual QSqlDatabase database() = 0;
  // The server link is up.
  virtual bool LinkConnected() const = 0;
  // HTTP client of the window, proxy applied.
  virtual QNetworkAccessManager *https() = 0;

  // Writes a log entry when a log exists; a failure of the log itself reaches the caller.
  void Log(int level, const QString &text);
  // The same for routines that must never raise: a failure of the log itself is dropped.
  void LogQuietly(int level, const QString &text) noexcept;
};

// The main window, or null before it was created.
TWachtafelContext *frmmain();
void SetMainContext(TWachtafelContext *context);
