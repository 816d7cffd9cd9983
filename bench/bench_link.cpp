// Server link figures, as plain references (no goal, no contender):
//  - cost of one received frame: Base64, decryption, padding check, split and routing
//    (TLinkReceiver on a read holding many frames of the server's usual messages);
//  - time from an "EINSATZ|NEW" frame written by the OPX test server to the call of
//    checksqleinsatzdaten in the display, over loopback.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"
#include "OPXTestServer.h"
#include "TestUtil.h"
#include "TestContext.h"
#include "mdldatenbank.h"
#include "mdlkommunikation.h"

namespace {
const QString kKey = QString::fromLatin1(DefaultLinkKey);
constexpr int kFrames = 1000;

// A realistic mix of the server's messages.
QString MessageNo(int i) {
  switch (i % 4) {
  case 0: return QStringLiteral("EINSATZ|NEW|");
  case 1: return QStringLiteral("UPDATE|ANZEIGE|");
  case 2: return QStringLiteral("MAP|EINSATZ|%1").arg(20260000 + i);
  default: return QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE%1").arg(i % 7);
  }
}

class TCountingEnv : public TLinkEnvironment {
public:
  QString LinkKey() override { return kKey; }
  void SendFrame(const QString &) override {}
  bool DatabaseConnected() override { return true; }
  void OpenDatabase(const TOPXDatabaseConnectionInfo &) override {}
  QString DisplayId() override { return QStringLiteral("1"); }
  bool QuickMode() override { return false; }
  QString Einsatznummer() override { return QStringLiteral("20260002"); }
  void CheckEinsatzdaten() override { ++calls; }
  void MakeAnzeige() override { ++calls; }
  void MakePrint() override { ++calls; }
  void Log(TLogLevel, const QString &) override { ++errors; }
  long calls = 0, errors = 0;
};

// Every frame as the server writes them, in one read.
const QByteArray &Frames() {
  static const QByteArray chunk = [] {
    QByteArray r;
    for (int i = 0; i < kFrames; ++i)
      r += EncryptFrame(MessageNo(i), kKey);
    return r;
  }();
  return chunk;
}

void BM_LinkDecryptSplitDispatch(benchmark::State &state) {
  const QByteArray &chunk = Frames();
  TCountingEnv env;
  TLinkReceiver receiver(env);
  for (auto _ : state)
    receiver.ReceiveMessages(chunk);
  if (env.errors)
    state.SkipWithError("Fehler beim Verarbeiten der Rahmen");
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LinkDecryptSplitDispatch)->Unit(benchmark::kMicrosecond);

void BM_EinsatzNewToCheckLatency(benchmark::State &state) {
  TOPXTestServer server;
  server.SetSendKonfigOnConnect(false);
  if (!server.Listen(0)) {
    state.SkipWithError("Testserver kann nicht lauschen");
    return;
  }
  testutil::TempInstallDir dir;
  dir.WriteIni(QStringLiteral("[Server]\nHost=127.0.0.1\nPort=%1\n").arg(server.Port()).toUtf8());
  // A display's link on the stand-in context, without a log; the database is never opened.
  TTestContext context(dir.Path());
  context.SetLog(nullptr);
  TOPXDatenbank db(context);
  TServerLink link(context, db);
  qint64 calledNs = 0;
  QObject::connect(&link, &TServerLink::checkRequested, [&] { calledNs = OPXMonotonicNs(); });
  link.Activate();
  if (!testutil::WaitUntil([&] { return server.ClientCount() > 0 && link.Connected(); }, 10000)) {
    state.SkipWithError("Anzeige verbindet sich nicht mit dem Testserver");
    return;
  }
  for (auto _ : state) {
    calledNs = 0;
    server.SendEinsatzNew();
    const qint64 sent = server.LastSendNs();
    // The display sleeps in its event loop until the frame arrives, so the wake-up counts.
    while (calledNs == 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.SetIterationTime(double(calledNs - sent) / 1e9);
  }
}
BENCHMARK(BM_EinsatzNewToCheckLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
