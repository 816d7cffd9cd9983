#pragma once
// The client side of the test-alarm channel for tests: "wachtafel --probealarm" from this
// process, and a request from another user. Shared by the platform tests and the window tests.
#include <QString>
#include <atomic>
#include <thread>

#include "Probealarm.h"
#include "TestUtil.h"

namespace probealarmclient {

struct TAntwort {
  int rc = -1;
  QString meldung;
};

// The client blocks while it waits for the answer, so it runs on a thread of its own while the
// server's event loop turns here.
inline TAntwort Senden(const QString &pfad) {
  TAntwort a;
  std::atomic<bool> fertig{false};
  std::thread t([&] {
    a.rc = ProbealarmSenden(pfad, a.meldung, 5000);
    fertig = true;
  });
  testutil::WaitUntil([&] { return fertig.load(); }, 20000);
  t.join();
  return a;
}

// A plain Python client (argument: the socket's path) for a run under another user, so that no
// build output needs to be readable for that user. It prints "CONNECT <errno>" when the
// connection is refused, else "ANSWER <the display's answer>".
inline QString PythonClient() {
  return QStringLiteral("import socket,sys\n"
                        "s=socket.socket(socket.AF_UNIX)\n"
                        "try:\n  s.connect(sys.argv[1])\nexcept OSError as e:\n  print('CONNECT', e.errno); sys.exit(0)\n"
                        "s.sendall(b'PROBEALARM\\n'); print('ANSWER', s.recv(200).decode())\n");
}

} // namespace probealarmclient
