// The messages to systemd on a real notify socket: the test binds a Unix datagram socket, points
// NOTIFY_SOCKET at it and reads what libsystemd's sd_notify sends, in this process and from a
// small display started as a child process (probe/servicenotify_probe.cpp).
#include "ServiceNotify.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end: a bound datagram socket in a temporary folder.
class TNotifySocket {
public:
  TNotifySocket() {
    sPath = dir.filePath(QStringLiteral("notify"));
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(sPath);
    memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~TNotifySocket() {
    if (fd >= 0)
      ::close(fd);
  }
  QString Path() const { return sPath; }
  bool Bound() const { return bound; }

  // The next message, or nothing when none comes within timeoutMs.
  std::optional<QByteArray> Next(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
      return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(buf, n));
  }

private:
  QTemporaryDir dir;
  QString sPath;
  int fd = -1;
  bool bound = false;
};

// Sets environment variables for one test and restores them afterwards.
class TEnv {
public:
  void Set(const char *name, const QByteArray &value) {
    Remember(name);
    qputenv(name, value);
  }
  void Unset(const char *name) {
    Remember(name);
    qunsetenv(name);
  }
  ~TEnv() {
    for (const auto &[name, value] : saved)
      value ? qputenv(name, *value) : qunsetenv(name);
  }

private:
  void Remember(const char *name) {
    saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
  }
  std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
};

TEST(ServiceNotify, OutsideAServiceNothingHappens) {
  TEnv env;
  env.Unset("NOTIFY_SOCKET");
  env.Set("WATCHDOG_USEC", "200000");
  TServiceNotify n;
  EXPECT_FALSE(n.Active());
  EXPECT_EQ(n.WatchdogInterval().count(), 0) << "no watchdog pings without a service manager";
  n.Ready();
  n.Status(QStringLiteral("Verbunden (DB)"));
}

TEST(ServiceNotify, ReadyOnceAndEveryStatusAsOneField) {
  TNotifySocket sock;
  ASSERT_TRUE(sock.Bound());
  TEnv env;
  env.Set("NOTIFY_SOCKET", QFile::encodeName(sock.Path()));
  env.Unset("WATCHDOG_USEC");
  TServiceNotify n;
  ASSERT_TRUE(n.Active());
  EXPECT_EQ(n.WatchdogInterval().count(), 0);

  n.Ready();
  n.Ready();
  EXPECT_EQ(sock.Next(5000), QByteArray("READY=1"));

  const struct {
    QString text;
    QByteArray message;
  } cases[] = {
      {QStringLiteral("Verbinde …"), "STATUS=Verbinde \xe2\x80\xa6"},
      {QStringLiteral("Verbunden (DB)"), "STATUS=Verbunden (DB)"},
      // A value from the database with a line break must not add a field of its own.
      {QStringLiteral("Einsatz 26030\nREADY=1"), "STATUS=Einsatz 26030 READY=1"},
      {QStringLiteral("Einsatz 1\r\tWATCHDOG=trigger"), "STATUS=Einsatz 1  WATCHDOG=trigger"},
      {QStringLiteral("Einsatz 2") + QChar(0) + QStringLiteral("STOPPING=1"), "STATUS=Einsatz 2 STOPPING=1"},
  };
  for (const auto &c : cases) {
    n.Status(c.text);
    EXPECT_EQ(sock.Next(5000), c.message) << "a second READY=1 or a missing status line";
  }
  // The same text again is not sent again.
  n.Status(cases[std::size(cases) - 1].text);
  n.Status(QStringLiteral("Einsatz 26030"));
  EXPECT_EQ(sock.Next(5000), QByteArray("STATUS=Einsatz 26030"));
  EXPECT_EQ(sock.Next(200), std::nullopt);
}

// The display as systemd sees it: READY=1 with the first page, the status lines, regular pings
// from its event loop; when the test hook blocks that loop, the pings stop although the process
// lives on.
TEST(ServiceNotify, WatchdogPingsStopWhenTheEventLoopHangs) {
  TNotifySocket sock;
  ASSERT_TRUE(sock.Bound());
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NOTIFY_SOCKET"), sock.Path());
  env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000")); // a ping every 200 ms
  env.insert(QStringLiteral("WACHTAFEL_TEST_HANG_AFTER_MS"), QStringLiteral("2000"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.remove(QStringLiteral("WATCHDOG_PID"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QStringLiteral(WACHTAFEL_NOTIFY_PROBE), {});
  ASSERT_TRUE(child.waitForStarted(10000));
  const auto killChild = qScopeGuard([&] {
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
  });

  QList<QByteArray> seen;
  int pingsAfterReady = 0;
  const QByteArray hang = "STATUS=" + QStringLiteral("Testhaken: Bedienoberfläche blockiert").toUtf8();
  while (!seen.contains(hang)) {
    const auto m = sock.Next(30000);
    ASSERT_TRUE(m) << "the probe stopped talking before its hook; seen: " << QByteArrayList(seen).join(' ').toStdString();
    if (*m == "WATCHDOG=1" && seen.contains("READY=1"))
      ++pingsAfterReady;
    seen << *m;
  }
  EXPECT_EQ(seen.first(), QByteArray("WATCHDOG=1")) << "the watchdog runs from the start, before READY=1";
  const QList<QByteArray> statuses = [&] {
    QList<QByteArray> s;
    for (const QByteArray &m : seen)
      if (m.startsWith("STATUS=") || m.startsWith("READY="))
        s << m;
    return s;
  }();
  EXPECT_EQ(statuses, (QList<QByteArray>{"STATUS=Verbinde \xe2\x80\xa6", "READY=1", "STATUS=Verbunden (DB)",
                                          "STATUS=Einsatz 26030", hang}));
  EXPECT_GE(pingsAfterReady, 3) << "regular pings while the event loop runs";

  // Ten ping intervals without a message while the process is still there.
  EXPECT_EQ(sock.Next(2000), std::nullopt) << "a ping although the user-interface thread hangs";
  EXPECT_EQ(::kill(pid_t(child.processId()), 0), 0) << "the probe ended instead of hanging";
}

} // namespace
