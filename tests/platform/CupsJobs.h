#pragma once
// What the private CUPS server (scripts/cups.sh) knows of its jobs, read back over IPP with
// ipptool: a printout's copies are an attribute of its job, not of the file the PDF backend
// writes (it writes one file per job whatever the copies).
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace cupsjobs {

struct TJob {
  int id = 0;
  QString name;
  int copies = 1; // CUPS leaves the attribute out for one copy
  int state = 0;  // IPP job-state: 3 pending ... 5 processing, 7 canceled, 8 aborted, 9 completed
};

// ipptool writes the state as its keyword.
inline int JobState(const QString &keyword) {
  static const char *const names[] = {"pending", "pending-held", "processing", "processing-stopped",
                                      "canceled", "aborted", "completed"};
  for (int i = 0; i < 7; ++i)
    if (keyword == QLatin1String(names[i]))
      return i + 3;
  return keyword.toInt();
}

// Every job of the queue (pending, printing and done), oldest first, from the server that
// CUPS_SERVER names (its Unix socket, or host[:port]).
inline QList<TJob> Jobs(const QString &queue) {
  QTemporaryDir dir;
  const QString test = dir.filePath(QStringLiteral("jobs.test"));
  QFile f(test);
  if (!f.open(QIODevice::WriteOnly))
    return {};
  f.write("{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
          " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
          " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n ATTR keyword which-jobs all\n"
          " ATTR keyword requested-attributes job-id,job-state,job-name,copies\n STATUS successful-ok\n"
          " DISPLAY job-id\n DISPLAY job-state\n DISPLAY job-name\n DISPLAY copies\n}\n");
  f.close();
  QString server = qEnvironmentVariable("CUPS_SERVER");
  if (server.startsWith(QLatin1Char('/')))
    server = QString::fromLatin1(QUrl::toPercentEncoding(server));
  QProcess p;
  // Job names are private to the user who printed (CUPS's default policy): ask as that user.
  const passwd *pw = getpwuid(geteuid());
  p.start(QStringLiteral("ipptool"), {QStringLiteral("-c"), QStringLiteral("-d"),
                                      QStringLiteral("user=") + QString::fromLocal8Bit(pw ? pw->pw_name : "root"),
                                      QStringLiteral("ipp://%1/printers/%2").arg(server, queue), test});
  p.waitForFinished(20000);
  QList<TJob> jobs;
  // CSV: a header line "job-id,job-state,job-name,copies", then one line per job.
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString &line : lines) {
    const QStringList cells = line.split(QLatin1Char(','));
    bool ok = false;
    TJob job;
    job.id = cells.value(0).toInt(&ok);
    if (!ok || cells.size() < 4)
      continue;
    job.state = JobState(cells.value(1));
    job.name = cells.mid(2, cells.size() - 3).join(QLatin1Char(','));
    if (const int copies = cells.last().toInt(); copies > 0)
      job.copies = copies;
    jobs << job;
  }
  return jobs;
}

// The highest job id of the queue so far (0 without jobs).
inline int LastJobId(const QString &queue) {
  const QList<TJob> jobs = Jobs(queue);
  int last = 0;
  for (const TJob &j : jobs)
    last = std::max(last, j.id);
  return last;
}

// The jobs of the queue after `afterId`.
inline QList<TJob> JobsAfter(const QString &queue, int afterId) {
  QList<TJob> out;
  for (const TJob &j : Jobs(queue))
    if (j.id > afterId)
      out << j;
  return out;
}

// True when no job of the queue waits or prints any more (its output file is then written).
inline bool AllDone(const QString &queue) {
  const QList<TJob> jobs = Jobs(queue);
  return std::all_of(jobs.begin(), jobs.end(), [](const TJob &j) { return j.state >= 7; });
}

} // namespace cupsjobs
