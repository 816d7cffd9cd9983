/*
 * Implements the stateless alarm rules: gong lookup, announcement timing, report line splitting
 * and breaking, and map-section layout. GongFile lists candidate names from most to least specific
 * and resolves each through FindFile, which tries the exact name before a case-insensitive match
 * from a single directory listing. AnnouncementTimesMs adds up AnnouncementDelayMs over
 * AnnouncementCount. NormalizeLineBreaks is built on SplitReportLines, and BreakReportLines works
 * on its output.
 */
#include "mdlalarmhelpers.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace mdlalarmhelpers {

// Also refuses a NUL character, and ".." anywhere in the text, so "a..b" is refused as well.
bool IsSafeFileNamePart(const QString &part) {
  return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) &&
         !part.contains(QLatin1String("..")) && !part.contains(QChar(0));
}

namespace {

// The file `name` in `dir`; a name differing only in letter case counts when the exact one is
// missing. Empty when there is none.
QString FindFile(const QDir &dir, const QStringList &entries, const QString &name) {
  // With several case variants and no exact file, the first one in the listing order wins.
  const QFileInfo exact(dir.filePath(name));
  if (exact.isFile())
    return exact.absoluteFilePath();
  for (const QString &e : entries) {
    if (e.compare(name, Qt::CaseInsensitive) == 0)
      return QFileInfo(dir.filePath(e)).absoluteFilePath();
  }
  return {};
}

} // namespace

QString GongFile(const QString &installDir, const QString &einsatzart, const QString &stichwort) {
  const QDir dir(installDir);
  QStringList candidates;
  // An unsafe type drops both specific candidates even when the keyword is safe; "Brand" and "B3"
  // give gong_Brand_B3.wav, gong_Brand.wav, gong.wav in that order.
  if (IsSafeFileNamePart(einsatzart)) {
    if (IsSafeFileNamePart(stichwort))
      candidates << QStringLiteral("gong_") + einsatzart + QLatin1Char('_') + stichwort + QStringLiteral(".wav");
    candidates << QStringLiteral("gong_") + einsatzart + QStringLiteral(".wav");
  }
  candidates << QStringLiteral("gong.wav");
  // One listing serves every candidate; Hidden lets dot-files match too.
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
  for (const QString &c : candidates) {
    const QString found = FindFile(dir, entries, c);
    if (!found.isEmpty())
      return found;
  }
  return {};
}

// Anzahl 3 gives 2; 0 or a negative value still gives 1.
int AnnouncementCount(int anzahl) { return std::max(1, anzahl - 1); }

int AnnouncementDelayMs(int number, std::optional<int> interval) {
  if (interval)
    return *interval;
  // A set interval applies to every announcement, the first included; an interval of 0 yields 0.
  return number <= 1 ? FirstAnnouncementDelayMs : RepeatAnnouncementDelayMs;
}

QList<int> AnnouncementTimesMs(int anzahl, std::optional<int> interval) {
  QList<int> times;
  int at = 0;
  // Anzahl 3 without interval: n=1 adds 5000 (at 5000), n=2 adds 30000 (at 35000).
  for (int n = 1; n <= AnnouncementCount(anzahl); ++n) {
    at += AnnouncementDelayMs(n, interval);
    times << at;
  }
  return times;
}

QString NormalizeLineBreaks(const QString &text) {
  const QStringList lines = SplitReportLines(text);
  QString out;
  // Two extra characters per line for the CR LF appended below.
  out.reserve(text.size() + lines.size() * 2);
  for (const QString &l : lines)
    out += l + QStringLiteral("\r\n");
  return out;
}

QStringList SplitReportLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      continue;
    lines << text.mid(start, i - start);
    // CR LF is one break: "a\r\n\nb" gives "a", "", "b".
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  // A break at the very end adds no empty line; empty text yields an empty list.
  if (start < text.size())
    lines << text.mid(start);
  return lines;
}

QStringList BreakReportLines(QStringList lines) {
  // The list grows while it is walked: a remainder is examined in its turn, the last line never.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].size() <= ReportLineLength)
      continue;
    // A 250-character line gives 104 and 146, and the 146 is cut again into 104 and 42 on the next
    // pass. When the 104th unit is a high surrogate the cut moves to 103, so the pair goes to the
    // remainder.
    qsizetype at = ReportLineLength;
    // Never cut a character that takes two UTF-16 units in half.
    if (lines[i].at(at - 1).isHighSurrogate())
      --at;
    lines.insert(i + 1, lines[i].mid(at));
    lines[i].truncate(at);
  }
  return lines;
}

TMapSectionLayout LayoutMapSection(int pageHeight, int y, int textHeight, QSize map, int faktor, int skip) {
  TMapSectionLayout l;
  const int w = map.width(), h = map.height(), f = faktor, s = skip;
  // The scaled map height h*f must fit between y and the bottom margin; otherwise the note goes
  // one text line below the old y and the map starts at the top margin.
  if (pageHeight - PrintMargin - y < h * f) {
    l.pageBreak = true;
    l.notePos = QPoint(PrintMargin, y + textHeight);
    y = PrintMargin;
  }
  // Rectangles are given by their edges (right and bottom exclusive), as the copy takes them.
  l.source = QRect(QPoint(0, s), QPoint(w, h - 2 * s) - QPoint(1, 1));
  l.target = QRect(QPoint(PrintMargin, y + textHeight),
                   QPoint(PrintMargin + w * f, y + h * f - 3 * s * f) - QPoint(1, 1));
  // The caption sits a fixed 150 below y, the reset y after a page break.
  l.captionPos = QPoint(PrintMargin, y + 150);
  return l;
}

} // namespace mdlalarmhelpers
