#pragma once
// Small stand-ins for platform services the display needs: message boxes at start, keeping the
// screen awake, opening documents and programs. Each goes through a replaceable hook so that
// headless runs and tests never block on a dialog and can see what would have happened.
#include <QString>
#include <functional>

namespace Platform {

// True when no real screen is attached (offscreen or minimal platform plugin).
bool IsHeadless();

// Shows a modal message box; when headless (or a hook is set) the hook gets the text instead.
using TMessageHook = std::function<void(const QString &text)>;
void ShowMessage(const QString &text);
void SetMessageHook(TMessageHook hook); // empty hook = default behaviour

// Simulates a press and release of the Num Lock key so the screen saver does not start.
// Returns false where that is not possible (no X11 with the XTest extension).
bool SimulateNumLockPress();
// Counts simulated presses (also the ones that could not be delivered); for tests.
int NumLockPressCount();

// Opens a document, web address or program with the desktop's default handler; an executable
// file (a path, or a bare name found on PATH) is started directly, never through a shell.
using TOpenHook = std::function<bool(const QString &target)>;
bool OpenDocument(const QString &target);
void SetOpenHook(TOpenHook hook);

} // namespace Platform
