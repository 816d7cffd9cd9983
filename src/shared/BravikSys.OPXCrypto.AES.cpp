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

// The key schedule of the last key used: the link uses one key for every message, so the
// schedule is built once and encryption only sets each message's IV. Decryption runs on a
// second context in ECB mode: in CFB128 every
// plain block is its cipher block XOR the encryption of the block before it (the IV for the
// first), and all those blocks are known, so one ECB pass over IV + cipher bytes but the last
// block yields the whole key stream.
struct TCipherCache {
  QString passphrase;
  QByteArray digest;
  EVP_CIPHER_CTX *ctx[2] = {nullptr, nullptr}; // [CFB encrypt, ECB encrypt]
  bool valid = false;
  ~TCipherCache() {
    for (EVP_CIPHER_CTX *c : ctx)
      EVP_CIPHER_CTX_free(c);
  }
};
constexpr int kCfb = 0, kEcb = 1;

TCipherCache &Cache(const QString &passphrase) {
  thread_local TCipherCache cache;
  if (!cache.valid || cache.passphrase != passphrase) {
    cache.valid = false;
    cache.digest = LinkKeyDigest(passphrase);
    const auto *key = reinterpret_cast<const unsigned char *>(cache.digest.constData());
    for (int i = 0; i < 2; ++i) {
      if (!cache.ctx[i])
        cache.ctx[i] = EVP_CIPHER_CTX_new();
      const EVP_CIPHER *cipher = i == kEcb ? EVP_aes_256_ecb() : EVP_aes_256_cfb128();
      if (!cache.ctx[i] || EVP_EncryptInit_ex(cache.ctx[i], cipher, nullptr, key, nullptr) != 1 ||
          EVP_CIPHER_CTX_set_padding(cache.ctx[i], 0) != 1)
        throw EOPXError(QStringLiteral("Verschlüsselung: AES-Kontext kann nicht angelegt werden"));
    }
    cache.passphrase = passphrase;
    cache.valid = true;
  }
  return cache;
}

// AES-256-CFB128 encryption with the cached key schedule and a new IV.
void CachedCfbEncrypt(const QString &passphrase, const char *iv, const char *in, qsizetype size, char *out) {
  EVP_CIPHER_CTX *ctx = Cache(passphrase).ctx[kCfb];
  int len = 0, fin = 0;
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(iv)) != 1 ||
      EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out), &len,
                        reinterpret_cast<const unsigned char *>(in), int(size)) != 1 ||
      EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out) + len, &fin) != 1 || len + fin != size)
    throw EOPXError(QStringLiteral("Verschlüsselung: AES-Operation fehlgeschlagen"));
}

// CFB128 decryption of whole blocks: `bytes` is IV + cipher (size - 16 bytes, a multiple of 16),
// `out` receives size - 16 plain bytes.
void CachedCfbDecryptBlocks(const QString &passphrase, const char *bytes, qsizetype size, char *out) {
  EVP_CIPHER_CTX *ctx = Cache(passphrase).ctx[kEcb];
  const qsizetype n = size - kBlock;
  int len = 0;
  // The key stream is written to `out` and then XORed with the cipher bytes in place.
  if (EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out), &len,
                        reinterpret_cast<const unsigned char *>(bytes), int(n)) != 1 ||
      len != n)
    throw EOPXError(QStringLiteral("Verschlüsselung: AES-Operation fehlgeschlagen"));
  const char *cipher = bytes + kBlock;
  for (qsizetype i = 0; i < n; ++i)
    out[i] = char(out[i] ^ cipher[i]);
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
  const qsizetype rest = n % 4;
  out.resize(n / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  const auto *s = reinterpret_cast<const unsigned char *>(in.data());
  auto *o = reinterpret_cast<unsigned char *>(out.data());
  auto v = [&](qsizetype i) { return int(table[s[i]]); };
  // Whole groups of four characters: three bytes each; any character outside the alphabet
  // makes one of the values negative.
  const qsizetype whole = n - rest;
  for (qsizetype i = 0; i < whole; i += 4, o += 3) {
    const int a = v(i), b = v(i + 1), c = v(i + 2), d = v(i + 3);
    if ((a | b | c | d) < 0)
      return false;
    o[0] = static_cast<unsigned char>(a << 2 | b >> 4);
    o[1] = static_cast<unsigned char>(b << 4 | c >> 2);
    o[2] = static_cast<unsigned char>(c << 6 | d);
  }
  // A short last group; its leftover bits must be zero, as an encoder writes them.
  if (rest == 2) {
    const int a = v(whole), b = v(whole + 1);
    if ((a | b) < 0 || (b & 0x0f) != 0)
      return false;
    o[0] = static_cast<unsigned char>(a << 2 | b >> 4);
  } else if (rest == 3) {
    const int a = v(whole), b = v(whole + 1), c = v(whole + 2);
    if ((a | b | c) < 0 || (c & 0x03) != 0)
      return false;
    o[0] = static_cast<unsigned char>(a << 2 | b >> 4);
    o[1] = static_cast<unsigned char>(b << 4 | c >> 2);
  }
  return true;
}

// Base64 of IV + cipher bytes of the padded plain bytes.
QByteArray Encode(const QByteArray &plain, const QString &passphrase, const QByteArray &iv) {
  const int pad = kBlock - plain.size() % kBlock; // 1..16
  QByteArray padded = plain;
  padded.append(pad, char(pad));
  QByteArray bytes(kBlock + padded.size(), Qt::Uninitialized);
  std::memcpy(bytes.data(), iv.constData(), kBlock);
  CachedCfbEncrypt(passphrase, iv.constData(), padded.constData(), padded.size(), bytes.data() + kBlock);
  return bytes.toBase64();
}

QByteArray RandomIv() {
  QByteArray iv(kBlock, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), kBlock) != 1)
    throw EOPXError(QStringLiteral("Verschlüsselung: Zufallsgenerator liefert keine Daten"));
  return iv;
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
  return QString::fromLatin1(Encode(text.toUtf8(), passphrase, RandomIv()));
}

QString EncryptTextWithIV(const QString &text, const QString &passphrase, const QByteArray &iv) {
  return QString::fromLatin1(Encode(text.toUtf8(), passphrase, iv));
}

QByteArray EncryptFrame(const QString &message, const QString &passphrase, const QByteArray &iv) {
  const QByteArray base64 = Encode(message.toUtf8(), passphrase, iv.isEmpty() ? RandomIv() : iv);
  QByteArray frame;
  frame.reserve(base64.size() + 2);
  frame.append(opxlink::STX);
  frame.append(base64);
  frame.append(opxlink::ETX);
  return frame;
}

QString DecryptText(const QString &base64, const QString &passphrase) {
  return DecryptText(base64.toLatin1(), passphrase);
}

QString DecryptText(const QByteArray &base64, const QString &passphrase) {
  return DecryptText(QByteArrayView(base64), passphrase);
}

void DecryptBytes(QByteArrayView base64, const QString &passphrase, QVarLengthArray<char, 512> &plain) {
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
  plain.resize(n);
  CachedCfbDecryptBlocks(passphrase, bytes.constData(), bytes.size(), plain.data());
  const int pad = static_cast<unsigned char>(plain[n - 1]);
  bool ok = pad >= 1 && pad <= kBlock;
  for (int i = 1; ok && i <= pad; ++i)
    ok = static_cast<unsigned char>(plain[n - i]) == pad;
  if (!ok)
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiges Padding (falscher Schlüssel?)"));
  plain.resize(n - pad);
}

QString DecryptText(QByteArrayView base64, const QString &passphrase) {
  QVarLengthArray<char, 512> plain;
  DecryptBytes(base64, passphrase, plain);
  return QString::fromUtf8(plain.constData(), plain.size());
}
