#pragma once
// Builds PNG files chunk by chunk, for tests and fuzz targets that need PNG forms no encoder
// writes on request: a chosen filter per row, split or misplaced chunks, broken checksums.
#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>

namespace pngforge {

inline uint32_t Crc32(const QByteArray &bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes)
    c = table[(c ^ uchar(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline QByteArray BigEndian32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i)
    b[i] = char(v >> (24 - 8 * i));
  return b;
}

inline QByteArray Signature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }

// One chunk with its length and a correct CRC.
inline QByteArray Chunk(const QByteArray &type, const QByteArray &data) {
  return BigEndian32(uint32_t(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

inline QByteArray Ihdr(uint32_t width, uint32_t height, int colourType, int bitDepth = 8,
                       int interlace = 0) {
  QByteArray d = BigEndian32(width) + BigEndian32(height);
  d += char(bitDepth);
  d += char(colourType);
  d += QByteArray(2, '\0');
  d += char(interlace);
  return Chunk("IHDR", d);
}

// The zlib stream of raw (Qt's qCompress writes a 4-byte length before it).
inline QByteArray Zlib(const QByteArray &raw, int level = 6) { return qCompress(raw, level).mid(4); }

// The zlib stream as IDAT chunks of at most `piece` bytes each.
inline QByteArray Idat(const QByteArray &zlib, qsizetype piece = 0) {
  if (piece <= 0 || piece >= zlib.size())
    return Chunk("IDAT", zlib);
  QByteArray out;
  for (qsizetype at = 0; at < zlib.size(); at += piece)
    out += Chunk("IDAT", zlib.mid(at, piece));
  return out;
}

inline QByteArray Iend() { return Chunk("IEND", QByteArray()); }

} // namespace pngforge
