#pragma once
// The display's text log: numbered severity levels (0 = most severe), one line per entry,
// flushed at once; moves old logs aside when opened and on the first entry of a new day.
//
// Line: "dd.mm.yy | hh:mm:ss | <level word padded to 9> | <text>", CR LF at the end, UTF-8.
// Control characters 0..31 in the text are written by name ("<CR>", "<LF>", ...).
// Of the moved-aside logs ("<name>_yyyy_MM_dd[_#nnn].lastlog" and "<name>_yyyy_MM_dd.log") the
// newest KeepOldLogFiles are kept; older ones are removed after each move (0 keeps all).
#include <QFile>
#include <QObject>
#include <QString>
#include <cstdarg>

#include "BravikSys.Clock.h"

class TOPXLogFileBasics : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
};

// Severity of a log entry, most severe first. The number is what "Logging"/"Level" is compared
// with (an entry is written when its level is at most the configured one); the log file shows
// the word ("EMERGENCY", "ALERT", "CRITICAL", "FEHLER", "Warnung", "Hinweis", "Info", "Debug",
// "Debug 1", "Debug 2").
enum TLogLevel : int {
  logEmergency = 0,
  logAlert = 1,
  logCritical = 2,
  logFehler = 3,
  logWarnung = 4,
  logHinweis = 5,
  logInfo = 6,
  logDebug = 7,
  logDebug1 = 8,
  logDebug2 = 9,
};

enum TLogRotationItem { logrotDaily = 0x1, logrotStartup = 0x2 };
using TLogRotation = int; // a set of TLogRotationItem

class TLogFile : public TOPXLogFileBasics {
  Q_OBJECT
public:
  // Daily rotation off, rotation at start on, closed, LogLevel 5.
  explicit TLogFile(QObject *owner = nullptr, const TClock *clock = nullptr);
  // As above, then sets name, level and rotation and opens the file (errors reach the caller).
  TLogFile(QObject *owner, const QString &dateiname, int logLevel, TLogRotation rotation,
           const TClock *clock = nullptr);
  ~TLogFile() override;

  bool Open(const QString &dateiname, int logLevel);
  bool Open();
  bool Close();

  void Add(TLogLevel level, const QString &text);
  // printf-style formatting ("%s", "%d", ...) of the text, then Add.
  void AddFmt(TLogLevel level, const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);

  bool RotateLogFileDaily() const { return bRotateLogFileDaily; }
  void SetRotateLogFileDaily(bool v) { bRotateLogFileDaily = v; }
  bool RotateLogFileAtStart() const { return bRotateLogFileAtStart; }
  void SetRotateLogFileAtStart(bool v) { bRotateLogFileAtStart = v; }
  int LogLevel() const { return iLogLevel; }
  void SetLogLevel(int level) { iLogLevel = level; }
  QString FolderOldLogFiles() const { return sFolderLogFilesOld; }
  void SetFolderOldLogFiles(const QString &folder) { sFolderLogFilesOld = folder; }
  int KeepOldLogFiles() const { return iKeepOldLogFiles; }
  void SetKeepOldLogFiles(int count) { iKeepOldLogFiles = count < 0 ? 0 : count; }
  QString Dateiname() const { return sDateiname; }
  void SetDateiname(const QString &name);
  bool Started() const { return bStarted; }

  // The word written for a level: "EMERGENCY" ... "Debug 2", "?" for any other.
  static QString LevelWord(int level);
  // The text with every control character 0..31 replaced by its name in angle brackets.
  static QString EscapeControls(const QString &text);
  // The complete line for an entry written at the given time (without CR LF).
  static QString FormatLine(const QDateTime &when, int level, const QString &text);

private:
  void RotateAtStart();
  void RotateDaily();
  QString RotatedBase() const; // folder + log name without extension
  static bool MoveFile(const QString &from, const QString &to);
  // Removes the oldest moved-aside logs beyond KeepOldLogFiles; errors are swallowed.
  void RemoveOldLogFiles();

  bool bRotateLogFileDaily = false;
  QDateTime dtOpenLogFile;
  bool bRotateLogFileAtStart = true;
  int iLogLevel = 5;
  int iKeepOldLogFiles = 30;
  QString sFolderLogFilesOld;
  QString sDateiname;
  bool bStarted = false;
  QFile fLog;
  const TClock *oClock;
};
