// A small display for the service test: a window with one page, TServiceNotify as the display
// uses it (READY=1 once the page is on the screen, then the status lines), and nothing else.
// The test starts it with NOTIFY_SOCKET, WATCHDOG_USEC and WACHTAFEL_TEST_HANG_AFTER_MS.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "ServiceNotify.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  TServiceNotify notify;
  notify.Status(QStringLiteral("Verbinde …"));
  QLabel page(QStringLiteral("<h1>Verbinde zum OPX-Server</h1>"));
  page.show();
  // The first page is on the screen once the event loop has painted it.
  QTimer::singleShot(0, &page, [&] {
    notify.Ready();
    notify.Status(QStringLiteral("Verbunden (DB)"));
    notify.Status(QStringLiteral("Einsatz 26030"));
  });
  return QApplication::exec();
}
