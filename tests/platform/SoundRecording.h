#pragma once
// Recording what the display plays: the null sink of the private PulseAudio server
// (scripts/pulse.sh) is recorded while an action runs, and sox measures the recording. Shared
// by the platform tests and the window tests.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "TestUtil.h"

namespace {

// The environment a service script exported, or a failure naming the script to run.
inline QString ServiceEnv(const char *name, const char *script) {
  const QString v = qEnvironmentVariable(name);
  if (v.isEmpty())
    ADD_FAILURE() << "Umgebungsvariable " << name << " fehlt: die Tests mit scripts/test.sh ausführen oder "
                  << "scripts/" << script << " start und eval \"$(scripts/" << script << " env)\" ausführen.";
  return v;
}

// Maximum and RMS amplitude (0 ... 1) of a WAV file, as `sox FILE -n stat` reports them.
struct TLoudness {
  double max = -1, rms = -1;
};
inline TLoudness Loudness(const QString &wav) {
  QProcess sox;
  sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-n"), QStringLiteral("stat")});
  sox.waitForFinished(30000);
  const QString out = QString::fromUtf8(sox.readAllStandardError());
  TLoudness l;
  const auto value = [&out](const char *label) {
    const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(R"(\s+amplitude:\s+([0-9.]+))"));
    const auto m = re.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
  };
  l.max = value("Maximum");
  l.rms = value("RMS");
  return l;
}

// Records the null sink's monitor while `action` runs; returns the recording's loudness.
inline TLoudness RecordWhile(const std::function<void()> &action, int seconds) {
  const QString ctl = ServiceEnv("WACHTAFEL_PULSE_CTL", "pulse.sh");
  if (ctl.isEmpty())
    return {};
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("aufnahme.wav"));
  QProcess rec;
  rec.setProcessChannelMode(QProcess::ForwardedChannels);
  rec.start(QStringLiteral("bash"), {ctl, QStringLiteral("record"), wav, QString::number(seconds)});
  EXPECT_TRUE(rec.waitForStarted(10000));
  // The sound starts only once the recorder is attached to the sink's monitor.
  const auto attached = [] {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    pactl.waitForFinished(10000);
    return !pactl.readAllStandardOutput().trimmed().isEmpty();
  };
  EXPECT_TRUE(testutil::WaitUntil(attached, 15000)) << "recorder not attached";
  action();
  EXPECT_TRUE(testutil::WaitUntil([&] { return rec.state() == QProcess::NotRunning; }, (seconds + 20) * 1000));
  EXPECT_EQ(rec.exitCode(), 0);
  return Loudness(wav);
}

} // namespace
