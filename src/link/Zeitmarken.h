#pragma once
// Time stamps of the alarm's way to the screen, for the screen benchmark: with
// WACHTAFEL_ZEITMARKEN=<file> in the environment every stage appends one line
// "<stage> <CLOCK_MONOTONIC ns>" to that file (the benchmark's watcher uses the same clock).
// Without it a stage costs one look at a number kept from the first call.
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace zeitmarken {

inline int File() {
  static const int fd = [] {
    const char *path = std::getenv("WACHTAFEL_ZEITMARKEN");
    return path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

inline bool On() { return File() >= 0; }

// One line in a single write, so that stamps of several threads never mix.
inline void Mark(const char *stage) {
  const int fd = File();
  if (fd < 0)
    return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%s %lld\n", stage,
                              static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  if (n > 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size_t(std::min<int>(n, int(sizeof line) - 1)));
  }
}

// Stamps the paint events of the object it is made for (only while stamps are on; once).
class TMalMarke : public QObject {
public:
  static void Watch(QObject *watched, const char *stage) {
    if (On() && watched && !watched->findChild<QObject *>(QStringLiteral("zeitmarke"), Qt::FindDirectChildrenOnly))
      watched->installEventFilter(new TMalMarke(stage, watched));
  }
  TMalMarke(const char *stage, QObject *parent) : QObject(parent), pStage(stage) {
    setObjectName(QStringLiteral("zeitmarke"));
  }
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      Mark(pStage);
    return false;
  }

private:
  const char *pStage;
};

} // namespace zeitmarken
