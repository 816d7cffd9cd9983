// Encryption of the server link's messages.
#include <gtest/gtest.h>

#include "BravikSys.Exceptions.h"
#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"

namespace {
const QString kKey = QString::fromLatin1(DefaultLinkKey);
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

TEST(AesCfb128, PublishedVectorForAes256) {
  // CFB128-AES256 example of NIST SP 800-38A, first two blocks.
  const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const QByteArray cipher = QByteArray::fromHex("dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b");
  EXPECT_EQ(AesCfb128(key, kIv, plain, true).toHex(), cipher.toHex());
  EXPECT_EQ(AesCfb128(key, kIv, cipher, false).toHex(), plain.toHex());
}

TEST(EncryptText, KnownAnswerWithFixedIv) {
  // Key = SHA-256 of the default link key; "KONFIG|USER|OPXCLIENTSTD" is 24 bytes, padded with
  // eight 0x08; the expected text was produced by "openssl enc -aes-256-cfb -nopad" with the IV
  // put in front.
  EXPECT_EQ(LinkKeyDigest(kKey).toHex(),
            QByteArray("4ef87db864fe8a7d5ea27cd45ba97f25d94de1cf65be816141ca3d21a90f4219"));
  EXPECT_EQ(EncryptTextWithIV(QStringLiteral("KONFIG|USER|OPXCLIENTSTD"), kKey, kIv),
            QStringLiteral("AAECAwQFBgcICQoLDA0ODz9pHx5cyb0asnsNigVnKQdHuIXpAqaFCCAFkN4pVb/i"));
  // A one-byte message gets a full block of padding (fifteen 0x0f).
  EXPECT_EQ(EncryptTextWithIV(QString(QChar(6)), kKey, kIv),
            QStringLiteral("AAECAwQFBgcICQoLDA0OD3IpXlcagc5A7jFQ+UU4fks="));
  EXPECT_EQ(DecryptText(QStringLiteral("AAECAwQFBgcICQoLDA0ODz9pHx5cyb0asnsNigVnKQdHuIXpAqaFCCAFkN4pVb/i"), kKey),
            QStringLiteral("KONFIG|USER|OPXCLIENTSTD"));
}

TEST(EncryptFrame, IsTheEncryptedTextBetweenStxAndEtx) {
  EXPECT_EQ(EncryptFrame(QStringLiteral("KONFIG|USER|OPXCLIENTSTD"), kKey, kIv),
            QByteArray("\x02"
                       "AAECAwQFBgcICQoLDA0ODz9pHx5cyb0asnsNigVnKQdHuIXpAqaFCCAFkN4pVb/i"
                       "\x03"));
  EXPECT_EQ(EncryptFrame(QString(QChar(opxlink::ACK)), kKey, kIv),
            QByteArray("\x02"
                       "AAECAwQFBgcICQoLDA0OD3IpXlcagc5A7jFQ+UU4fks="
                       "\x03"));
  // Without an IV each frame gets a fresh one.
  const QByteArray a = EncryptFrame(QStringLiteral("EINSATZ|NEW|"), kKey);
  const QByteArray b = EncryptFrame(QStringLiteral("EINSATZ|NEW|"), kKey);
  EXPECT_NE(a, b);
  for (const QByteArray &frame : {a, b}) {
    ASSERT_GE(frame.size(), 2);
    EXPECT_EQ(frame.front(), opxlink::STX);
    EXPECT_EQ(frame.back(), opxlink::ETX);
    EXPECT_EQ(DecryptText(QString::fromLatin1(frame.sliced(1, frame.size() - 2)), kKey), QStringLiteral("EINSATZ|NEW|"));
  }
}

TEST(EncryptText, RoundTripsWithFreshIvs) {
  const QStringList texts = {QString(), QStringLiteral("x"), QString(15, QLatin1Char('a')),
                             QString(16, QLatin1Char('b')), QString(17, QLatin1Char('c')),
                             QStringLiteral("EINSATZ|NEW|Brand – Straße „Am Hang“ 7"),
                             QString(5000, QLatin1Char('z'))};
  for (const QString &t : texts) {
    const QString a = EncryptText(t, kKey);
    const QString b = EncryptText(t, kKey);
    EXPECT_NE(a, b) << "IV must differ for every message";
    EXPECT_EQ(DecryptText(a, kKey), t);
    EXPECT_FALSE(a.contains(QLatin1Char('\n')));
    const QByteArray raw = QByteArray::fromBase64(a.toLatin1());
    // IV + the UTF-8 bytes padded with 1..16 bytes to a whole number of blocks.
    const int plainLen = int(t.toUtf8().size());
    EXPECT_EQ(raw.size(), 16 + (plainLen / 16 + 1) * 16) << t.size();
  }
}

struct BadCase {
  const char *name;
  QString text;
  const char *messagePart;
};

TEST(DecryptText, RaisesClearErrors) {
  const QString good = EncryptTextWithIV(QStringLiteral("EINSATZ|MONITORPRINT|X"), kKey, kIv); // 22 bytes
  QByteArray raw = QByteArray::fromBase64(good.toLatin1());
  // Bad padding: the last plain byte (0x0a) becomes 0x11 (17) by flipping a cipher bit (CFB: the
  // flip shows at the same place of the plain text).
  QByteArray flipped = raw;
  flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ (0x0a ^ 0x11));
  const std::vector<BadCase> cases = {
      {"not base64", QStringLiteral("@@@@"), "Base64"},
      {"empty", QString(), "Base64"},
      {"padding inside", QStringLiteral("AAAA=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), "Base64"},
      {"one character too many", good + QLatin1Char('A'), "Base64"},
      {"line break", good.left(20) + QLatin1Char('\n') + good.mid(20), "Base64"},
      {"too short", QString::fromLatin1(raw.left(20).toBase64()), "zu kurz"},
      {"only iv", QString::fromLatin1(raw.left(16).toBase64()), "zu kurz"},
      {"partial block", QString::fromLatin1(raw.left(40).toBase64()), "Vielfaches"},
      {"bad padding", QString::fromLatin1(flipped.toBase64()), "Padding"},
  };
  for (const BadCase &c : cases) {
    try {
      DecryptText(c.text, kKey);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EOPXError &e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Entschlüsselung: "))) << c.name;
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.messagePart))) << c.name << ": " << e.what();
    }
  }
  // A wrong key is caught by the padding check in nearly every case; for this IV and text it is.
  EXPECT_THROW(DecryptText(good, QStringLiteral("anderer-schluessel")), EOPXError);
}
} // namespace
