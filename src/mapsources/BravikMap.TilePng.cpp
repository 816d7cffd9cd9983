#include "BravikMap.TilePng.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
// Larger pictures are no tiles; Qt decides about them.
constexpr uint32_t MaxSide = 4096;
// Inflated rows up to this size (a 512 x 512 RGBA tile) reuse one buffer per thread.
constexpr size_t KeptRowBuffer = size_t(1) << 21;

uint32_t BigEndian32(const uchar *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr uint32_t Tag(const char (&t)[5]) {
  return (uint32_t(uchar(t[0])) << 24) | (uint32_t(uchar(t[1])) << 16) |
         (uint32_t(uchar(t[2])) << 8) | uint32_t(uchar(t[3]));
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor *ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

uchar Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc)
    return uchar(a);
  return uchar(pb <= pc ? b : c);
}

// Reverses the row filter in place; prev is the previous unfiltered row (zeros for the first).
bool Unfilter(uchar filter, uchar *__restrict row, const uchar *__restrict prev, size_t n,
              size_t bpp) {
  switch (filter) {
  case 0:
    return true;
  case 1:
    for (size_t i = bpp; i < n; ++i)
      row[i] = uchar(row[i] + row[i - bpp]);
    return true;
  case 2:
    for (size_t i = 0; i < n; ++i)
      row[i] = uchar(row[i] + prev[i]);
    return true;
  case 3:
    for (size_t i = 0; i < bpp; ++i)
      row[i] = uchar(row[i] + (prev[i] >> 1));
    for (size_t i = bpp; i < n; ++i)
      row[i] = uchar(row[i] + ((row[i - bpp] + prev[i]) >> 1));
    return true;
  case 4:
    for (size_t i = 0; i < bpp; ++i)
      row[i] = uchar(row[i] + prev[i]);
    for (size_t i = bpp; i < n; ++i)
      row[i] = uchar(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
    return true;
  default:
    return false;
  }
}

// Pixel rows into Qt's 0xAARRGGBB words. On little-endian machines four bytes are loaded at
// once and reordered in a register; these loops run for every pixel of every tile.
void RgbToRgb32(const uchar *__restrict in, QRgb *__restrict out, uint32_t width) {
  uint32_t x = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // Loads r, g, b and the next pixel's red; the last pixel has no fourth byte to load.
  for (; x + 1 < width; ++x, in += 3) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    out[x] = (__builtin_bswap32(v) >> 8) | 0xFF000000u;
  }
#endif
  for (; x < width; ++x, in += 3)
    out[x] = qRgb(in[0], in[1], in[2]);
}

void RgbaToArgb32(const uchar *__restrict in, QRgb *__restrict out, uint32_t width) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  for (uint32_t x = 0; x < width; ++x, in += 4) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    out[x] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
  }
#else
  for (uint32_t x = 0; x < width; ++x, in += 4)
    out[x] = qRgba(in[0], in[1], in[2], in[3]);
#endif
}

} // namespace

QImage DecodeTilePng(const QByteArray &data) {
  const auto *p = reinterpret_cast<const uchar *>(data.constData());
  const size_t size = size_t(data.size());
  if (size < 8 + 25 || std::memcmp(p, Signature, 8) != 0)
    return {};

  uint32_t width = 0, height = 0;
  int colourType = -1;
  const uchar *palette = nullptr;
  uint32_t paletteSize = 0;
  const uchar *alpha = nullptr;
  uint32_t alphaSize = 0;
  uint32_t dpmX = 0, dpmY = 0;
  bool havePhys = false, metres = false;
  // The compressed data: read in place when it is one IDAT chunk (the usual case), else joined.
  std::vector<uchar> joined; // a CRC and a chunk header lie between two IDAT bodies
  const uchar *idat = nullptr;
  size_t idatSize = 0;
  enum { Header, BeforeData, InData, AfterData } stage = Header;
  bool ended = false;

  for (size_t pos = 8; !ended;) {
    if (size - pos < 12)
      return {};
    const uint32_t length = BigEndian32(p + pos);
    if (length > 0x7FFFFFFFu || size - pos - 12 < length)
      return {};
    const uint32_t type = BigEndian32(p + pos + 4);
    const uchar *body = p + pos + 8;
    if (libdeflate_crc32(0, p + pos + 4, length + 4) != BigEndian32(body + length))
      return {};
    pos += 12 + size_t(length);

    if (stage == Header) {
      if (type != Tag("IHDR") || length != 13)
        return {};
      width = BigEndian32(body);
      height = BigEndian32(body + 4);
      colourType = body[9];
      if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || body[8] != 8 ||
          (colourType != 2 && colourType != 3 && colourType != 6) || body[10] != 0 ||
          body[11] != 0 || body[12] != 0)
        return {};
      stage = BeforeData;
      continue;
    }
    switch (type) {
    case Tag("PLTE"):
      if (stage != BeforeData || palette || alpha || length == 0 || length % 3 != 0 ||
          length / 3 > 256)
        return {};
      palette = body;
      paletteSize = length / 3;
      break;
    case Tag("tRNS"):
      if (stage != BeforeData || colourType != 3 || !palette || alpha || length > paletteSize)
        return {};
      alpha = body;
      alphaSize = length;
      break;
    case Tag("pHYs"):
      if (stage != BeforeData || havePhys || length != 9)
        return {};
      havePhys = true;
      metres = body[8] == 1;
      dpmX = BigEndian32(body);
      dpmY = BigEndian32(body + 4);
      break;
    case Tag("tIME"):
      break;
    case Tag("IDAT"):
      if (stage == AfterData || (colourType == 3 && !palette))
        return {};
      if (stage == BeforeData) {
        idat = body;
        idatSize = length;
      } else {
        if (joined.empty())
          joined.assign(idat, idat + idatSize);
        joined.insert(joined.end(), body, body + length);
      }
      stage = InData;
      break;
    case Tag("IEND"):
      if (stage != InData || length != 0)
        return {};
      ended = true;
      break;
    default:
      // Any other chunk (colour management, text, unknown) may change what Qt makes of the
      // picture: Qt decides.
      return {};
    }
    if (stage == InData && type != Tag("IDAT"))
      stage = AfterData;
  }
  if (!joined.empty()) {
    idat = joined.data();
    idatSize = joined.size();
  }

  const size_t bpp = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
  const size_t rowBytes = size_t(width) * bpp;
  const size_t rawSize = size_t(height) * (rowBytes + 1);
  // A fresh buffer of tile size would be mapped and faulted in for every tile, so the rows of
  // tiles go into one kept per thread; only the rare larger picture gets its own.
  thread_local std::vector<uchar> kept;
  std::vector<uchar> own;
  uchar *raw = nullptr;
  if (rawSize <= KeptRowBuffer) {
    if (kept.size() < rawSize)
      kept.resize(rawSize);
    raw = kept.data();
  } else {
    own.resize(rawSize);
    raw = own.data();
  }
  libdeflate_decompressor *d = ThreadDecompressor();
  if (!d || libdeflate_zlib_decompress(d, idat, idatSize, raw, rawSize, nullptr) !=
                LIBDEFLATE_SUCCESS)
    return {};

  QImage image(int(width), int(height),
               colourType == 2   ? QImage::Format_RGB32
               : colourType == 6 ? QImage::Format_ARGB32
                                 : QImage::Format_Indexed8);
  if (image.isNull())
    return {};
  const std::vector<uchar> zeros(rowBytes, 0);
  const uchar *prev = zeros.data();
  for (uint32_t y = 0; y < height; ++y) {
    uchar *row = raw + size_t(y) * (rowBytes + 1);
    if (!Unfilter(row[0], row + 1, prev, rowBytes, bpp))
      return {};
    ++row;
    prev = row;
    uchar *out = image.scanLine(int(y));
    if (colourType == 3) {
      uchar highest = 0;
      for (size_t x = 0; x < rowBytes; ++x)
        highest = std::max(highest, row[x]);
      if (highest >= paletteSize)
        return {}; // what such pixels show is Qt's rule
      std::memcpy(out, row, rowBytes);
    } else {
      auto *px = reinterpret_cast<QRgb *>(out);
      if (colourType == 2)
        RgbToRgb32(row, px, width);
      else
        RgbaToArgb32(row, px, width);
    }
  }
  if (colourType == 3) {
    QList<QRgb> table(paletteSize);
    for (uint32_t i = 0; i < paletteSize; ++i)
      table[i] = qRgba(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
                       i < alphaSize ? alpha[i] : 255);
    image.setColorTable(table);
  }
  // As Qt's reader: each value given in pixels per metre is taken (QImage ignores a zero).
  if (metres) {
    image.setDotsPerMeterX(int(dpmX));
    image.setDotsPerMeterY(int(dpmY));
  }
  return image;
}

QImage DecodePicture(const QByteArray &data) {
  static const QByteArray pngSignature(Signature, 8);
  const bool png = data.startsWith(pngSignature);
  if (png) {
    QImage image = DecodeTilePng(data);
    if (!image.isNull())
      return image;
  }
  // Naming the format skips probing every image reader.
  return QImage::fromData(data, png ? "PNG" : nullptr);
}
