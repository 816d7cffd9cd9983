/*
 * Switches the screen on for alarms and off in idle hours through interchangeable ways: X11 DPMS
 * in process, or the tools cec-client and ddcutil run as separate processes. Starten builds the
 * ways from the settings, and Suche asks each in turn through Verfuegbar, keeping the first that
 * answers as iWeg. Takt runs every 30 s and on each event: it evaluates SollAn (alarm, run-on
 * time, RuhezeitFuer/InRuhezeit) and calls Schalte only when the result differs from bGesetzt.
 * Alarm switches on at once and starts the confirmation timer. PruefeBestaetigung then reads the
 * state back, and iGeneration ties each reply to one alarm.
 */
#include "Bildschirmstrom.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "MonitorSettings.h"

#ifdef WACHTAFEL_HAVE_DPMS
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#endif

// ---- External tools -----------------------------------------------------------------------

namespace {

// Runs a tool without a shell, `eingabe` on its stdin, and reports (finished with exit code 0,
// stdout and stderr) to `fertig` once, at the latest after capMs.
void Werkzeug(const QString &programm, const QStringList &args, const QByteArray &eingabe, int capMs,
              std::function<void(bool ok, const QString &ausgabe)> fertig) {
  // A missing tool is reported synchronously, before any process exists, so `fertig` can run
  // before Werkzeug returns.
  if (QStandardPaths::findExecutable(programm).isEmpty()) {
    fertig(false, QStringLiteral("%1 ist nicht installiert").arg(programm));
    return;
  }
  // The process has no parent; melde deletes it after the first report, and the cap timer, a child
  // of it, goes with it.
  auto *p = new QProcess;
  // Shared between the three handlers: after a timeout, kill() can still emit finished later, and
  // this flag drops that second report.
  auto done = std::make_shared<bool>(false);
  auto melde = [p, done, fertig](bool ok, const QString &text) {
    if (*done)
      return;
    *done = true;
    fertig(ok, text);
    p->deleteLater();
  };
  // Stdout and stderr are joined, so the callers' patterns find a tool's message on either
  // channel.
  QObject::connect(p, &QProcess::finished, p, [p, melde](int code, QProcess::ExitStatus st) {
    const QString out = QString::fromLocal8Bit(p->readAllStandardOutput() + p->readAllStandardError());
    melde(st == QProcess::NormalExit && code == 0, out);
  });
  // Only a failed start ends the run here; any other error is left to finished or to the cap
  // timer.
  QObject::connect(p, &QProcess::errorOccurred, p, [p, melde](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart)
      melde(false, p->errorString());
  });
  // The report uses whole seconds: capMs 20000 gives "20 s", and anything under 1000 gives "0 s".
  QTimer::singleShot(capMs, p, [p, melde, programm, capMs] {
    p->kill();
    melde(false, QStringLiteral("%1 hat nach %2 s nicht geantwortet").arg(programm).arg(capMs / 1000));
  });
  p->start(programm, args);
  if (!eingabe.isEmpty())
    p->write(eingabe);
  // Closing stdin after the command lets a `-s` client run that single command and exit.
  p->closeWriteChannel();
}

class TCecWeg : public TBildschirmWeg {
public:
  TCecWeg(QString adresse, int capMs) : sAdresse(std::move(adresse)), iCap(capMs) {}
  QString Name() const override { return QStringLiteral("HDMI-CEC"); }
  void Verfuegbar(std::function<void(bool, const QString &)> fertig) override {
    // `-l` lists adapters; the way counts as available only when the output names found devices
    // and they are not "NONE".
    Werkzeug(QStringLiteral("cec-client"), {QStringLiteral("-l")}, {}, iCap, [fertig](bool ok, const QString &out) {
      if (!ok)
        fertig(false, out.trimmed());
      else if (out.contains(QLatin1String("Found devices: NONE")) || !out.contains(QLatin1String("Found devices")))
        fertig(false, QStringLiteral("kein CEC-Adapter gefunden"));
      else
        fertig(true, QString());
    });
  }
  void Setze(bool an, std::function<void(bool, const QString &)> fertig) override {
    // The command goes on stdin, for example "standby 0\n" for logical address 0; the address was
    // checked in Geprueft.
    const QByteArray befehl = (an ? "on " : "standby ") + sAdresse.toLatin1() + '\n';
    Werkzeug(QStringLiteral("cec-client"), {QStringLiteral("-s"), QStringLiteral("-d"), QStringLiteral("1")}, befehl, iCap,
             [fertig](bool ok, const QString &out) { fertig(ok, ok ? QString() : out.trimmed()); });
  }
  void Lese(std::function<void(std::optional<bool>)> fertig) override {
    Werkzeug(QStringLiteral("cec-client"), {QStringLiteral("-s"), QStringLiteral("-d"), QStringLiteral("1")},
             "pow " + sAdresse.toLatin1() + '\n', iCap, [fertig](bool ok, const QString &out) {
               // "power status: on" gives true, any other status (such as standby) gives false,
               // and no status line or a failed run gives nullopt.
               static const QRegularExpression re(QStringLiteral("power status:\\s*(.+)"));
               const auto m = re.match(out);
               if (!ok || !m.hasMatch())
                 fertig(std::nullopt);
               else
                 fertig(m.captured(1).trimmed() == u"on");
             });
  }

private:
  QString sAdresse;
  int iCap;
};

class TDdcWeg : public TBildschirmWeg {
public:
  TDdcWeg(QString bus, int capMs) : sBus(std::move(bus)), iCap(capMs) {}
  QString Name() const override { return QStringLiteral("DDC/CI"); }
  void Verfuegbar(std::function<void(bool, const QString &)> fertig) override {
    // Available means a successful read of D6, so a monitor that does not answer is skipped during
    // the search.
    Lese([fertig](std::optional<bool> an) {
      fertig(an.has_value(), an ? QString() : QStringLiteral("kein Bildschirm antwortet auf DDC/CI"));
    });
  }
  void Setze(bool an, std::function<void(bool, const QString &)> fertig) override {
    // D6 = power mode: 01 on, 04 off (the monitor still listens for "on").
    Werkzeug(QStringLiteral("ddcutil"), Args({QStringLiteral("setvcp"), QStringLiteral("D6"), an ? QStringLiteral("01") : QStringLiteral("04")}),
             {}, iCap, [fertig](bool ok, const QString &out) { fertig(ok, ok ? QString() : out.trimmed()); });
  }
  void Lese(std::function<void(std::optional<bool>)> fertig) override {
    Werkzeug(QStringLiteral("ddcutil"), Args({QStringLiteral("getvcp"), QStringLiteral("D6"), QStringLiteral("--brief")}), {},
             iCap, [fertig](bool ok, const QString &out) {
               // "VCP D6 SNC x01"; the long form says "(sl=0x01)".
               static const QRegularExpression re(QStringLiteral("(?:SNC x|sl=0x)([0-9a-fA-F]{2})"));
               // "VCP D6 SNC x04" captures "04", which parses as 4 and gives false; only 0x01
               // counts as on.
               const auto m = re.match(out);
               if (!ok || !m.hasMatch())
                 fertig(std::nullopt);
               else
                 fertig(m.captured(1).toInt(nullptr, 16) == 1);
             });
  }

private:
  // `--bus N` is appended only when a bus is set; an empty bus leaves the choice of display to
  // ddcutil.
  QStringList Args(QStringList a) const {
    if (!sBus.isEmpty())
      a << QStringLiteral("--bus") << sBus;
    return a;
  }
  QString sBus;
  int iCap;
};

#ifdef WACHTAFEL_HAVE_DPMS
// Xlib reports protocol errors through a process-wide handler whose default ends the program.
int gXFehler = 0;
// Remembers the code of the last protocol error and returns normally, so the program is not ended.
int MerkeXFehler(Display *, XErrorEvent *e) {
  gXFehler = e->error_code;
  return 0;
}

// Keeps one X connection, opened lazily by Oeffne, reused across calls and closed in the
// destructor.
class TDpmsWeg : public TBildschirmWeg {
public:
  ~TDpmsWeg() override {
    if (pDisplay)
      XCloseDisplay(pDisplay);
  }
  QString Name() const override { return QStringLiteral("X11-DPMS"); }
  void Verfuegbar(std::function<void(bool, const QString &)> fertig) override {
    QString grund;
    // Answers synchronously; the reason stays empty when the connection and DPMS are usable.
    fertig(Oeffne(grund), grund);
  }
  void Setze(bool an, std::function<void(bool, const QString &)> fertig) override {
    QString grund;
    if (!Oeffne(grund)) {
      fertig(false, grund);
      return;
    }
    // The handler is swapped only around these requests. XSync makes their errors arrive before
    // the old handler is restored; without it they would reach the default handler later.
    auto alt = XSetErrorHandler(MerkeXFehler);
    gXFehler = 0;
    // Forcing a level needs DPMS enabled on the server.
    DPMSEnable(pDisplay);
    DPMSForceLevel(pDisplay, an ? DPMSModeOn : DPMSModeOff);
    XSync(pDisplay, False);
    XSetErrorHandler(alt);
    // Success means no protocol error arrived during XSync; the error code goes into the message.
    fertig(gXFehler == 0, gXFehler ? QStringLiteral("X11-Fehler %1").arg(gXFehler) : QString());
  }
  void Lese(std::function<void(std::optional<bool>)> fertig) override {
    QString grund;
    CARD16 level = 0;
    BOOL state = False;
    // If the display cannot be opened or DPMS cannot be queried, the state is unknown, which
    // PruefeBestaetigung treats as confirmed.
    if (!Oeffne(grund) || !DPMSInfo(pDisplay, &level, &state)) {
      fertig(std::nullopt);
      return;
    }
    // With DPMS disabled the screen is never blanked by it.
    fertig(!state || level == DPMSModeOn);
  }

private:
  // Opens the connection at most once, but checks the extension and capability on every call; a
  // failure here drops the connection.
  bool Oeffne(QString &grund) {
    if (!pDisplay) {
      if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        grund = QStringLiteral("kein X11-Bildschirm (DISPLAY ist leer)");
        return false;
      }
      pDisplay = XOpenDisplay(nullptr);
      if (!pDisplay) {
        grund = QStringLiteral("X11-Bildschirm %1 nicht erreichbar").arg(qEnvironmentVariable("DISPLAY"));
        return false;
      }
    }
    int ev = 0, err = 0;
    if (!DPMSQueryExtension(pDisplay, &ev, &err) || !DPMSCapable(pDisplay)) {
      grund = QStringLiteral("der X-Server kann kein DPMS");
      // No connection is kept for nothing: Xlib ends the program when a kept one breaks.
      XCloseDisplay(pDisplay);
      pDisplay = nullptr;
      return false;
    }
    return true;
  }
  Display *pDisplay = nullptr;
};
// Xlib's macros clash with ordinary names below (TMonitorSettings::Bool).
#undef Bool
#undef Status
#undef None
#endif

} // namespace

std::unique_ptr<TBildschirmWeg> DpmsWeg() {
#ifdef WACHTAFEL_HAVE_DPMS
  return std::make_unique<TDpmsWeg>();
#else
  // Without DPMS support in the build, the way still exists under the same name but is never
  // available, so the search moves past it.
  struct TOhne : TBildschirmWeg {
    QString Name() const override { return QStringLiteral("X11-DPMS"); }
    void Verfuegbar(std::function<void(bool, const QString &)> f) override { f(false, QStringLiteral("ohne libXext gebaut")); }
    void Setze(bool, std::function<void(bool, const QString &)> f) override { f(false, QStringLiteral("ohne libXext gebaut")); }
    void Lese(std::function<void(std::optional<bool>)> f) override { f(std::nullopt); }
  };
  return std::make_unique<TOhne>();
#endif
}
std::unique_ptr<TBildschirmWeg> CecWeg(const QString &adresse, int capMs) { return std::make_unique<TCecWeg>(adresse, capMs); }
std::unique_ptr<TBildschirmWeg> DdcWeg(const QString &bus, int capMs) { return std::make_unique<TDdcWeg>(bus, capMs); }

// ---- Idle hours ---------------------------------------------------------------------------

namespace {

// Index 0 is Monday, matching QDate::dayOfWeek() minus one.
const TSetting kTage[] = {TSetting::BildschirmMo, TSetting::BildschirmDi, TSetting::BildschirmMi, TSetting::BildschirmDo,
                          TSetting::BildschirmFr, TSetting::BildschirmSa, TSetting::BildschirmSo};

// Accepts "6:00" or " 23:00 " (surrounding spaces allowed); "25:00" or "6.00" gives an invalid
// QTime, which makes that night inactive.
QTime Uhrzeit(const QString &text) {
  static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
  const auto m = re.match(text);
  return m.hasMatch() ? QTime(m.captured(1).toInt(), m.captured(2).toInt()) : QTime();
}

} // namespace

// "23:00-06:00" splits at the first dash into Aus "23:00" and An "06:00". Without a dash, An stays
// empty and the night is reported as unreadable. If both global keys are empty, the result is an
// inactive night with no message.
TRuhezeit RuhezeitFuer(TMonitorSettings &ini, int tag, QString *fehler) {
  TRuhezeit r;
  const TSetting id = kTage[qBound(1, tag, 7) - 1];
  const QString eigen = ini.String(id).trimmed();
  QString aus = ini.String(TSetting::BildschirmAus), an = ini.String(TSetting::BildschirmAn), wo;
  // "-" turns the night off even when the global Aus/An keys are set.
  if (eigen == u"-")
    return r;
  if (!eigen.isEmpty()) {
    const qsizetype strich = eigen.indexOf(u'-');
    aus = eigen.left(strich);
    an = strich < 0 ? QString() : eigen.mid(strich + 1);
    wo = QStringLiteral("[Bildschirm] %1=%2").arg(QString::fromUtf8(MonitorSettingDef(id).key), eigen);
  } else {
    if (aus.trimmed().isEmpty() && an.trimmed().isEmpty())
      return r;
    wo = QStringLiteral("[Bildschirm] Aus=%1, An=%2").arg(aus, an);
  }
  r.Aus = Uhrzeit(aus);
  r.An = Uhrzeit(an);
  // Equal times such as "06:00-06:00" give no idle hours and the same error note.
  r.Aktiv = r.Aus.isValid() && r.An.isValid() && r.Aus != r.An;
  if (!r.Aktiv && fehler)
    *fehler = QStringLiteral("%1: erwartet zwei Uhrzeiten wie 23:00 und 06:00; der Bildschirm bleibt an.").arg(wo);
  return r;
}

// With 23:00-06:00: at 23:30 today's night applies because An <= Aus. At 05:00, yesterday's night
// applies. A same-day night such as 01:00-05:00 is checked only through today's entry, because for
// yesterday's An > Aus.
bool InRuhezeit(TMonitorSettings &ini, const QDateTime &jetzt) {
  const QTime t = jetzt.time();
  const TRuhezeit heute = RuhezeitFuer(ini, jetzt.date().dayOfWeek());
  if (heute.Aktiv && t >= heute.Aus && (heute.An <= heute.Aus || t < heute.An))
    return true;
  const TRuhezeit gestern = RuhezeitFuer(ini, jetzt.date().addDays(-1).dayOfWeek());
  return gestern.Aktiv && gestern.An <= gestern.Aus && t < gestern.An;
}

// ---- The rule -----------------------------------------------------------------------------

TBildschirmStrom::TBildschirmStrom(TMonitorSettings &ini, const TClock &clock, QObject *parent)
    : QObject(parent), oIni(ini), oClock(clock), oTakt(new QTimer(this)), oBestaetigung(new QTimer(this)) {
  // 30 s tick; between ticks, an idle-hour boundary takes effect up to 30 s late.
  oTakt->setInterval(30000);
  connect(oTakt, &QTimer::timeout, this, &TBildschirmStrom::Takt);
  oBestaetigung->setSingleShot(true);
  connect(oBestaetigung, &QTimer::timeout, this, &TBildschirmStrom::PruefeBestaetigung);
}

TBildschirmStrom::~TBildschirmStrom() = default;

void TBildschirmStrom::Log(int level, const QString &text) {
  if (OnLog)
    OnLog(level, text);
}

// Replaces the ways and forgets the way in use, but does not start a search; bWegeGesetzt stops
// Starten from building the ways from the settings.
void TBildschirmStrom::SetzeWege(std::vector<std::unique_ptr<TBildschirmWeg>> wege) {
  arrWege = std::move(wege);
  bWegeGesetzt = true;
  iWeg = -1;
}

QString TBildschirmStrom::Geprueft(TSetting id, const QString &muster) {
  // The value goes to a tool (the CEC address into its command line on stdin): only the form
  // the tool takes, so a typo gives one warning instead of a way that fails at every alarm.
  const QString v = oIni.String(id).trimmed();
  // The CEC address must be one hex digit ("10" falls back to the default). A DDC bus may be
  // empty, which means no --bus argument.
  if (QRegularExpression(muster).match(v).hasMatch())
    return v;
  const auto &d = MonitorSettingDef(id);
  Log(4, QStringLiteral("[Bildschirm] %1=%2 ist ungültig; es gilt \"%3\".")
             .arg(QString::fromUtf8(d.key), v, QString::fromUtf8(d.def)));
  return QString::fromUtf8(d.def);
}

void TBildschirmStrom::Starten() {
  if (!oIni.Bool(TSetting::BildschirmAktiv)) {
    Log(6, QStringLiteral("Bildschirm: Schalten ausgeschaltet ([Bildschirm] Aktiv=0)."));
    return;
  }
  if (!bWegeGesetzt) {
    std::vector<std::unique_ptr<TBildschirmWeg>> wege;
    // The order in the setting is the order of trying; unknown names are logged and skipped.
    for (const QString &w : oIni.String(TSetting::BildschirmWege).split(u',', Qt::SkipEmptyParts)) {
      const QString n = w.trimmed().toLower();
      if (n == u"dpms")
        wege.push_back(DpmsWeg());
      else if (n == u"cec")
        wege.push_back(CecWeg(Geprueft(TSetting::BildschirmCECAdresse, QStringLiteral("^[0-9A-Fa-f]$"))));
      else if (n == u"ddc")
        wege.push_back(DdcWeg(Geprueft(TSetting::BildschirmDDCBus, QStringLiteral("^[0-9]{0,3}$"))));
      else
        Log(4, QStringLiteral("[Bildschirm] Wege: \"%1\" ist kein Weg (dpms, cec, ddc) und wird übergangen.").arg(w.trimmed()));
    }
    SetzeWege(std::move(wege));
  }
  // Each night is checked once here so that errors are logged once; the tick's calls pass no error
  // pointer and stay silent.
  for (int tag = 1; tag <= 7; ++tag) {
    QString fehler;
    RuhezeitFuer(oIni, tag, &fehler);
    if (!fehler.isEmpty())
      Log(4, fehler);
  }
  // The tick starts before a way is found; Takt does nothing while iWeg is below 0.
  oTakt->start();
  Suche(0);
}

// Walks the list through callbacks, one way after another; a way that answers synchronously
// recurses directly.
void TBildschirmStrom::Suche(size_t ab) {
  // An empty list ends here at once, with an empty name in bereit.
  if (ab >= arrWege.size()) {
    bSuche = false;
    iWeg = -1;
    Log(5, QStringLiteral("Bildschirm: kein Weg zum Schalten verfügbar; der Bildschirm wird nicht geschaltet."));
    emit bereit(QString());
    return;
  }
  bSuche = true;
  // The answer may come after this object is gone; the guard drops it then.
  QPointer<TBildschirmStrom> self(this);
  arrWege[ab]->Verfuegbar([self, ab](bool ok, const QString &grund) {
    if (!self)
      return;
    if (!ok) {
      self->Log(6, QStringLiteral("Bildschirm: %1 nicht verfügbar (%2).").arg(self->arrWege[ab]->Name(), grund));
      self->Suche(ab + 1);
      return;
    }
    self->bSuche = false;
    self->iWeg = int(ab);
    self->Log(5, QStringLiteral("Bildschirm: geschaltet über %1.").arg(self->arrWege[ab]->Name()));
    emit self->bereit(self->arrWege[ab]->Name());
    // Alarm returned early while no way was known, so the alarm is replayed here; that also starts
    // the confirmation and a new generation.
    if (self->bAlarm)
      self->Alarm(self->sEinsatz, self->dtAnzeigeEnde); // an alarm came during the search
    else
      self->Takt();
  });
}

QString TBildschirmStrom::Weg() const { return iWeg >= 0 ? arrWege[size_t(iWeg)]->Name() : QString(); }

// SollAn has a side effect: a display time that has passed clears bAlarm. With an end at 10:00 and
// Nachlauf 15, the screen stays on until 10:15, then the idle rule applies.
bool TBildschirmStrom::SollAn(const QDateTime &jetzt) {
  // A display time that has run out ends the alarm as if the deployment had left the screen then.
  if (bAlarm && dtAnzeigeEnde && jetzt >= *dtAnzeigeEnde) {
    bAlarm = false;
    dtWachBis = dtAnzeigeEnde->addSecs(qint64(oIni.Integer(TSetting::BildschirmNachlauf)) * 60);
  }
  if (bAlarm)
    return true;
  if (dtWachBis.isValid() && jetzt < dtWachBis)
    return true;
  return !InRuhezeit(oIni, jetzt);
}

void TBildschirmStrom::Schalte(bool an, int wegVersuch) {
  if (iWeg < 0)
    return;
  QPointer<TBildschirmStrom> self(this);
  arrWege[size_t(iWeg)]->Setze(an, [self, an, wegVersuch](bool ok, const QString &fehler) {
    if (!self)
      return;
    if (ok) {
      // bGesetzt changes only on success, so a failed switch differs from the rule again and is
      // retried on the next tick.
      self->bGesetzt = an;
      return;
    }
    self->Log(3, QStringLiteral("Bildschirm: %1 über %2 fehlgeschlagen: %3")
                     .arg(an ? QStringLiteral("Einschalten") : QStringLiteral("Ausschalten"), self->Weg(), fehler));
    // An off that failed is not retried on another way; an on is, it is what an alarm needs.
    if (!an)
      return;
    // With three ways and way 1 failing, ways 2 and then 0 are tried, then it stops. iWeg stays on
    // the last way tried.
    if (wegVersuch + 1 < int(self->arrWege.size())) {
      self->iWeg = (self->iWeg + 1) % int(self->arrWege.size());
      self->Log(4, QStringLiteral("Bildschirm: versuche %1.").arg(self->Weg()));
      self->Schalte(an, wegVersuch + 1);
    }
  });
}

void TBildschirmStrom::Alarm(const QString &einsatz, const std::optional<QDateTime> &anzeigeEnde) {
  bAlarm = true;
  sEinsatz = einsatz;
  dtAnzeigeEnde = anzeigeEnde;
  // A read-back still pending from an earlier alarm sees a different generation and is dropped.
  ++iGeneration;
  iVersuch = 0;
  if (iWeg < 0)
    return; // no way (yet): the search switches on when it finds one
  Schalte(true);
  // The setting is in seconds; restarting the single-shot timer replaces a confirmation still
  // pending.
  oBestaetigung->start(oIni.Integer(TSetting::BildschirmBestaetigung) * 1000);
}

void TBildschirmStrom::AnzeigeBeendet() {
  if (!bAlarm)
    return;
  bAlarm = false;
  // The run-on time is counted from the moment the deployment left the screen.
  dtWachBis = oClock.Now().addSecs(qint64(oIni.Integer(TSetting::BildschirmNachlauf)) * 60);
  Takt();
}

void TBildschirmStrom::Takt() {
  if (iWeg < 0)
    return;
  const bool an = SollAn(oClock.Now());
  // bGesetzt starts empty, so the first tick always switches; after that, a tool runs only when
  // the rule changes.
  if (bGesetzt == an)
    return;
  if (!an)
    Log(6, QStringLiteral("Bildschirm: Ruhezeit, Bildschirm aus (%1).").arg(Weg()));
  else if (!bAlarm)
    Log(6, QStringLiteral("Bildschirm: Ruhezeit vorbei, Bildschirm an (%1).").arg(Weg()));
  Schalte(an);
}

void TBildschirmStrom::PruefeBestaetigung() {
  oBestaetigung->stop();
  if (iWeg < 0 || !bAlarm)
    return;
  // Copied so that the reply is checked against the alarm it belongs to, not against a newer one.
  const quint64 generation = iGeneration;
  const QString einsatz = sEinsatz;
  QPointer<TBildschirmStrom> self(this);
  arrWege[size_t(iWeg)]->Lese([self, generation, einsatz](std::optional<bool> an) {
    if (!self || generation != self->iGeneration)
      return; // a newer alarm has its own confirmation
    const QString weg = self->Weg();
    // A way that cannot tell the state confirms the alarm, so it is never switched again on that
    // basis.
    if (!an.has_value() || *an) {
      if (!an.has_value())
        self->Log(6, QStringLiteral("Bildschirm: %1 kann den Zustand nicht zurückmelden.").arg(weg));
      emit self->bestaetigt(einsatz, weg);
      return;
    }
    const int versuche = self->oIni.Integer(TSetting::BildschirmVersuche);
    const int sek = self->oIni.Integer(TSetting::BildschirmBestaetigung);
    // With Versuche 3, the first and second "off" readings switch on again and wait; the third
    // emits nichtBestaetigt, so there are three readings in all.
    ++self->iVersuch;
    if (self->iVersuch >= versuche) {
      const QString grund = QStringLiteral("meldet nach %1 Versuchen nicht \"an\" (%2)").arg(versuche).arg(weg);
      self->Log(3, QStringLiteral("Bildschirm %1; Einsatz %2.").arg(grund, einsatz));
      emit self->nichtBestaetigt(einsatz, grund);
      return;
    }
    self->Log(3, QStringLiteral("Bildschirm meldet %1 s nach dem Alarm nicht \"an\" (%2); neuer Versuch %3 von %4.")
                     .arg(sek)
                     .arg(weg)
                     .arg(self->iVersuch + 1)
                     .arg(versuche));
    self->Schalte(true);
    // Switches again and rearms the same interval; the reply to the next reading comes back to
    // this function.
    self->oBestaetigung->start(sek * 1000);
  });
}
