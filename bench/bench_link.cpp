// Server link figures:
//  - messages per second through Base64 + decrypt + padding check + split + dispatch
//    (TLinkReceiver on a read holding many frames), against a bare OpenSSL EVP AES-256-CFB
//    decryption of the same frames' cipher bytes (already decoded) in the same run: the plain
//    loop (cipher, key and IV set per frame), the key schedule set once, and the ECB key-stream
//    form; the ratios are printed at the end (goal: at least 0.5);
//  - time from an "EINSATZ|NEW" frame written by the OPX test server to the call of
//    checksqleinsatzdaten in the display, over loopback (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"
#include "OPXTestServer.h"
#include "TestContext.h"
#include "TestUtil.h"
#include "mdldatenbank.h"
#include "mdlkommunikation.h"

namespace {
const QString kKey = QString::fromLatin1(DefaultLinkKey);
constexpr int kFrames = 1000;
std::map<std::string, double> gRates;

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
  void Log(int, const QString &) override { ++errors; }
  long calls = 0, errors = 0;
};

struct TFrames {
  QByteArray chunk;                 // every frame as the server writes them
  QList<QByteArray> cipher;         // IV + cipher bytes of each frame
};

const TFrames &Frames() {
  static const TFrames f = [] {
    TFrames r;
    for (int i = 0; i < kFrames; ++i) {
      const QByteArray frame = EncryptFrame(MessageNo(i), kKey);
      r.chunk += frame;
      r.cipher << QByteArray::fromBase64(frame.sliced(1, frame.size() - 2));
    }
    return r;
  }();
  return f;
}

void BM_LinkDecryptSplitDispatch(benchmark::State &state) {
  const TFrames &f = Frames();
  TCountingEnv env;
  TLinkReceiver receiver(env);
  for (auto _ : state)
    receiver.ReceiveMessages(f.chunk);
  if (env.errors)
    state.SkipWithError("Fehler beim Verarbeiten der Rahmen");
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LinkDecryptSplitDispatch)->Unit(benchmark::kMicrosecond);

// mode 0: each frame initialises cipher, key and IV (the plain loop, as a caller that decrypts
// frame by frame writes it); 1: the key schedule once, each frame only sets its IV; 2: the key
// schedule once in ECB mode, each frame one pass over IV + cipher blocks for the key stream and
// an XOR (the technique the display itself uses), shown for comparison.
class TBareDecrypt {
public:
  explicit TBareDecrypt(int mode) : iMode(mode), baKey(LinkKeyDigest(kKey)), ctx(EVP_CIPHER_CTX_new()) {
    const auto *key = reinterpret_cast<const unsigned char *>(baKey.constData());
    if (mode == 1)
      EVP_DecryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key, nullptr);
    if (mode == 2) {
      EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
      EVP_CIPHER_CTX_set_padding(ctx, 0);
    }
  }
  ~TBareDecrypt() { EVP_CIPHER_CTX_free(ctx); }

  // Decrypts every frame once.
  void Pass(const TFrames &f) {
    const auto *key = reinterpret_cast<const unsigned char *>(baKey.constData());
    for (const QByteArray &c : f.cipher) {
      int len = 0, fin = 0;
      const auto *bytes = reinterpret_cast<const unsigned char *>(c.constData());
      const int n = int(c.size()) - 16;
      if (iMode == 2) {
        EVP_EncryptUpdate(ctx, out, &len, bytes, n);
        for (int i = 0; i < n; ++i)
          out[i] ^= bytes[16 + i];
      } else {
        if (iMode == 1)
          EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes);
        else
          EVP_DecryptInit_ex(ctx, EVP_aes_256_cfb128(), nullptr, key, bytes);
        EVP_DecryptUpdate(ctx, out, &len, bytes + 16, n);
        EVP_DecryptFinal_ex(ctx, out + len, &fin);
      }
      benchmark::DoNotOptimize(out[0]);
    }
  }

private:
  int iMode;
  QByteArray baKey;
  EVP_CIPHER_CTX *ctx;
  unsigned char out[256];
};

void BM_BareEvpDecrypt(benchmark::State &state) {
  const TFrames &f = Frames();
  TBareDecrypt bare(int(state.range(0)));
  for (auto _ : state)
    bare.Pass(f);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BareEvpDecrypt)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same comparison with the contenders taking turns, 40 rounds, best time of each: on a
// shared machine the separate runs above drift apart with the neighbours' load.
void PrintInterleavedRatios() {
  const TFrames &f = Frames();
  TCountingEnv env;
  TLinkReceiver receiver(env);
  TBareDecrypt bare[3] = {TBareDecrypt(0), TBareDecrypt(1), TBareDecrypt(2)};
  double best[4] = {1e30, 1e30, 1e30, 1e30}; // ns per message: link, mode 0, 1, 2
  auto time = [&](int who) {
    const qint64 t0 = OPXMonotonicNs();
    for (int pass = 0; pass < 5; ++pass) {
      if (who == 0)
        receiver.ReceiveMessages(f.chunk);
      else
        bare[who - 1].Pass(f);
    }
    best[who] = std::min(best[who], double(OPXMonotonicNs() - t0) / (5.0 * kFrames));
  };
  for (int round = 0; round < 40; ++round)
    for (int who = 0; who < 4; ++who)
      time(who);
  std::printf("Im Wechsel, beste von 40 Runden: Link %.0f ns/Nachricht; EVP mode 0 %.0f, mode 1 %.0f, mode 2 %.0f ns\n",
              best[0], best[1], best[2], best[3]);
  for (int mode = 0; mode < 3; ++mode)
    std::printf("Verhältnis im Wechsel Link / mode %d: %.3f (Ziel >= 0.5)\n", mode, best[mode + 1] / best[0]);
}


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
  link.OnCheckEinsatzdaten = [&] { calledNs = OPXMonotonicNs(); };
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

// Collects items per second of the two throughput benchmarks for the ratio line.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end())
        gRates[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gRates.count("BM_LinkDecryptSplitDispatch"))
    PrintInterleavedRatios();
  const double ours = gRates["BM_LinkDecryptSplitDispatch"];
  for (const char *name : {"BM_BareEvpDecrypt/mode:0", "BM_BareEvpDecrypt/mode:1", "BM_BareEvpDecrypt/mode:2"}) {
    const double bare = gRates[name];
    if (ours > 0 && bare > 0)
      std::printf("Verhältnis Link-Verarbeitung / %s: %.3f (Ziel >= 0.5)\n", name, ours / bare);
  }
  benchmark::Shutdown();
  return 0;
}
