/*
 * Carries out the platform services behind replaceable hooks. ShowMessage and OpenDocument give
 * their input to the hook when one is set, and reach the real service only without one.
 * SimulateNumLockPress fakes a key only when built with XTest and running on the xcb platform;
 * elsewhere it just counts.
 */
#include "PlatformServices.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#if defined(WACHTAFEL_HAVE_XTEST)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace Platform {
namespace {
// An empty std::function means no hook, so setting an empty one brings back the default path.
TMessageHook gMessageHook;
TOpenHook gOpenHook;
// Raised before any check, so presses that could not be delivered are counted too.
int gNumLockPresses = 0;
} // namespace

bool IsHeadless() {
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

void SetMessageHook(TMessageHook hook) { gMessageHook = std::move(hook); }

void ShowMessage(const QString &text) {
  if (gMessageHook) {
    gMessageHook(text);
    return;
  }
  // Without a screen nobody could close a modal box, so the text goes to the warning log instead.
  if (IsHeadless()) {
    qWarning("%s", qUtf8Printable(text));
    return;
  }
  QMessageBox::warning(nullptr, QStringLiteral("OPX Wachtafel"), text);
}

bool SimulateNumLockPress() {
  ++gNumLockPresses;
#if defined(WACHTAFEL_HAVE_XTEST)
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return false;
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return false;
  int ev = 0, err = 0, major = 0, minor = 0;
  bool ok = XTestQueryExtension(dpy, &ev, &err, &major, &minor);
  if (ok) {
    const KeyCode code = XKeysymToKeycode(dpy, XK_Num_Lock);
    // Press and then release, so Num Lock is not left held down; because of the && the release is
    // sent only after the press succeeded.
    ok = code != 0 && XTestFakeKeyEvent(dpy, code, True, CurrentTime) &&
         XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    // Sends the queued fake events before the connection closes.
    XFlush(dpy);
  }
  XCloseDisplay(dpy);
  return ok;
#else
  return false;
#endif
}

int NumLockPressCount() { return gNumLockPresses; }

void SetOpenHook(TOpenHook hook) { gOpenHook = std::move(hook); }

bool OpenDocument(const QString &target) {
  if (gOpenHook)
    return gOpenHook(target);
  if (target.trimmed().isEmpty())
    return false;
  // Never through a shell: a program is started directly, without arguments, in its folder.
  QFileInfo fi(target);
  // A bare name with no slash that is not a file here is looked up on PATH; a name with a slash
  // always stays a path.
  if (!fi.exists() && !target.contains(QLatin1Char('/'))) {
    const QString onPath = QStandardPaths::findExecutable(target);
    if (!onPath.isEmpty())
      fi.setFile(onPath);
  }
  if (fi.isFile() && fi.isExecutable())
    return QProcess::startDetached(fi.absoluteFilePath(), {}, fi.absolutePath());
  // An existing file that cannot be run opens as a local file URL; anything else goes through
  // QUrl::fromUserInput.
  const QUrl url = fi.exists() ? QUrl::fromLocalFile(fi.absoluteFilePath()) : QUrl::fromUserInput(target);
  return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace Platform
