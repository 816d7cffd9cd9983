#include "BravikSys.OPXCrypto.AES.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QVarLengthArray>
#include <array>
#include <cstring>
#include <memory>

#include "BravikSys.Exceptions.h"

namespace {
constexpr int kBlock = 16;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// The key schedule of the last key used, kept in one context per direction: the link uses one
// key for every message, so each message only sets its IV.
struct TCipherCache {
  QString passphrase;
  QByteArray digest;
  EVP_CIPHER_CTX *ctx[2] = {nullptr, nullptr}; // [decrypt, encrypt]
  bool valid = false;
  ~TCipherCache() {
    for (EVP_CIPHER_CTX *c : ctx)
      EVP_CIPHER_CTX_free(c);
  }
};

TCipherCache &Cache(const QString &passphrase) {
  thread_local TCipherCache cache;
  if (!cache.valid || cache.passphrase != passphrase) {
    cache.valid = false;
    cache.digest = LinkKeyDigest(passphrase);
    for (int enc = 0; enc < 2; ++enc) {
      if (!cache.ctx[enc])
        cache.ctx[enc] = EVP_CIPHER_CTX_new();
      if (!cache.ctx[enc] ||
          EVP_CipherInit_ex(cache.ctx[enc], EVP_aes_256_cfb128(), nullptr,
                            reinterpret_cast<const unsigned char *>(cache.digest.constData()), nullptr,
                            enc) != 1)
        throw EOPXError(QStringLiteral("Verschlüsselung: AES-Kontext kann nicht angelegt werden"));
    }
    cache.passphrase = passphrase;
    cache.valid = true;
  }
  return cache;
}

// AES-256-CFB128 with the cached key schedule and a new IV.
void CachedCfb(const QString &passphrase, bool encrypt, const char *iv, const char *in, qsizetype size,
               char *out) {
  EVP_CIPHER_CTX *ctx = Cache(passphrase).ctx[encrypt ? 1 : 0];
  int len = 0, fin = 0;
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(iv), -1) != 1 ||
      EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out), &len,
                       reinterpret_cast<const unsigned char *>(in), int(size)) != 1 ||
      EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out) + len, &fin) != 1 || len + fin != size)
    throw EOPXError(QStringLiteral("Verschlüsselung: AES-Operation fehlgeschlagen"));
}

// Strict Base64 (standard alphabet, "=" only at the end, missing padding accepted) into `out`.
bool DecodeBase64(QByteArrayView in, QVarLengthArray<char, 512> &out) {
  static const auto table = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
  }();
  qsizetype n = in.size();
  int padding = 0;
  while (n > 0 && in[n - 1] == '=' && padding < 2) {
    --n;
    ++padding;
  }
  if (n % 4 == 1 || (padding > 0 && (n + padding) % 4 != 0))
    return false;
  out.resize(n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1));
  char *o = out.data();
  quint32 acc = 0;
  int bits = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const signed char v = table[static_cast<unsigned char>(in[i])];
    if (v < 0)
      return false;
    acc = (acc << 6) | quint32(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = char((acc >> bits) & 0xff);
    }
  }
  // Leftover bits of a short last group must be zero, as an encoder writes them.
  return (acc & ((1u << bits) - 1)) == 0;
}

QString Encode(const QByteArray &plain, const QString &passphrase, const QByteArray &iv) {
  const int pad = kBlock - plain.size() % kBlock; // 1..16
  QByteArray padded = plain;
  padded.append(pad, char(pad));
  QByteArray bytes(kBlock + padded.size(), Qt::Uninitialized);
  std::memcpy(bytes.data(), iv.constData(), kBlock);
  CachedCfb(passphrase, true, iv.constData(), padded.constData(), padded.size(), bytes.data() + kBlock);
  return QString::fromLatin1(bytes.toBase64());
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
  return DecryptText(QByteArrayView(base64), passphrase);
}

QString DecryptText(QByteArrayView base64, const QString &passphrase) {
  QVarLengthArray<char, 512> bytes;
  if (base64.isEmpty() || !DecodeBase64(base64, bytes))
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiger Base64-Text"));
  if (bytes.size() < 2 * kBlock)
    throw EOPXError(QStringLiteral("Entschlüsselung: Text zu kurz (%1 Bytes, mindestens 32 nötig)")
                        .arg(bytes.size()));
  if ((bytes.size() - kBlock) % kBlock != 0)
    throw EOPXError(QStringLiteral("Entschlüsselung: Länge %1 ist kein Vielfaches der Blockgröße")
                        .arg(bytes.size() - kBlock));
  const qsizetype n = bytes.size() - kBlock;
  QVarLengthArray<char, 512> plain(n);
  CachedCfb(passphrase, false, bytes.constData(), bytes.constData() + kBlock, n, plain.data());
  const int pad = static_cast<unsigned char>(plain[n - 1]);
  bool ok = pad >= 1 && pad <= kBlock;
  for (int i = 1; ok && i <= pad; ++i)
    ok = static_cast<unsigned char>(plain[n - i]) == pad;
  if (!ok)
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiges Padding (falscher Schlüssel?)"));
  return QString::fromUtf8(plain.constData(), n - pad);
}
