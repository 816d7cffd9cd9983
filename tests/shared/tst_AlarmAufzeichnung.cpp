// The record of every alarm: steps in time order with their time since the frame, the log line
// when complete or timed out, refusals named, the last 20 kept.
#include <gtest/gtest.h>

#include "AlarmAufzeichnung.h"

namespace {

class Aufzeichnung : public ::testing::Test {
protected:
  Aufzeichnung() {
    rec.OnLogZeile = [this](int level, const QString &line) { log.append({level, line}); };
  }
  TManualClock clock{QDateTime(QDate(2026, 3, 7), QTime(23, 30))};
  TAlarmAufzeichnung rec{clock};
  QList<QPair<int, QString>> log;
};

TEST_F(Aufzeichnung, StepsInTimeOrderAndOneLogLineWhenComplete) {
  rec.Rahmen(QStringLiteral("4711"));
  rec.Erwarte(QStringLiteral("4711"), true, 2, 2, true);
  clock.Advance(1);
  rec.SeiteAngezeigt(QStringLiteral("4711"));
  rec.GongGestartet(QStringLiteral("4711"), QStringLiteral("gong_Brand.wav"));
  clock.Advance(2);
  rec.BildschirmAn(QStringLiteral("4711"), QStringLiteral("HDMI-CEC"));
  rec.SeiteAngezeigt(QStringLiteral("999")); // another deployment without a frame: ignored
  clock.Advance(7);
  rec.AnsageGesprochen(QStringLiteral("4711"), 1);
  clock.Advance(2);
  rec.DruckAngenommen(QStringLiteral("4711"), QStringLiteral("Wachtafel_PDF"), QStringLiteral("Wachtafel_PDF-12"));
  rec.DruckAbgelehnt(QStringLiteral("4711"), QStringLiteral("Keller"), QStringLiteral("Den Drucker Keller gibt es nicht."));
  EXPECT_TRUE(log.isEmpty()) << "the second announcement is still to come";
  clock.Advance(18);
  rec.AnsageGesprochen(QStringLiteral("4711"), 2);

  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0].first, 3) << "a refused printout makes the line a FEHLER";
  EXPECT_EQ(log[0].second,
            QStringLiteral("Alarm 4711: Rahmen 0,0 s; Seite 1,0 s; Gong gong_Brand.wav 1,0 s; Bildschirm an (HDMI-CEC) 3,0 s; "
                           "Ansage 1 10,0 s; Druck Wachtafel_PDF angenommen (Auftrag Wachtafel_PDF-12) 12,0 s; "
                           "Druck Keller abgelehnt: Den Drucker Keller gibt es nicht. 12,0 s; Ansage 2 30,0 s"));
  const auto letzte = rec.Letzte();
  ASSERT_EQ(letzte.size(), 1);
  EXPECT_FALSE(letzte[0].Offen);
  EXPECT_TRUE(rec.AlsHtml().contains(QStringLiteral("Druck Keller abgelehnt: Den Drucker Keller gibt es nicht.")));
}

TEST_F(Aufzeichnung, StepsReportedLateAreSortedByTheirTime) {
  // A step may be reported after a later one (the gong's start is known only after the page).
  rec.Rahmen(QStringLiteral("1"));
  clock.Advance(5);
  rec.SeiteAngezeigt(QStringLiteral("1"));
  clock.Set(clock.Now().addSecs(-3)); // the printer callback carries an earlier time
  rec.DruckAngenommen(QStringLiteral("1"), QStringLiteral("Q"), QStringLiteral("Q-1"));
  const auto s = rec.Letzte()[0].Schritte;
  ASSERT_EQ(s.size(), 3);
  EXPECT_EQ(s[1].Art, TAlarmSchritt::asDruckAngenommen);
  EXPECT_EQ(s[2].Art, TAlarmSchritt::asSeite);
}

TEST_F(Aufzeichnung, TimeoutClosesWithWhatCameAndSaysSo) {
  rec.Rahmen(QStringLiteral("5"), true);
  rec.Erwarte(QStringLiteral("5"), true, 0, 1, false);
  clock.Advance(1);
  rec.SeiteAngezeigt(QStringLiteral("5"));
  rec.GongGestartet(QStringLiteral("5"), QString());
  clock.Advance(178);
  rec.PruefeZeitablauf();
  EXPECT_TRUE(log.isEmpty()) << "179 s after the frame the record still waits";
  clock.Advance(1);
  rec.PruefeZeitablauf();
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0].first, 3);
  EXPECT_EQ(log[0].second,
            QStringLiteral("Probealarm 5: Rahmen 0,0 s; Seite 1,0 s; Gong (Systemton) 1,0 s (unvollständig)"));
}

TEST_F(Aufzeichnung, RepeatedFrameKeepsTheOpenRecordAndTheLastTwentyStay) {
  rec.Rahmen(QStringLiteral("1"));
  clock.Advance(4);
  rec.Rahmen(QStringLiteral("1")); // the server repeats its message: same alarm
  rec.SeiteAngezeigt(QStringLiteral("1"));
  EXPECT_EQ(rec.Letzte()[0].Schritte.last().Ms, 4000);
  for (int i = 2; i <= 25; ++i) {
    clock.Advance(60);
    rec.Rahmen(QString::number(i));
    rec.SeiteAngezeigt(QString::number(i));
    rec.GongGestartet(QString::number(i), QStringLiteral("gong.wav"));
  }
  const auto letzte = rec.Letzte();
  ASSERT_EQ(letzte.size(), 20);
  EXPECT_EQ(letzte.first().Einsatz, QStringLiteral("25"));
  EXPECT_EQ(letzte.last().Einsatz, QStringLiteral("6"));
  // The first alarm never got its gong; dropping it from the list still wrote its line.
  QStringList erste;
  for (const auto &l : log)
    if (l.second.startsWith(QStringLiteral("Alarm 1: ")))
      erste << l.second;
  ASSERT_EQ(erste.size(), 1);
  EXPECT_TRUE(erste[0].endsWith(QStringLiteral("(unvollständig)"))) << erste[0].toStdString();
  EXPECT_EQ(rec.AlsText().count(u'\n'), 19);
}

} // namespace
