#pragma once
// Screen power: the display switches its screen on for an alarm and may switch it off in idle
// hours. Settings in [Bildschirm] (MonitorSettings.h).
//
// Ways, tried in the order of "Wege": X11 DPMS (the X server the display runs on), HDMI CEC
// through `cec-client` (televisions) and DDC/CI through `ddcutil` (monitors, VCP D6). The first
// way that answers is used; when switching fails the next one is tried. DPMS and CEC and DDC/CI
// read the state back; a screen that does not report "on" a few seconds after an alarm gives a
// FEHLER line and is switched again, up to "Versuche" times.
//
// The rule, evaluated on every tick and on every event with the injected clock:
//   on  while an alarm is shown, and until "Nachlauf" minutes after it left the screen (or after
//       its display time ended, when the alarm named one);
//   on  outside the idle hours;
//   off inside the idle hours otherwise.
// An alarm always switches on at once; an off decision is only ever taken from the state at that
// moment, so an older off-timer can never win against a newer alarm.
//
// The screen-saver suppression of the window (Num Lock presses) is not touched here. External
// tools run as processes of their own, so no call blocks the display; UI thread only.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "BravikSys.Clock.h"

class TMonitorSettings;
enum class TSetting;

// One way of switching the screen. Calls finish through their callback, possibly at once.
class TBildschirmWeg {
public:
  virtual ~TBildschirmWeg() = default;
  virtual QString Name() const = 0;
  // Whether the way can work here (tool present, device found); `grund` says why not.
  virtual void Verfuegbar(std::function<void(bool ok, const QString &grund)> fertig) = 0;
  virtual void Setze(bool an, std::function<void(bool ok, const QString &fehler)> fertig) = 0;
  // The state read back: true on, false off/standby, nothing when the way cannot tell.
  virtual void Lese(std::function<void(std::optional<bool> an)> fertig) = 0;
};

// X11 DPMS of the display named by $DISPLAY (libXext); not available without X11 or DPMS.
std::unique_ptr<TBildschirmWeg> DpmsWeg();
// `cec-client -s -d 1`, commands "on"/"standby"/"pow" on stdin for the logical address.
std::unique_ptr<TBildschirmWeg> CecWeg(const QString &adresse, int capMs = 20000);
// `ddcutil [--bus N] setvcp D6 01|04` and `getvcp D6 --brief`.
std::unique_ptr<TBildschirmWeg> DdcWeg(const QString &bus, int capMs = 20000);

// One night of idle hours: from `aus` on the day it belongs to until `an` (the next day when `an`
// is not after `aus`).
struct TRuhezeit {
  QTime Aus, An;
  bool Aktiv = false;
};
// The idle hours of the night that starts on `tag` (1 = Monday): the weekday key "Mo" ... "So"
// ("23:00-06:00", or "-" for none) over "Aus"/"An". `fehler` gets a German note for an
// unreadable value (that night then has no idle hours).
TRuhezeit RuhezeitFuer(TMonitorSettings &ini, int tag, QString *fehler = nullptr);
// Whether `jetzt` lies in idle hours (tonight's, or last night's that reaches into today).
bool InRuhezeit(TMonitorSettings &ini, const QDateTime &jetzt);

class TBildschirmStrom : public QObject {
  Q_OBJECT
public:
  TBildschirmStrom(TMonitorSettings &ini, const TClock &clock = TClock::System(), QObject *parent = nullptr);
  ~TBildschirmStrom() override;

  // The ways to try, in order; by default those of "Bildschirm"/"Wege".
  void SetzeWege(std::vector<std::unique_ptr<TBildschirmWeg>> wege);
  // Looks for the first way that works, then applies the rule and starts the tick (30 s).
  void Starten();

  // An alarm: on at once, confirmed by reading back (bestaetigt/nichtBestaetigt; neither while no
  // way works, see Weg()). `anzeigeEnde`: when the deployment's display time ends, if it has one.
  void Alarm(const QString &einsatz, const std::optional<QDateTime> &anzeigeEnde = std::nullopt);
  // The deployment left the screen now (idle page again).
  void AnzeigeBeendet();
  // Applies the rule now (the tick).
  void Takt();
  // Reads the state back after an alarm; switches again and logs when it is not "on".
  void PruefeBestaetigung();

  // What the rule says for `jetzt`.
  bool SollAn(const QDateTime &jetzt);
  // The way in use; empty while none works.
  QString Weg() const;
  // The screen was switched off by the idle hours (the window may skip its key presses then).
  bool Ausgeschaltet() const { return bGesetzt.has_value() && !*bGesetzt; }

  // Log lines (level as in the display's log).
  std::function<void(int level, const QString &text)> OnLog;

signals:
  // The screen reported "on" after the alarm of `einsatz` (or the way cannot read back).
  void bestaetigt(const QString &einsatz, const QString &weg);
  // Every attempt has failed.
  void nichtBestaetigt(const QString &einsatz, const QString &grund);
  // The way search is done (empty: none works).
  void bereit(const QString &weg);

private:
  void Log(int level, const QString &text);
  QString Geprueft(TSetting id, const QString &muster);
  void Suche(size_t ab);
  void Schalte(bool an, int wegVersuch = 0);

  TMonitorSettings &oIni;
  const TClock &oClock;
  std::vector<std::unique_ptr<TBildschirmWeg>> arrWege;
  bool bWegeGesetzt = false;
  int iWeg = -1;          // index of the way in use
  bool bSuche = false;
  std::optional<bool> bGesetzt; // last state switched to
  bool bAlarm = false;
  QString sEinsatz;
  std::optional<QDateTime> dtAnzeigeEnde;
  QDateTime dtWachBis;    // on until then after an alarm
  quint64 iGeneration = 0; // counts alarms; a confirmation belongs to one
  int iVersuch = 0;
  QTimer *oTakt;
  QTimer *oBestaetigung;
};
