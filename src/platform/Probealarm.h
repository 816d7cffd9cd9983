#pragma once
// The test alarm ("Probealarm"): "wachtafel --probealarm" asks the running display over a local
// socket to run its whole alarm chain once, marked so that nobody turns out.
//
// Channel: a Unix socket in $XDG_RUNTIME_DIR (else in the installation folder), file mode 0600,
// and every peer's user checked with SO_PEERCRED: only the display's own user may trigger it.
// The client writes "PROBEALARM\n"; the display answers "OK\n" or "ABGELEHNT <Grund>\n" and
// closes.
//
// Marking: a banner over the page, a sentence before and after the announcement and a line on
// top of the printout, all saying "PROBEALARM – KEIN EINSATZ".
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <sys/types.h>

inline constexpr const char *ProbealarmKennung = "PROBEALARM – KEIN EINSATZ";

// Where the socket of the display of `installDir` lies.
QString ProbealarmSocketPfad(const QString &installDir);

// The uid of the process at the other end of a connected Unix socket; false when the system
// cannot tell (then the peer is refused).
bool PeerUid(qintptr socketDescriptor, uid_t &uid);
// Whether a peer may trigger the test alarm: only the display's own user.
bool PeerDarfAusloesen(qintptr socketDescriptor, QString &grund);

class TProbealarmServer : public QObject {
  Q_OBJECT
public:
  explicit TProbealarmServer(const QString &socketPfad, QObject *parent = nullptr);
  ~TProbealarmServer() override;

  // Listens; a socket file left by a display that ended is replaced, one a running display
  // answers on is not. False with a German reason.
  bool Starten(QString &fehler);
  QString Pfad() const { return sPfad; }

  // Asked before the request is taken: an empty text takes it, any other is the reason of the
  // refusal (for example a real alarm on the screen). Unset: always taken.
  std::function<QString()> Annehmen;
  // Refusals and failures for the display's log (German).
  std::function<void(const QString &text)> OnLog;

signals:
  // A permitted request was taken.
  void probealarmAngefordert();

private:
  void NeueVerbindung();
  QLocalServer *oServer;
  QString sPfad;
};

// The client side, "wachtafel --probealarm". Returns the exit code: 0 taken, 1 refused by the
// display, 2 no display running or the channel failed; `meldung` is the German line to print.
int ProbealarmSenden(const QString &socketPfad, QString &meldung, int timeoutMs = 10000);

// "wachtafel --probealarm": true when the arguments ask for it; ProbealarmMain then sends the
// request and ends (the installation folder is $WACHTAFEL_INSTALLDIR or the program's folder).
bool IstProbealarmAufruf(int argc, char **argv);
int ProbealarmMain(int argc, char **argv);

// The page with the banner as the first thing in its body (or in front of the text when it
// has no body element).
QString ProbealarmSeite(const QString &html);
// The announcement framed by the marking.
QString ProbealarmAnsage(const QString &text);
// A report (HTML or plain text) with the marking on top and at the end.
QString ProbealarmBericht(const QString &text, bool html);
