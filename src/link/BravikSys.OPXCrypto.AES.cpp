#include "BravikSys.OPXCrypto.AES.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "BravikSys.Exceptions.h"

namespace {
constexpr int kBlock = 16;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

[[noreturn]] void RaiseCipherError() {
  throw EOPXError(QStringLiteral("Verschlüsselung: AES-Operation fehlgeschlagen"));
}

const unsigned char *U(const char *p) { return reinterpret_cast<const unsigned char *>(p); }
unsigned char *U(char *p) { return reinterpret_cast<unsigned char *>(p); }

// Strict Base64: exactly what an encoder writes (standard alphabet, "=" filling the last group
// or left out, no line breaks, no stray bits), so that a damaged frame is never half read.
bool DecodeBase64(QByteArrayView in, QByteArray &out) {
  const QByteArray text = in.toByteArray();
  auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!result)
    return false;
  out = std::move(*result);
  return out.toBase64() == text || out.toBase64(QByteArray::OmitTrailingEquals) == text;
}

QByteArray RandomIv() {
  QByteArray iv(kBlock, '\0');
  if (RAND_bytes(U(iv.data()), kBlock) != 1)
    throw EOPXError(QStringLiteral("Verschlüsselung: Zufallsgenerator liefert keine Daten"));
  return iv;
}
} // namespace

struct TLinkCipher::TContexts {
  TCtx enc{EVP_CIPHER_CTX_new()};
  TCtx dec{EVP_CIPHER_CTX_new()};
};

TLinkCipher::TLinkCipher(const QString &passphrase) : sPassphrase(passphrase), oCtx(new TContexts) {
  const QByteArray key = LinkKeyDigest(passphrase);
  if (!oCtx->enc || !oCtx->dec ||
      EVP_EncryptInit_ex(oCtx->enc.get(), EVP_aes_256_cfb128(), nullptr, U(key.constData()), nullptr) != 1 ||
      EVP_DecryptInit_ex(oCtx->dec.get(), EVP_aes_256_cfb128(), nullptr, U(key.constData()), nullptr) != 1)
    throw EOPXError(QStringLiteral("Verschlüsselung: AES-Kontext kann nicht angelegt werden"));
}

TLinkCipher::~TLinkCipher() = default;

QByteArray TLinkCipher::Encrypt(const QByteArray &plain, const QByteArray &givenIv) {
  const QByteArray iv = givenIv.isEmpty() ? RandomIv() : givenIv;
  if (iv.size() != kBlock)
    throw EOPXError(QStringLiteral("Verschlüsselung: IV hat die falsche Länge"));
  const int pad = kBlock - int(plain.size() % kBlock); // 1..16
  QByteArray padded = plain;
  padded.append(pad, char(pad));
  QByteArray bytes(kBlock + padded.size(), Qt::Uninitialized);
  std::memcpy(bytes.data(), iv.constData(), kBlock);
  EVP_CIPHER_CTX *ctx = oCtx->enc.get();
  int len = 0, fin = 0;
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, U(iv.constData())) != 1 ||
      EVP_EncryptUpdate(ctx, U(bytes.data()) + kBlock, &len, U(padded.constData()), int(padded.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx, U(bytes.data()) + kBlock + len, &fin) != 1 || len + fin != padded.size())
    RaiseCipherError();
  return bytes.toBase64();
}

QByteArray TLinkCipher::Decrypt(QByteArrayView base64) {
  QByteArray bytes;
  if (base64.isEmpty() || !DecodeBase64(base64, bytes))
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiger Base64-Text"));
  if (bytes.size() < 2 * kBlock)
    throw EOPXError(QStringLiteral("Entschlüsselung: Text zu kurz (%1 Bytes, mindestens 32 nötig)")
                        .arg(bytes.size()));
  const qsizetype n = bytes.size() - kBlock;
  if (n % kBlock != 0)
    throw EOPXError(QStringLiteral("Entschlüsselung: Länge %1 ist kein Vielfaches der Blockgröße").arg(n));
  QByteArray plain(n, Qt::Uninitialized);
  EVP_CIPHER_CTX *ctx = oCtx->dec.get();
  int len = 0, fin = 0;
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, U(bytes.constData())) != 1 ||
      EVP_DecryptUpdate(ctx, U(plain.data()), &len, U(bytes.constData()) + kBlock, int(n)) != 1 ||
      EVP_DecryptFinal_ex(ctx, U(plain.data()) + len, &fin) != 1 || len + fin != n)
    RaiseCipherError();
  const int pad = static_cast<unsigned char>(plain.back());
  bool ok = pad >= 1 && pad <= kBlock;
  for (int i = 1; ok && i <= pad; ++i)
    ok = static_cast<unsigned char>(plain.at(n - i)) == pad;
  if (!ok)
    throw EOPXError(QStringLiteral("Entschlüsselung: ungültiges Padding (falscher Schlüssel?)"));
  plain.truncate(n - pad);
  return plain;
}

QByteArray LinkKeyDigest(const QString &passphrase) {
  const QByteArray utf8 = passphrase.toUtf8();
  QByteArray out(32, '\0');
  unsigned int len = 0;
  if (EVP_Digest(utf8.constData(), size_t(utf8.size()), U(out.data()), &len, EVP_sha256(), nullptr) != 1 ||
      len != 32)
    throw EOPXError(QStringLiteral("Verschlüsselung: SHA-256 nicht verfügbar"));
  return out;
}

QByteArray AesCfb128(const QByteArray &key, const QByteArray &iv, const QByteArray &data, bool encrypt) {
  if (key.size() != 32 || iv.size() != kBlock)
    throw EOPXError(QStringLiteral("Verschlüsselung: Schlüssel oder IV hat die falsche Länge"));
  TCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx)
    throw EOPXError(QStringLiteral("Verschlüsselung: kein Speicher für den Cipher-Kontext"));
  QByteArray out(data.size(), '\0');
  int len = 0, fin = 0;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb128(), nullptr, U(key.constData()), U(iv.constData()),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), U(out.data()), &len, U(data.constData()), int(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), U(out.data()) + len, &fin) != 1)
    RaiseCipherError();
  out.truncate(len + fin);
  return out;
}

QString EncryptText(const QString &text, const QString &passphrase) {
  return QString::fromLatin1(TLinkCipher(passphrase).Encrypt(text.toUtf8()));
}

QString EncryptTextWithIV(const QString &text, const QString &passphrase, const QByteArray &iv) {
  if (iv.size() != kBlock)
    throw EOPXError(QStringLiteral("Verschlüsselung: IV hat die falsche Länge"));
  return QString::fromLatin1(TLinkCipher(passphrase).Encrypt(text.toUtf8(), iv));
}

QByteArray EncryptFrame(const QString &message, const QString &passphrase, const QByteArray &iv) {
  const QByteArray base64 = TLinkCipher(passphrase).Encrypt(message.toUtf8(), iv);
  QByteArray frame;
  frame.reserve(base64.size() + 2);
  frame.append(opxlink::STX);
  frame.append(base64);
  frame.append(opxlink::ETX);
  return frame;
}

QString DecryptText(const QString &base64, const QString &passphrase) {
  return QString::fromUtf8(TLinkCipher(passphrase).Decrypt(base64.toLatin1()));
}
