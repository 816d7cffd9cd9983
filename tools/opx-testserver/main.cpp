// opx-testserver: plays the OPX server for a Wachtafel display (see README.md).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "BravikSys.Exceptions.h"
#include "OPXTestServer.h"

namespace {

void Say(const QString &text) {
  // Flushing after each line makes output appear at once even when stdout is a pipe.
  std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

QString Env(const char *name, const QString &def = QString()) {
  const QString v = qEnvironmentVariable(name);
  // An empty variable counts as unset and yields the default.
  return v.isEmpty() ? def : v;
}

// Reads standard input line by line on its own thread and hands each line to the main thread.
class TStdinReader : public QThread {
  Q_OBJECT
public:
  using QThread::QThread;
signals:
  void Line(const QString &line);
  void Eof();

protected:
  // getline blocks on this thread. Each line is emitted as a signal and reaches the main thread
  // through the queued connection set up in main.
  void run() override {
    std::string line;
    while (std::getline(std::cin, line))
      emit Line(QString::fromLocal8Bit(line.c_str()));
    emit Eof();
  }
};

const char *kHelp =
    "Befehle:\n"
    "  konfig                 Datenbank-Einstellungen senden (KONFIG|DB|...)\n"
    "  enq                    ENQ senden\n"
    "  new | update           EINSATZ|NEW bzw. EINSATZ|UPDATE senden\n"
    "  anzeige                UPDATE|ANZEIGE senden\n"
    "  print <anzeigename>    EINSATZ|MONITORPRINT|<anzeigename> senden (z.B. EINSATZANZEIGE1)\n"
    "  map <einsatznummer>    MAP|EINSATZ|<einsatznummer> senden\n"
    "  send <text>            beliebige Nachricht senden\n"
    "  set <id> <nummer>      Option EINSATZANZEIGE<id> in der Datenbank setzen\n"
    "  clear <id>             Option EINSATZANZEIGE<id> leeren\n"
    "  alarm <id> <nummer>    set, dann EINSATZ|NEW\n"
    "  drop                   alle Verbindungen trennen\n"
    "  status                 verbundene Anzeigen und empfangene Nachrichten\n"
    "  received               alle empfangenen Nachrichten zeigen\n"
    "  help | quit\n";

void Execute(TOPXTestServer &server, const QString &line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty())
    return;
  // For "set 1 2024-17": command is "set", rest is "1 2024-17", arg1 is "1" and arg2 is "2024-17".
  // Only the command is lower-cased. Missing arguments become empty strings and are passed on as
  // they are.
  const QString command = trimmed.section(QLatin1Char(' '), 0, 0).toLower();
  const QString rest = trimmed.section(QLatin1Char(' '), 1).trimmed();
  const QString arg1 = rest.section(QLatin1Char(' '), 0, 0);
  const QString arg2 = rest.section(QLatin1Char(' '), 1).trimmed();
  try {
    if (command == QLatin1String("konfig"))
      server.SendKonfig();
    else if (command == QLatin1String("enq"))
      server.SendEnq();
    else if (command == QLatin1String("new"))
      server.SendEinsatzNew();
    else if (command == QLatin1String("update"))
      server.SendEinsatzUpdate();
    else if (command == QLatin1String("anzeige"))
      server.SendUpdateAnzeige();
    else if (command == QLatin1String("print"))
      server.SendMonitorPrint(rest);
    else if (command == QLatin1String("map"))
      server.SendMapEinsatz(rest);
    else if (command == QLatin1String("send"))
      server.SendMessage(rest);
    else if (command == QLatin1String("set"))
      server.SetAnzeige(arg1, arg2);
    else if (command == QLatin1String("clear"))
      server.ClearAnzeige(arg1);
    else if (command == QLatin1String("alarm")) {
      // If writing the option throws, EINSATZ|NEW is not sent.
      server.SetAnzeige(arg1, arg2);
      server.SendEinsatzNew();
    } else if (command == QLatin1String("drop"))
      server.DisconnectClients();
    else if (command == QLatin1String("status"))
      Say(QStringLiteral("Anzeigen verbunden: %1, Verbindungen bisher: %2, Nachrichten empfangen: %3")
              .arg(server.ClientCount())
              .arg(server.ConnectionsSeen())
              .arg(server.Received().size()));
    else if (command == QLatin1String("received")) {
      for (const TOPXReceived &r : server.Received())
        Say(QStringLiteral("%1 #%2 %3").arg(r.when.toString(Qt::ISODate)).arg(r.client).arg(
            r.message == QString(QChar(6)) ? QStringLiteral("<ACK>") : r.message));
    } else if (command == QLatin1String("help"))
      Say(QString::fromUtf8(kHelp));
    else if (command == QLatin1String("quit") || command == QLatin1String("exit"))
      QCoreApplication::quit();
    else {
      // Returns early, so no "ok" follows an unknown command.
      Say(QStringLiteral("Unbekannter Befehl: ") + command);
      return;
    }
    // Printed after every command that did not throw, including quit.
    Say(QStringLiteral("ok"));
  } catch (const std::exception &e) {
    Say(QStringLiteral("Fehler: ") + ErrorMessage(e));
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("opx-testserver"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Spielt den OPX-Server für eine Wachtafel-Anzeige. Befehle auf der Standardeingabe ('help')."));
  parser.addHelpOption();
  const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP-Port (2200)."), QStringLiteral("port"), QStringLiteral("2200"));
  const QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Adresse (127.0.0.1)."), QStringLiteral("adresse"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption konfigOpt(QStringLiteral("konfig-interval"),
                                     QStringLiteral("Einstellungen alle N Sekunden erneut senden (0 = nur beim Verbinden)."),
                                     QStringLiteral("sekunden"), QStringLiteral("0"));
  const QCommandLineOption demoOpt(QStringLiteral("demo-interval"),
                                   QStringLiteral("Alle N Sekunden einen anderen Einsatz der Datenbank zuweisen (0 = aus)."),
                                   QStringLiteral("sekunden"), QStringLiteral("0"));
  const QCommandLineOption displayOpt(QStringLiteral("demo-display"), QStringLiteral("Anzeige-ID für --demo-interval (1)."),
                                      QStringLiteral("id"), QStringLiteral("1"));
  const QCommandLineOption idleOpt(QStringLiteral("demo-idle"),
                                   QStringLiteral("N Sekunden nach jeder Demo-Alarmierung die Zuweisung wieder löschen "
                                                  "(Ruhebild bis zum nächsten Einsatz; 0 = Einsatz bleibt stehen)."),
                                   QStringLiteral("sekunden"), QStringLiteral("0"));
  const QCommandLineOption firstOpt(QStringLiteral("demo-first"),
                                    QStringLiteral("Erste Demo-Alarmierung N Sekunden nach dem Start (5)."),
                                    QStringLiteral("sekunden"), QStringLiteral("5"));
  parser.addOptions({portOpt, listenOpt, konfigOpt, demoOpt, displayOpt, idleOpt, firstOpt});
  parser.process(app);

  TOPXTestServer server;
  // Link key and database accounts come from the environment, so that no secret shows in the
  // process list.
  server.SetLinkKey(Env("OPX_LINK_KEY", server.LinkKey()));
  // These are the settings the displays are sent.
  TOPXDatabaseConnectionInfo konfig;
  konfig.ServerName = Env("WACHTAFEL_TEST_DB_HOST", QStringLiteral("127.0.0.2"));
  konfig.ServerPort = Env("WACHTAFEL_TEST_DB_PORT", QStringLiteral("3306")).toInt();
  konfig.DatabaseName = Env("WACHTAFEL_TEST_DB_NAME", QStringLiteral("OPXdb"));
  konfig.Username = Env("WACHTAFEL_TEST_DB_USER", QStringLiteral("wachtafel"));
  konfig.Password = Env("WACHTAFEL_TEST_DB_PASSWORD");
  konfig.SSLConnection = true;
  server.SetKonfig(konfig);
  // The dispatch account reuses the displays' host, port and database name but has its own user,
  // password and CA file.
  TOPXDispatchAccount account;
  account.host = konfig.ServerName;
  account.port = konfig.ServerPort;
  account.database = konfig.DatabaseName;
  account.user = Env("WACHTAFEL_TEST_DB_ADMIN_USER", QStringLiteral("opxserver"));
  account.password = Env("WACHTAFEL_TEST_DB_ADMIN_PASSWORD");
  account.caFile = Env("WACHTAFEL_TEST_DB_CA");
  server.SetDispatchAccount(account);
  // Seconds become milliseconds. A value of 0, a negative number or non-numeric text leaves the
  // repeat off.
  server.SetKonfigInterval(parser.value(konfigOpt).toInt() * 1000);

  // The port number is cut to 16 bits: 70000 becomes 4464.
  if (!server.Listen(quint16(parser.value(portOpt).toUInt()), parser.value(listenOpt))) {
    Say(QStringLiteral("Fehler: Port %1 kann nicht geöffnet werden: %2").arg(parser.value(portOpt), server.ErrorText()));
    return 1;
  }
  // Prints the port actually bound, which matters when port 0 lets the system pick one.
  Say(QStringLiteral("OPX-Testserver hört auf %1:%2").arg(parser.value(listenOpt)).arg(server.Port()));
  QObject::connect(&server, &TOPXTestServer::ClientConnected, [](int n) { Say(QStringLiteral("Anzeige #%1 verbunden").arg(n)); });
  QObject::connect(&server, &TOPXTestServer::ClientDisconnected, [](int n) { Say(QStringLiteral("Anzeige #%1 getrennt").arg(n)); });
  QObject::connect(&server, &TOPXTestServer::MessageReceived, [](int n, const QString &m) {
    Say(QStringLiteral("#%1 empfangen: %2").arg(n).arg(m == QString(QChar(6)) ? QStringLiteral("<ACK>") : m));
  });
  QObject::connect(&server, &TOPXTestServer::BadFrame, [](int n, const QString &e) { Say(QStringLiteral("#%1 unlesbarer Rahmen: %2").arg(n).arg(e)); });

  // Demo: whole alarm cycles. Every --demo-interval seconds the next of the newest deployments
  // that have coordinates is assigned to the display and announced with "EINSATZ|NEW"; with
  // --demo-idle the assignment is cleared again after that many seconds and announced with
  // "UPDATE|ANZEIGE", so the display shows its idle page until the next alarm.
  QTimer demo;
  // Single-shot: each assignment arms it once, and a new assignment restarts it.
  QTimer demoIdle;
  demoIdle.setSingleShot(true);
  // Counts assignments; the index is taken modulo the current list size. With 8 deployments, the
  // tenth call (index 9) picks entry 1.
  int demoIndex = 0;
  const QString demoDisplay = parser.value(displayOpt);
  const int demoSeconds = parser.value(demoOpt).toInt();
  const int idleSeconds = parser.value(idleOpt).toInt();
  // Captures main's locals by reference; they stay alive until app.exec returns.
  auto assignNext = [&] {
    try {
      // Up to the 8 newest deployments that have coordinates.
      const QStringList numbers = server.RecentEinsaetze(8, true);
      if (numbers.isEmpty()) {
        Say(QStringLiteral("Demo: keine Einsätze mit Koordinaten in der Datenbank"));
        return;
      }
      const QString nr = numbers.at(demoIndex++ % numbers.size());
      server.SetAnzeige(demoDisplay, nr);
      server.SendEinsatzNew();
      Say(QStringLiteral("Demo: Einsatz %1 an Anzeige %2 zugewiesen").arg(nr, demoDisplay));
      // Clears only when the idle time is shorter than the interval. With an interval of 60 and
      // idle of 20, the deployment shows for 20 s and the idle page for 40 s; an idle time of 60
      // or more never clears.
      if (idleSeconds > 0 && (demoSeconds <= 0 || idleSeconds < demoSeconds))
        demoIdle.start(idleSeconds * 1000);
    } catch (const std::exception &e) {
      Say(QStringLiteral("Demo: Fehler: ") + ErrorMessage(e));
    }
  };
  auto clearAssignment = [&] {
    try {
      server.ClearAnzeige(demoDisplay);
      // After clearing, UPDATE|ANZEIGE is sent so the display fetches its state again.
      server.SendUpdateAnzeige();
      Say(QStringLiteral("Demo: Zuweisung an Anzeige %1 gelöscht (Ruhebild)").arg(demoDisplay));
    } catch (const std::exception &e) {
      Say(QStringLiteral("Demo: Fehler: ") + ErrorMessage(e));
    }
  };
  QObject::connect(&demo, &QTimer::timeout, assignNext);
  QObject::connect(&demoIdle, &QTimer::timeout, clearAssignment);
  // The first assignment comes after --demo-first seconds (negatives count as 0). Only then does
  // the repeating timer start, so the gap before the second is a full interval.
  if (demoSeconds > 0) {
    // The first one soon after the display connected, then one every interval.
    QTimer::singleShot(std::max(parser.value(firstOpt).toInt(), 0) * 1000, &demo, [&] {
      assignNext();
      demo.start(demoSeconds * 1000);
    });
  }

  TStdinReader reader;
  // Queued, so Execute always runs on the main thread where the server and its sockets live. The
  // server is the context object, so no command runs after the server is gone.
  QObject::connect(&reader, &TStdinReader::Line, &server, [&server](const QString &l) { Execute(server, l); }, Qt::QueuedConnection);
  reader.start();
  const int rc = app.exec();
  // terminate is used because the reader may be blocked in getline. wait then gives it up to a
  // second to end before main returns.
  reader.terminate();
  reader.wait(1000);
  return rc;
}

#include "main.moc"
