#include "BravikSys.OPXCrypto.AES.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "BravikSys.Exceptions.h"

namespace {
constexpr int kBlock = 16;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// The digest of the last key used; the link uses one key for every message.
struct TKeyCache {
  QString passphrase;
  QByteArray digest;
  bool valid = false;
};

const QByteArray &CachedDigest(const QString &passphrase) {
  thread_local TKeyCache cache;
  if (!cache.valid || cache.passphrase != passphrase) {
    cache.digest = LinkKeyDigest(passphrase);
    cache.passphrase = passphrase;
    cache.valid = true;
  }
  return cache.digest;
}

QString Encode(const QByteArray &plain, const QString &passphrase, const QByteArray &iv) {
  const int pad = kBlock - plain.size() % kBlock; // 1..16
  QByteArray padded = plain;
  padded.append(pad, char(pad));
  const QByteArray cipher = AesCfb128(CachedDigest(passphrase), iv, padded, true);
  return QString::fromLatin1((iv + cipher).toBase64());
}
} // namespace

QByteArray LinkKeyDigest(const QString &passphrase) {
  const QByteArray utf8 = passphrase.toUtf8();
  QByteArray out(32, '\0');
  unsigned int len = 0;
  if (EVP_Digest(utf8.constData(), size_t(utf8.size()), reinterpret_cast<unsigned char *>(out.data()),
                 &len, EVP_sha256(), nullptr) != 1 ||
      len != 32)
    throw EOPXError(QStringLiteral("Verschlüsselung: SHA-256 nicht verfügbar"));
  return out;
}

QByteArray AesCfb128(const QByteArray &key, const QByteArray &iv, const QByteArray &data, bool encrypt) {
  if (key.size() != 32 || iv.size() != kBlock)
    throw EOPXError(QStringLiteral("Verschlüsselung: Schlüssel oder IV hat die falsche Länge"));
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx)
    throw EOPXError(QStringLiteral("Verschlüsselung: kein Speicher für den Cipher-Kontext"));
  QByteArray out(data.size(), '\0');
  int len = 0, fin = 0;
  const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
  const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb128(), nullptr, k, v, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                       reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &fin) != 1)
    throw EOPXError(QStringLiteral("Verschlüsselung: AES-Operation fehlgeschlagen"));
  out.truncate(len + fin);
  return out;
}

QString EncryptText(const QString &text, const QString &passphrase) {
  QByteArray iv(kBlock, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), kBlock) != 1)
    throw EOPXError(QStringLiteral("Verschlüsselung: Zufallsgenerator liefert keine Daten"));
  return Encode(text.toUtf8(), passphrase, iv);
}

QString EncryptTextWithIV(const QString &text, const QString &passphrase, const QByteArray &iv) {
  return Encode(text.toUtf8(), passphrase, iv);
}

QString DecryptText(const QString &base64, const QString &passphrase) {
  return DecryptText(base64.toLatin1(), passphrase);
}

QString DecryptText(const QByteArray &base64, const QString &passphrase) {
  const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || base64.isEmpty())
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiger Base64-Text"));
  const QByteArray &bytes = *decoded;
  if (bytes.size() < 2 * kBlock)
    throw EOPXError(QStringLiteral("Entschlüsselung: Text zu kurz (%1 Bytes, mindestens 32 nötig)")
                        .arg(bytes.size()));
  if ((bytes.size() - kBlock) % kBlock != 0)
    throw EOPXError(QStringLiteral("Entschlüsselung: Länge %1 ist kein Vielfaches der Blockgröße")
                        .arg(bytes.size() - kBlock));
  QByteArray plain = AesCfb128(CachedDigest(passphrase), bytes.left(kBlock), bytes.mid(kBlock), false);
  const int pad = static_cast<unsigned char>(plain.at(plain.size() - 1));
  bool ok = pad >= 1 && pad <= kBlock;
  for (int i = 1; ok && i <= pad; ++i)
    ok = static_cast<unsigned char>(plain.at(plain.size() - i)) == pad;
  if (!ok)
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiges Padding (falscher Schlüssel?)"));
  plain.chop(pad);
  return QString::fromUtf8(plain);
}
