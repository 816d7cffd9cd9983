/*
 * Remembers the last alarmed incident (number and opening time) in a JSON file in the install
 * folder, so a restart does not alarm it again. The constructor reads the file once, and
 * SchonAlarmiert compares against that state. Vormerken changes only memory and marks it unsaved;
 * Speichern writes it, and Merken does both. Messages go to the optional log callback with a
 * level.
 */
#include "AlarmGedaechtnis.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// A record is a few hundred bytes; anything far larger is not ours.
constexpr qint64 kMaxBytes = 64 * 1024;

// Accepts 1 to 20 ASCII digits only: "12345" passes, while "12a" and an empty string fail.
bool IstEinsatznummer(const QString &s) {
  if (s.isEmpty() || s.size() > 20)
    return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9')
      return false;
  return true;
}

QString Zeit(const QDateTime &t) {
  return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("unbekannt");
}

} // namespace

TAlarmGedaechtnis::TAlarmGedaechtnis(const QString &installDir, const QString &anzeigeId, TLog log)
    : sDatei(QDir(installDir).filePath(QString::fromLatin1(kDateiname))), sAnzeige(anzeigeId), fnLog(std::move(log)) {
  Lesen();
}

bool TAlarmGedaechtnis::SchonAlarmiert(const QString &einsatznummer, const QDateTime &eroeffnet) const {
  // An empty remembered number never matches, so nothing counts as alarmed before a record exists.
  // The opening time must match too, so a number reused with a new opening time alarms again.
  return !sEinsatz.isEmpty() && einsatznummer == sEinsatz && eroeffnet == dtEroeffnet;
}

void TAlarmGedaechtnis::Merken(const QString &einsatznummer, const QDateTime &eroeffnet) {
  Vormerken(einsatznummer, eroeffnet);
  Speichern();
}

// Changes memory only; the file is written by Speichern, so a caller can delay writing.
void TAlarmGedaechtnis::Vormerken(const QString &einsatznummer, const QDateTime &eroeffnet) {
  sEinsatz = einsatznummer;
  dtEroeffnet = eroeffnet;
  dtAlarmiert = QDateTime::currentDateTime();
  bUngespeichert = true;
}

void TAlarmGedaechtnis::Speichern() {
  // The flag is cleared before writing, so a failed write is not retried until the next Vormerken.
  if (!bUngespeichert)
    return;
  bUngespeichert = false;
  const QString &einsatznummer = sEinsatz;
  const QJsonObject o{
      {QStringLiteral("version"), kVersion},
      {QStringLiteral("anzeige"), sAnzeige},
      {QStringLiteral("einsatz"), einsatznummer},
      {QStringLiteral("eroeffnet"), dtEroeffnet.isValid() ? dtEroeffnet.toString(Qt::ISODateWithMs) : QString()},
      {QStringLiteral("alarmiert"), dtAlarmiert.toString(Qt::ISODateWithMs)},
  };
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // keeps the previous record.
  QSaveFile f(sDatei);
  QString fehler;
  if (!f.open(QIODevice::WriteOnly))
    fehler = f.errorString();
  else if (f.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) < 0 || !f.commit())
    fehler = f.errorString();
  if (fehler.isEmpty()) {
    bSchreibfehlerGemeldet = false;
    return;
  }
  // A failure is logged only once per run of failures; a success resets the flag, so the next
  // failure is reported again.
  if (!bSchreibfehlerGemeldet)
    Log(3, QStringLiteral("Der alarmierte Einsatz %1 kann nicht in %2 gespeichert werden (%3); nach einem Neustart "
                          "der Anzeige würde er erneut alarmiert.")
               .arg(einsatznummer, sDatei, fehler));
  bSchreibfehlerGemeldet = true;
}

void TAlarmGedaechtnis::Lesen() {
  QFile f(sDatei);
  if (!f.exists())
    return; // first start: nothing alarmed yet
  const auto ignorieren = [this](const QString &grund) {
    Log(4, QStringLiteral("Die Datei %1 wird nicht beachtet: %2.").arg(sDatei, grund));
  };
  if (!f.open(QIODevice::ReadOnly))
    return ignorieren(QStringLiteral("sie lässt sich nicht lesen (%1)").arg(f.errorString()));
  // One byte past the limit is read, so a file exactly at the limit can be told apart from a
  // larger one.
  const QByteArray bytes = f.read(kMaxBytes + 1);
  if (bytes.trimmed().isEmpty())
    return ignorieren(QStringLiteral("sie ist leer"));
  if (bytes.size() > kMaxBytes)
    return ignorieren(QStringLiteral("sie ist zu groß für einen Eintrag"));
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject())
    return ignorieren(QStringLiteral("ihr Inhalt ist kein Eintrag der Anzeige"));
  const QJsonObject o = doc.object();
  const int version = o.value(QStringLiteral("version")).toInt(-1);
  if (version != kVersion)
    return ignorieren(QStringLiteral("sie hat die Version %1, erwartet ist %2").arg(version).arg(kVersion));
  const QJsonValue anzeige = o.value(QStringLiteral("anzeige"));
  if (!anzeige.isString() || anzeige.toString() != sAnzeige)
    return ignorieren(QStringLiteral("sie gehört zur Anzeige „%1“, diese Anzeige hat die ID „%2“")
                          .arg(anzeige.toVariant().toString(), sAnzeige));
  const QString einsatz = o.value(QStringLiteral("einsatz")).toString();
  const QString eroeffnetText = o.value(QStringLiteral("eroeffnet")).toString();
  const QDateTime eroeffnet = QDateTime::fromString(eroeffnetText, Qt::ISODateWithMs);
  // An empty opening time is accepted as an invalid QDateTime, which is what Speichern writes for
  // an invalid time.
  if (!IstEinsatznummer(einsatz) || (!eroeffnetText.isEmpty() && !eroeffnet.isValid()))
    return ignorieren(QStringLiteral("sie nennt keinen gültigen Einsatz"));

  // State is replaced only by a fully valid record; a rejected file leaves nothing remembered.
  sEinsatz = einsatz;
  dtEroeffnet = eroeffnet;
  Log(6, QStringLiteral("Zuletzt alarmiert wurde Einsatz %1 (eröffnet %2); zeigt ihn der Server weiter an, wird er "
                        "ohne erneuten Alarm angezeigt.")
             .arg(sEinsatz, Zeit(dtEroeffnet)));
}

void TAlarmGedaechtnis::Log(int level, const QString &text) const {
  if (fnLog)
    fnLog(level, text);
}
