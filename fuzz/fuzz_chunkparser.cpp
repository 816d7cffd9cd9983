// The server link's handling of received bytes: framing, decryption, message dispatch and the
// settings message, without a socket. The first byte chooses the mode: raw reads (split in
// two at a point given by the second byte), or the rest encrypted as one message (so that the
// message handling and the settings parser see arbitrary plain texts).
#include <cstddef>
#include <cstdint>

#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"
#include "mdlkommunikation.h"

namespace {
class TNullEnv : public TLinkEnvironment {
public:
  QString LinkKey() override { return QString::fromLatin1(DefaultLinkKey); }
  void SendFrame(const QString &) override {}
  bool DatabaseConnected() override { return false; }
  void OpenDatabase(const TOPXDatabaseConnectionInfo &) override {}
  QString DisplayId() override { return QStringLiteral("1"); }
  bool QuickMode() override { return false; }
  QString Einsatznummer() override { return QStringLiteral("4711"); }
  void CheckEinsatzdaten() override {}
  void MakeAnzeige() override {}
  void MakePrint() override {}
  void Log(TLogLevel, const QString &) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  TNullEnv env;
  TLinkReceiver receiver(env, 4096);
  const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
  if (data[0] & 1) {
    const qsizetype cut = qsizetype(data[1]) % (bytes.size() + 1);
    receiver.ReceiveMessages(bytes.left(cut));
    receiver.ReceiveMessages(bytes.mid(cut));
    // What is kept for the next read is one unfinished frame within the limit: from its STX on,
    // with no other STX and no ETX.
    const QByteArray &p = receiver.Pending();
    if (p.size() > 4096 || (!p.isEmpty() && (p.front() != opxlink::STX || p.count(opxlink::STX) != 1 ||
                                             p.contains(opxlink::ETX))))
      __builtin_trap();
  } else {
    static const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    receiver.ReceiveMessages(EncryptFrame(QString::fromUtf8(bytes), env.LinkKey(), iv));
  }
  return 0;
}
