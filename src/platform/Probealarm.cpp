/*
 * Implements both ends of the test-alarm channel and the marking of its output. The display's
 * TProbealarmServer listens on the socket that ProbealarmSocketPfad names and refuses peers of
 * another user. It reads one request line and, when Annehmen raises no objection, answers OK and
 * emits probealarmAngefordert. The command line side (ProbealarmMain, then ProbealarmSenden)
 * writes that line and maps the answer to an exit code. The remaining functions put the marking
 * into the page, the announcement and the report.
 */
#include "Probealarm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

#include "Programmaufruf.h"
#include "Startpruefung.h"

namespace {
// The only request accepted; the line that is read is compared byte for byte with it, newline
// included.
constexpr const char *kAnfrage = "PROBEALARM\n";
// Time a connected peer has to send its request line before the server aborts it.
constexpr int kAntwortMs = 5000;
} // namespace

QString ProbealarmSocketPfad(const QString &installDir) {
  QString dir = QDir(installDir).absolutePath();
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime folder is used only when it exists as a folder; otherwise the socket lies in the
  // installation folder itself.
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
    // One socket per installation folder, so two displays of one user do not meet.
    const QByteArray hash = QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QDir(runtime).filePath(QStringLiteral("wachtafel-probealarm-%1.sock").arg(QString::fromLatin1(hash)));
  }
  return QDir(dir).filePath(QStringLiteral("probealarm.sock"));
}

bool PeerUid(qintptr socketDescriptor, uid_t &uid) {
  struct ucred cred;
  socklen_t len = sizeof(cred);
  // A failed call or an answer of the wrong size counts as unknown, so the caller refuses the
  // peer.
  if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
    return false;
  uid = cred.uid;
  return true;
}

bool PeerDarfAusloesen(qintptr socketDescriptor, QString &grund) {
  uid_t uid = 0;
  if (!PeerUid(socketDescriptor, uid)) {
    grund = QStringLiteral("der Benutzer des Aufrufers lässt sich nicht feststellen");
    return false;
  }
  // Compared with the display's effective uid, so any other user, root included unless the display
  // runs as root, is refused.
  if (uid != geteuid()) {
    grund = QStringLiteral("der Aufruf kommt von Benutzer %1, die Anzeige läuft als Benutzer %2").arg(uid).arg(geteuid());
    return false;
  }
  return true;
}

TProbealarmServer::TProbealarmServer(const QString &socketPfad, QObject *parent)
    : QObject(parent), oServer(new QLocalServer(this)), sPfad(socketPfad) {
  // Restricts the socket to its owner from the start; Starten sets the file mode as well.
  oServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(oServer, &QLocalServer::newConnection, this, &TProbealarmServer::NeueVerbindung);
}

TProbealarmServer::~TProbealarmServer() { oServer->close(); }

bool TProbealarmServer::Starten(QString &fehler) {
  // A socket file may be stale: a connect within one second means a live display, which keeps the
  // channel, while a leftover file is removed.
  if (QFileInfo::exists(sPfad)) {
    QLocalSocket probe;
    probe.connectToServer(sPfad);
    if (probe.waitForConnected(1000)) {
      probe.abort();
      fehler = QStringLiteral("Auf %1 antwortet schon eine laufende Anzeige; der Probealarm-Kanal bleibt bei ihr.").arg(sPfad);
      return false;
    }
    QLocalServer::removeServer(sPfad); // left by a display that ended
  }
  if (!oServer->listen(sPfad)) {
    fehler = QStringLiteral("Der Probealarm-Kanal %1 kann nicht geöffnet werden: %2").arg(sPfad, oServer->errorString());
    return false;
  }
  // Read and write for the own user only; the peer check below is the real gate.
  QFile::setPermissions(sPfad, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

void TProbealarmServer::NeueVerbindung() {
  // Takes every pending connection, since one newConnection signal can stand for several.
  while (QLocalSocket *s = oServer->nextPendingConnection()) {
    // Each socket deletes itself once disconnected, and antworten disconnects after every answer.
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    auto antworten = [s](const QString &text) {
      s->write(text.toUtf8() + '\n');
      s->flush();
      s->disconnectFromServer();
    };
    QString grund;
    // Checked before anything is read, so a request from a foreign user is never parsed.
    if (!PeerDarfAusloesen(s->socketDescriptor(), grund)) {
      if (OnLog)
        OnLog(QStringLiteral("Probealarm abgelehnt: %1.").arg(grund));
      antworten(QStringLiteral("ABGELEHNT Nicht berechtigt: ") + grund);
      continue;
    }
    // The request line; a peer that sends nothing is dropped after a while.
    QTimer::singleShot(kAntwortMs, s, [s] { s->abort(); });
    connect(s, &QLocalSocket::readyRead, this, [this, s, antworten] {
      // Waits for a whole line; a partial line stays buffered until the next readyRead.
      if (!s->canReadLine())
        return;
      // A longer line is read only in part, does not equal the request and is refused.
      const QByteArray line = s->readLine(64);
      if (line != kAnfrage) {
        antworten(QStringLiteral("ABGELEHNT Unbekannte Anfrage"));
        return;
      }
      // When Annehmen is unset the request is accepted; a non-empty text from it is the reason
      // sent back.
      const QString nein = Annehmen ? Annehmen() : QString();
      if (!nein.isEmpty()) {
        if (OnLog)
          OnLog(QStringLiteral("Probealarm abgelehnt: %1").arg(nein));
        antworten(QStringLiteral("ABGELEHNT ") + nein);
        return;
      }
      // The answer is written before the signal, so the client hears OK even when the alarm chain
      // takes long.
      antworten(QStringLiteral("OK"));
      emit probealarmAngefordert();
    });
  }
}

int ProbealarmSenden(const QString &socketPfad, QString &meldung, int timeoutMs) {
  QLocalSocket s;
  s.connectToServer(socketPfad);
  if (!s.waitForConnected(timeoutMs)) {
    if (s.error() == QLocalSocket::SocketAccessError)
      meldung = QStringLiteral("Keine Berechtigung für den Probealarm-Kanal %1: die Anzeige läuft unter einem anderen "
                               "Benutzer.")
                    .arg(socketPfad);
    else
      meldung = QStringLiteral("Keine laufende Anzeige gefunden (%1): der Probealarm wurde nicht ausgelöst.").arg(socketPfad);
    return 2;
  }
  s.write(kAnfrage);
  s.flush();
  QByteArray antwort;
  // Reads until a newline has come, or until a wait of timeoutMs brings no more data.
  while (!antwort.contains('\n') && (s.bytesAvailable() || s.waitForReadyRead(timeoutMs)))
    antwort += s.readAll();
  antwort = antwort.trimmed();
  if (antwort == "OK") {
    meldung = QStringLiteral("Probealarm ausgelöst: die Anzeige zeigt jetzt \"%1\".").arg(QString::fromUtf8(ProbealarmKennung));
    return 0;
  }
  if (antwort.startsWith("ABGELEHNT")) {
    // Skips "ABGELEHNT " (nine letters and a space) so only the reason remains.
    meldung = QStringLiteral("Die Anzeige hat den Probealarm abgelehnt: %1").arg(QString::fromUtf8(antwort.mid(10)));
    return 1;
  }
  // Anything else, including an empty answer after the timeout, is a failure with code 2.
  meldung = QStringLiteral("Die Anzeige hat nicht geantwortet: der Probealarm wurde wohl nicht ausgelöst.");
  return 2;
}

bool IstProbealarmAufruf(int argc, char **argv) {
  return HatSchalter(argc, argv, "--probealarm");
}

int ProbealarmMain(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QString meldung;
  const int rc =
      ProbealarmSenden(ProbealarmSocketPfad(Startpruefung::InstallDir()), meldung);
  QFile out;
  (void)out.open(rc == 0 ? stdout : stderr, QIODevice::WriteOnly);
  out.write(meldung.toUtf8() + '\n');
  return rc;
}

namespace {

// `piece` as the first thing in the body, or in front of a text without a body element.
QString NachBodyAnfang(const QString &html, const QString &piece) {
  // Matches the first body opening tag in any letter case, with or without attributes.
  static const QRegularExpression body(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = body.match(html);
  QString out = html;
  out.insert(m.hasMatch() ? m.capturedEnd() : 0, piece);
  return out;
}

} // namespace

QString ProbealarmSeite(const QString &html) {
  return NachBodyAnfang(
      html, QStringLiteral("<div id=\"probealarm\" style=\"position:fixed;top:0;left:0;right:0;z-index:2147483647;"
                           "background:#ffd400;color:#000;border:6px solid #c00;font:bold 48px sans-serif;"
                           "text-align:center;padding:12px\">%1</div>")
                .arg(QString::fromUtf8(ProbealarmKennung)));
}

QString ProbealarmAnsage(const QString &text) {
  const QString k = QStringLiteral("Probealarm. Kein Einsatz.");
  return k + QLatin1Char(' ') + text + QLatin1Char(' ') + k;
}

QString ProbealarmBericht(const QString &text, bool html) {
  const QString k = QString::fromUtf8(ProbealarmKennung);
  if (!html)
    return k + QStringLiteral("\r\n\r\n") + text + QStringLiteral("\r\n") + k + QStringLiteral("\r\n");
  const QString kopf = QStringLiteral("<h1 style=\"border:4px solid #000;text-align:center\">%1</h1>").arg(k);
  QString out = NachBodyAnfang(text, kopf);
  static const QRegularExpression bodyEnde(QStringLiteral("</body\\s*>"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch e = bodyEnde.match(out);
  // The second heading goes before the closing body tag, or at the very end when there is none;
  // the search runs after the first insertion, so its position already includes it.
  out.insert(e.hasMatch() ? e.capturedStart() : out.size(), kopf);
  return out;
}
