// Tiles come from any server on the internet. Whenever the quick tile decoder takes bytes, it
// must give exactly Qt's picture, and it must never read or write out of bounds.
// The first input byte chooses how the rest is read:
//   0: as a PNG file, unchanged;
//   1: as a PNG file whose chunk checksums are repaired first, so mutations get past them;
//   2: as a recipe: a few header bytes (size, colour type, palette and alpha entries, IDAT
//      piece size, a resolution chunk) and then filtered rows, compressed here, so the row
//      filters and the pixel conversion see every byte pattern.
#include "../tests/support/PngForge.h"
#include "BravikMap.TilePng.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray RepairChecksums(QByteArray png) {
  qsizetype pos = 8;
  while (pos + 12 <= png.size()) {
    const auto *p = reinterpret_cast<const uchar *>(png.constData() + pos);
    const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (length > uint32_t(png.size() - pos - 12))
      break;
    const uint32_t crc = pngforge::Crc32(png.mid(pos + 4, qsizetype(length) + 4));
    png.replace(pos + 8 + qsizetype(length), 4, pngforge::BigEndian32(crc));
    pos += 12 + qsizetype(length);
  }
  return png;
}

QByteArray FromRecipe(const uint8_t *d, size_t n) {
  if (n < 6)
    return {};
  const int w = 1 + d[0] % 64, h = 1 + d[1] % 64;
  const int colourType = (d[2] % 3 == 0) ? 2 : (d[2] % 3 == 1) ? 3 : 6;
  const int paletteSize = 1 + d[3];
  const int alphas = d[4] % (paletteSize + 1);
  const int piece = d[5] % 32;
  const bool phys = d[2] & 0x80;
  QByteArray png = pngforge::Signature() + pngforge::Ihdr(uint32_t(w), uint32_t(h), colourType);
  if (colourType == 3) {
    QByteArray palette, alpha;
    for (int i = 0; i < paletteSize; ++i)
      palette += QByteArray(3, char(i * 37 + 11));
    for (int i = 0; i < alphas; ++i)
      alpha += char(i * 13);
    png += pngforge::Chunk("PLTE", palette);
    if (alphas > 0)
      png += pngforge::Chunk("tRNS", alpha);
  }
  if (phys)
    png += pngforge::Chunk("pHYs", pngforge::BigEndian32(uint32_t(d[0]) * 0x01010101u) +
                                       pngforge::BigEndian32(uint32_t(d[1]) << 24) + QByteArray(1, char(d[3] & 1)));
  // The rows as given; shorter or longer input than the picture needs is kept as it is.
  const QByteArray raw(reinterpret_cast<const char *>(d + 6), qsizetype(n - 6));
  png += pngforge::Idat(pngforge::Zlib(raw), piece) + pngforge::Iend();
  return png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  QByteArray png;
  switch (data[0] % 3) {
  case 0:
    png = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    break;
  case 1:
    png = RepairChecksums(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    break;
  default:
    png = FromRecipe(data + 1, size - 1);
    break;
  }
  const QImage fast = DecodeTilePng(png);
  if (fast.isNull())
    return 0;
  const QImage qt = QImage::fromData(png, "PNG");
  if (qt.isNull() || fast.format() != qt.format() || fast.colorTable() != qt.colorTable() ||
      fast.dotsPerMeterX() != qt.dotsPerMeterX() || fast.dotsPerMeterY() != qt.dotsPerMeterY() ||
      !(fast == qt))
    std::abort();
  return 0;
}
