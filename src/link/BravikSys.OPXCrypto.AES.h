#pragma once
// Encryption of the server link's messages: AES-256 in CFB mode with 128-bit feedback, keyed by
// the SHA-256 digest of the link key (UTF-8), PKCS #7 padding, a fresh random IV per message put
// in front of the cipher bytes, the whole as standard Base64 without line breaks. On the link
// each such text travels as a frame: STX + text + ETX.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// The control bytes of the link: frame start and end, the server's "are you there" and the
// display's answer to it (sent inside a frame).
namespace opxlink {
inline constexpr char ENQ = 5;
inline constexpr char ACK = 6;
inline constexpr char STX = 2;
inline constexpr char ETX = 3;
} // namespace opxlink

// The cipher of one link key. The key schedule is built once; every message only sets its IV.
// Not copyable; one object per user (the link's receiver keeps one for its key).
class TLinkCipher {
public:
  // Raises EOPXError when OpenSSL cannot set up the cipher.
  explicit TLinkCipher(const QString &passphrase);
  ~TLinkCipher();
  TLinkCipher(const TLinkCipher &) = delete;
  TLinkCipher &operator=(const TLinkCipher &) = delete;

  const QString &Passphrase() const { return sPassphrase; }
  // Base64 of IV + cipher bytes of the padded UTF-8 bytes; a fresh random IV when `iv` is empty,
  // else the given 16 bytes. Raises EOPXError when the random generator or the cipher fails.
  QByteArray Encrypt(const QByteArray &plain, const QByteArray &iv = QByteArray());
  // The plain bytes (padding removed) of a Base64 text made by Encrypt. Raises EOPXError on bad
  // Base64 (strict: standard alphabet, "=" only at the end, nothing else), a text too short to
  // hold IV and one block, a length that is no whole number of blocks, and on bad padding (the
  // usual sign of a wrong key).
  QByteArray Decrypt(QByteArrayView base64);

private:
  struct TContexts;
  QString sPassphrase;
  std::unique_ptr<TContexts> oCtx;
};

// Base64 text of IV + cipher bytes of the UTF-8 text.
QString EncryptText(const QString &text, const QString &passphrase);
// The plain text of a Base64 text made by EncryptText; raises as TLinkCipher::Decrypt.
QString DecryptText(const QString &base64, const QString &passphrase);

// As EncryptText with a given IV (16 bytes); for known-answer checks and tools.
QString EncryptTextWithIV(const QString &text, const QString &passphrase, const QByteArray &iv);
// One frame as it goes on the wire: STX + EncryptText(message) + ETX; with a given IV
// (16 bytes) instead of a fresh random one when `iv` is not empty.
QByteArray EncryptFrame(const QString &message, const QString &passphrase, const QByteArray &iv = QByteArray());

// SHA-256 of the UTF-8 passphrase: the AES-256 key.
QByteArray LinkKeyDigest(const QString &passphrase);
// The bare cipher: AES-256-CFB128 of data with a 32-byte key and a 16-byte IV.
QByteArray AesCfb128(const QByteArray &key, const QByteArray &iv, const QByteArray &data, bool encrypt);
