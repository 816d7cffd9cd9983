#pragma once
// Encryption of the server link's messages: AES-256 in CFB mode with 128-bit feedback, keyed by
// the SHA-256 digest of the link key (UTF-8), PKCS #7 padding, a fresh random IV per message put
// in front of the cipher bytes, the whole as standard Base64 without line breaks. On the link
// each such text travels as a frame: STX + text + ETX.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

// The control bytes of the link: frame start and end, the server's "are you there" and the
// display's answer to it (sent inside a frame).
namespace opxlink {
inline constexpr char ENQ = 5;
inline constexpr char ACK = 6;
inline constexpr char STX = 2;
inline constexpr char ETX = 3;
} // namespace opxlink

// Base64 text of IV + cipher bytes of the UTF-8 text. Raises EOPXError when the random
// generator or the cipher fails.
QString EncryptText(const QString &text, const QString &passphrase);
// The plain text of a Base64 text made by EncryptText. Raises EOPXError on bad Base64, a text
// too short to hold IV and one block, a length that is no whole number of blocks, and on bad
// padding (the usual sign of a wrong key).
QString DecryptText(const QString &base64, const QString &passphrase);
// Latin-1 / ASCII input (the bytes of a frame body) without a detour through QString.
QString DecryptText(const QByteArray &base64, const QString &passphrase);
QString DecryptText(QByteArrayView base64, const QString &passphrase);
// As DecryptText, giving the plain UTF-8 bytes without padding (no QString on the way).
void DecryptBytes(QByteArrayView base64, const QString &passphrase, QVarLengthArray<char, 512> &plain);

// As EncryptText with a given IV (16 bytes); for known-answer checks and tools.
QString EncryptTextWithIV(const QString &text, const QString &passphrase, const QByteArray &iv);
// One frame as it goes on the wire: STX + EncryptText(message) + ETX; with a given IV
// (16 bytes) instead of a fresh random one when `iv` is not empty.
QByteArray EncryptFrame(const QString &message, const QString &passphrase, const QByteArray &iv = QByteArray());

// SHA-256 of the UTF-8 passphrase: the AES-256 key.
QByteArray LinkKeyDigest(const QString &passphrase);
// The bare cipher: AES-256-CFB128 of data with a 32-byte key and a 16-byte IV.
QByteArray AesCfb128(const QByteArray &key, const QByteArray &iv, const QByteArray &data, bool encrypt);
