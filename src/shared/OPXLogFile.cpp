/*
 * Writes the display log as formatted lines appended to one file and moves old logs aside. Open
 * creates the folders, may rename an existing log to a dated .lastlog name, and opens the file for
 * appending. Add filters by level and rotates when the last entry's date differs from now. It then
 * reopens a closed file, writes one line and flushes it. After each successful move the
 * moved-aside logs are trimmed to KeepOldLogFiles, and all times come from the given clock, or the
 * system clock when none is given.
 */
#include "OPXLogFile.h"

#include <QMutex>
#include <QRecursiveMutex>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "BravikSys.Exceptions.h"

namespace {
const char *const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The time separator of the regional settings: the first character after the hours in the
// system's short time format (":" in German settings).
QChar TimeSeparator() {
  // Computed once per process, so a later change of the regional settings is not seen. Example:
  // "HH:mm" gives ':' and "h.mm AP" gives '.'. A letter, digit or space after the hours, or a
  // format without hours, falls back to ':'.
  static const QChar sep = [] {
    const QString fmt = QLocale::system().timeFormat(QLocale::ShortFormat);
    const qsizetype h = fmt.indexOf(u'h', 0, Qt::CaseInsensitive);
    for (qsizetype i = h + 1; h >= 0 && i < fmt.size(); ++i)
      if (fmt[i] != u'h' && fmt[i] != u'H')
        return fmt[i].isLetterOrNumber() || fmt[i].isSpace() ? QChar(u':') : fmt[i];
    return QChar(u':');
  }();
  return sep;
}
} // namespace

TLogFile::TLogFile(QObject *owner, const TClock *clock)
    : TOPXLogFileBasics(owner), oClock(clock ? clock : &TClock::System()) {}

// Open runs here, so an empty name, a missing folder or an unopenable file throws out of the
// constructor.
TLogFile::TLogFile(QObject *owner, const QString &dateiname, int logLevel, TLogRotation rotation,
                   const TClock *clock)
    : TLogFile(owner, clock) {
  sDateiname = dateiname;
  iLogLevel = logLevel;
  bRotateLogFileDaily = rotation & logrotDaily;
  bRotateLogFileAtStart = rotation & logrotStartup;
  Open();
}

TLogFile::~TLogFile() { Close(); }

void TLogFile::SetDateiname(const QString &name) {
  if (bStarted)
    throw EOPXError(QStringLiteral("Eigenschaft kann nur bei geschlossener Log-Datei geändert werden"));
  sDateiname = name;
}

// On an open log, SetDateiname throws before the level is changed.
bool TLogFile::Open(const QString &dateiname, int logLevel) {
  SetDateiname(dateiname);
  iLogLevel = logLevel;
  return Open();
}

// An open log returns true at once, without rotating. Both folders are created before rotation and
// opening need them. Failures throw EOPXError, so a returning call always yields true.
bool TLogFile::Open() {
  if (bStarted)
    return true;
  if (sDateiname.isEmpty())
    throw EOPXError(QStringLiteral("Keine Log-Datei vorhanden."));
  if (!QDir().mkpath(QFileInfo(sDateiname).absolutePath()))
    throw EOPXError(QStringLiteral("Verzeichnis für die Log-Datei kann nicht erstellt werden."));
  if (!sFolderLogFilesOld.isEmpty() && !QDir().mkpath(sFolderLogFilesOld))
    throw EOPXError(QStringLiteral("Verzeichnis für rotierte Log-Dateien kann nicht erstellt werden."));
  if (bRotateLogFileAtStart)
    RotateAtStart();
  fLog.setFileName(sDateiname);
  if (!fLog.open(QIODevice::WriteOnly | QIODevice::Append))
    throw EOPXError(QStringLiteral("Die Log-Datei \"%1\" kann nicht geöffnet werden: %2")
                        .arg(sDateiname, fLog.errorString()));
  bStarted = true;
  dtOpenLogFile = oClock->Now();
  return true;
}

bool TLogFile::Close() {
  if (bStarted) {
    fLog.flush();
    fLog.close();
    bStarted = false;
  }
  return true;
}

QString TLogFile::RotatedBase() const {
  const QFileInfo fi(sDateiname);
  const QString folder = sFolderLogFilesOld.isEmpty() ? fi.absolutePath() : sFolderLogFilesOld;
  return QDir(folder).filePath(fi.completeBaseName());
}

// Example: with the old-logs folder on another file system the rename fails, so the file is copied
// and the source removed. If the source cannot be removed the copy is deleted again, so the same
// log never exists under two names.
bool TLogFile::MoveFile(const QString &from, const QString &to) {
  if (QFile::rename(from, to))
    return true;
  // Across file systems a rename fails; copy and delete instead, never over an existing file.
  if (QFile::exists(to) || !QFile::copy(from, to))
    return false;
  if (!QFile::remove(from)) {
    QFile::remove(to);
    return false;
  }
  return true;
}

void TLogFile::RotateAtStart() {
  try {
    if (!QFile::exists(sDateiname))
      return;
    // Names use the current date. A second start on the same day finds "_<date>.lastlog" taken and
    // tries "_#001" to "_#999"; when all are taken, the log stays where it is and is appended to.
    const QString stem = RotatedBase() + u'_' + oClock->Now().toString(QStringLiteral("yyyy_MM_dd"));
    QString target = stem + QStringLiteral(".lastlog");
    for (int i = 1; QFile::exists(target) && i <= 999; ++i)
      target = stem + QStringLiteral("_#%1.lastlog").arg(i, 3, 10, QChar(u'0'));
    if (QFile::exists(target))
      return;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
      throw EOPXError(QStringLiteral("Verzeichnis für alte Log-Dateien kann nicht erstellt werden."));
    if (MoveFile(sDateiname, target))
      RemoveOldLogFiles();
  } catch (...) {
    // A log that cannot be moved aside is simply appended to.
  }
}

// The moved log is named after the day before now, because this runs on the first entry of a new
// day. The file is closed first; Add reopens it, and if the move failed, that reopening with
// at-start rotation on moves it to a .lastlog name.
void TLogFile::RotateDaily() {
  try {
    const QString target = RotatedBase() + u'_' +
                           oClock->Now().addSecs(-24 * 3600).toString(QStringLiteral("yyyy_MM_dd")) +
                           QStringLiteral(".log");
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
      throw EOPXError(QStringLiteral("Verzeichnis für alte Log-Dateien kann nicht erstellt werden."));
    Close();
    if (MoveFile(sDateiname, target))
      RemoveOldLogFiles();
  } catch (...) {
    // The log stays where it is; the next opening moves it aside.
  }
}

// Example: with KeepOldLogFiles 30 and 32 matching files, the two with the oldest modification
// times are removed.
void TLogFile::RemoveOldLogFiles() {
  if (iKeepOldLogFiles <= 0)
    return;
  try {
    const QFileInfo base(RotatedBase());
    // Only names this class gives; anything else in the folder is left alone.
    const QRegularExpression ours(u'^' + QRegularExpression::escape(base.fileName()) +
                                  QStringLiteral("_\\d{4}_\\d{2}_\\d{2}(_#\\d{3})?\\.(lastlog|log)$"));
    QFileInfoList old;
    for (const QFileInfo &f : QDir(base.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden))
      if (ours.match(f.fileName()).hasMatch())
        old << f;
    if (old.size() <= iKeepOldLogFiles)
      return;
    // Newest first by the time of their last entry; the name decides between equal times.
    std::sort(old.begin(), old.end(), [](const QFileInfo &a, const QFileInfo &b) {
      const QDateTime ta = a.lastModified(), tb = b.lastModified();
      return ta != tb ? ta > tb : a.fileName() > b.fileName();
    });
    for (qsizetype i = iKeepOldLogFiles; i < old.size(); ++i)
      QFile::remove(old[i].absoluteFilePath());
  } catch (...) {
    // Old logs that cannot be removed stay; the log itself goes on.
  }
}

QString TLogFile::LevelWord(int level) {
  static const char *const words[10] = {"EMERGENCY", "ALERT", "CRITICAL", "FEHLER", "Warnung",
                                        "Hinweis",   "Info",  "Debug",    "Debug 1", "Debug 2"};
  // Example: level 6 gives "Info"; 10 or -1 gives "?".
  return level >= 0 && level <= 9 ? QString::fromLatin1(words[level]) : QStringLiteral("?");
}

// Example: "A\r\nB" becomes "A<CR><LF>B"; characters from 32 up pass unchanged.
QString TLogFile::EscapeControls(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() < 32)
      out += u'<' + QLatin1String(kControlNames[c.unicode()]) + u'>';
    else
      out += c;
  }
  return out;
}

// Time fields are zero-padded by hand so that the locale's separator is used: 7:05:09 with ':'
// gives "07:05:09". The level word is padded to 9, the length of "EMERGENCY", so "Info" gets five
// spaces and the columns line up.
QString TLogFile::FormatLine(const QDateTime &when, int level, const QString &text) {
  const QChar sep = TimeSeparator();
  const QString time = QStringLiteral("%1%2%3%4%5")
                           .arg(when.time().hour(), 2, 10, QChar(u'0'))
                           .arg(sep)
                           .arg(when.time().minute(), 2, 10, QChar(u'0'))
                           .arg(sep)
                           .arg(when.time().second(), 2, 10, QChar(u'0'));
  return when.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(" | ") + time + QStringLiteral(" | ") +
         LevelWord(level).leftJustified(9, u' ') + QStringLiteral(" | ") + EscapeControls(text);
}

// Entries above the configured level are dropped before locking. The mutex is static, so entries
// of all TLogFile objects are written one at a time.
void TLogFile::Add(TLogLevel level, const QString &text) {
  if (level > iLogLevel)
    return;
  // The page is built on a worker thread that writes into the same log.
  static QRecursiveMutex mutex;
  const QMutexLocker lock(&mutex);
  const QDateTime now = oClock->Now();
  // Compares the date of the last entry, or of opening, with now. Example: after an entry at
  // 23:59, the next one at 00:01 first moves the log to the previous day's name.
  if (bRotateLogFileDaily && dtOpenLogFile.date() != now.date())
    RotateDaily();
  if (!bStarted)
    Open();
  try {
    // A line is flushed only when written in full. dtOpenLogFile then moves to this entry's time,
    // so the next day change is measured from the last entry.
    const QByteArray line = (FormatLine(now, level, text) + QStringLiteral("\r\n")).toUtf8();
    if (fLog.write(line) == line.size())
      fLog.flush();
    dtOpenLogFile = now;
  } catch (...) {
    // A line that cannot be written is lost; the display goes on.
  }
}

// Qt's vasprintf does the formatting; Add then applies the level filter.
void TLogFile::AddFmt(TLogLevel level, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const QString text = QString::vasprintf(format, ap);
  va_end(ap);
  Add(level, text);
}
