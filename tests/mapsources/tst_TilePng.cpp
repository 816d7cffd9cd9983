// The quick tile decoder against Qt's PNG reader: for every form it takes it must give exactly
// Qt's picture; every other form it must leave to Qt, so nothing accepted or rejected changes.
#include "BravikMap.TilePng.h"
#include "PngForge.h"
#include "TileServer.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

using namespace pngforge;

namespace {

int BytesPerPixel(int colourType) { return colourType == 2 ? 3 : colourType == 6 ? 4 : 1; }

// Filtered rows of random bytes: any bytes are valid filtered data, so both decoders must
// reverse the filters identically. filter -1 cycles through all five per row.
QByteArray RandomRows(int colourType, int w, int h, int filter, quint32 seed) {
  QRandomGenerator rng(seed);
  QByteArray raw;
  const int rowBytes = w * BytesPerPixel(colourType);
  for (int y = 0; y < h; ++y) {
    raw += char(filter < 0 ? y % 5 : filter);
    for (int i = 0; i < rowBytes; ++i)
      raw += char(rng.bounded(256));
  }
  return raw;
}

// The same pixels as the unfiltered rows of a plain picture, laid out in the seven passes of
// Adam7 interlacing (each pass row again unfiltered).
QByteArray Adam7Rows(const QByteArray &plainRows, int w, int h, int bytesPerPixel) {
  struct Pass {
    int x0, y0, dx, dy;
  };
  const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const int plainRowBytes = 1 + w * bytesPerPixel;
  QByteArray out;
  for (const Pass &p : passes) {
    if (p.x0 >= w || p.y0 >= h)
      continue; // an empty pass has no rows at all
    for (int y = p.y0; y < h; y += p.dy) {
      out += char(0);
      for (int x = p.x0; x < w; x += p.dx)
        out += plainRows.mid(y * plainRowBytes + 1 + x * bytesPerPixel, bytesPerPixel);
    }
  }
  return out;
}

QByteArray Palette(int entries) {
  QByteArray p;
  for (int i = 0; i < entries; ++i) {
    p += char(i);
    p += char(255 - i);
    p += char(i * 7);
  }
  return p;
}

QByteArray Alphas(int entries) {
  QByteArray a;
  for (int i = 0; i < entries; ++i)
    a += char(i * 3);
  return a;
}

QByteArray Png(int colourType, int w, int h, const QByteArray &raw, const QByteArray &extraBeforeData = {},
               qsizetype idatPiece = 0) {
  QByteArray png = Signature() + Ihdr(uint32_t(w), uint32_t(h), colourType);
  if (colourType == 3)
    png += Chunk("PLTE", Palette(256));
  png += extraBeforeData + Idat(Zlib(raw), idatPiece) + Iend();
  return png;
}

void ExpectSameAsQt(const QByteArray &png) {
  const QImage fast = DecodeTilePng(png);
  const QImage qt = QImage::fromData(png, "PNG");
  ASSERT_FALSE(qt.isNull());
  ASSERT_FALSE(fast.isNull()) << "the quick decoder declined a form it takes";
  EXPECT_EQ(fast.format(), qt.format());
  EXPECT_EQ(fast.size(), qt.size());
  EXPECT_EQ(fast.colorTable(), qt.colorTable())
      << "colours: " << fast.colorCount() << " against Qt's " << qt.colorCount();
  EXPECT_EQ(fast.dotsPerMeterX(), qt.dotsPerMeterX());
  EXPECT_EQ(fast.dotsPerMeterY(), qt.dotsPerMeterY());
  EXPECT_TRUE(fast == qt) << "pixels differ";
}

} // namespace

TEST(TilePng, TakenFormsGiveQtsPictureForEveryRowFilter) {
  struct TCase {
    const char *name;
    int colourType, w, h, filter;
    QByteArray extra;
    qsizetype idatPiece;
  };
  const QByteArray phys = Chunk("pHYs", BigEndian32(3780) + BigEndian32(2835) + QByteArray(1, '\1'));
  const QByteArray physHalf = Chunk("pHYs", BigEndian32(5000) + BigEndian32(0) + QByteArray(1, '\1'));
  const QByteArray physNoUnit = Chunk("pHYs", BigEndian32(100) + BigEndian32(100) + QByteArray(1, '\0'));
  const QList<TCase> cases = {
      {"RGB none", 2, 33, 9, 0, {}, 0},
      {"RGB sub", 2, 33, 9, 1, {}, 0},
      {"RGB up", 2, 33, 9, 2, {}, 0},
      {"RGB average", 2, 33, 9, 3, {}, 0},
      {"RGB paeth", 2, 33, 9, 4, {}, 0},
      {"RGB mixed 256x256", 2, 256, 256, -1, {}, 0},
      {"RGB 1x1", 2, 1, 1, 4, {}, 0},
      {"RGBA none", 6, 17, 5, 0, {}, 0},
      {"RGBA sub", 6, 17, 5, 1, {}, 0},
      {"RGBA up", 6, 17, 5, 2, {}, 0},
      {"RGBA average", 6, 17, 5, 3, {}, 0},
      {"RGBA paeth", 6, 17, 5, 4, {}, 0},
      {"RGBA mixed", 6, 256, 64, -1, {}, 0},
      {"RGBA larger than any tile", 6, 1024, 600, -1, {}, 0},
      {"palette mixed", 3, 256, 256, -1, {}, 0},
      {"palette paeth 1 wide", 3, 1, 40, 4, {}, 0},
      {"palette with alpha", 3, 40, 40, -1, Chunk("tRNS", Alphas(100)), 0},
      {"palette, resolution", 3, 40, 40, -1, phys, 0},
      {"RGB, resolution without unit", 2, 40, 40, -1, physNoUnit, 0},
      {"RGB, resolution with one value zero", 2, 40, 40, -1, physHalf, 0},
      {"RGB, tIME", 2, 8, 8, -1, Chunk("tIME", QByteArray(7, '\1')), 0},
      {"RGB, data in 7-byte IDAT chunks", 2, 64, 64, -1, {}, 7},
      {"palette, data in 1-byte IDAT chunks", 3, 16, 16, -1, {}, 1},
  };
  quint32 seed = 1;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray png = Png(c.colourType, c.w, c.h, RandomRows(c.colourType, c.w, c.h, c.filter, seed++),
                         c.extra, c.idatPiece);
    ExpectSameAsQt(png);
  }
}

TEST(TilePng, ServedTilesTakeTheQuickPath) {
  const QImage tile = TileServer::TileImage(16, 34000, 22000);
  for (const QImage &image : {tile, tile.convertToFormat(QImage::Format_Indexed8),
                              tile.convertToFormat(QImage::Format_ARGB32),
                              TileServer::TileImage(3, 1, 2, 512)}) {
    SCOPED_TRACE(int(image.format()));
    ExpectSameAsQt(TileServer::PngBytes(image));
  }
}

// Forms outside the quick path, and data it finds broken: it declines, and DecodePicture then
// gives exactly what Qt gives (the same picture, or none).
TEST(TilePng, OtherFormsAndBrokenDataAreLeftToQt) {
  const QByteArray rgbRows = RandomRows(2, 16, 16, -1, 99);
  const QByteArray good = Png(2, 16, 16, rgbRows);
  const QByteArray head = Signature() + Ihdr(16, 16, 2);
  const QByteArray data = Idat(Zlib(rgbRows));
  auto flip = [](QByteArray b, qsizetype at) {
    b[at] = char(b[at] ^ 0x01);
    return b;
  };
  QByteArray smallPaletteRows;
  for (int y = 0; y < 4; ++y)
    smallPaletteRows += QByteArray(1, '\0') + QByteArray(4, char(y == 3 ? 9 : 1));
  const QByteArray tooHighIndex = Signature() + Ihdr(4, 4, 3) + Chunk("PLTE", Palette(8)) +
                                  Idat(Zlib(smallPaletteRows)) + Iend();
  QByteArray badFilter = rgbRows;
  badFilter[0] = 5;
  // Real interlaced pictures: Qt must read each as the plain picture of the same pixels. In a
  // 1 x 8 picture the passes take exactly the bytes of the plain rows, only in another order,
  // so nothing but the interlace flag tells the two forms apart.
  auto interlaced = [](int w, int h, const QByteArray &plainRows) {
    const QByteArray png = Signature() + Ihdr(uint32_t(w), uint32_t(h), 2, 8, 1) +
                           Idat(Zlib(Adam7Rows(plainRows, w, h, 3))) + Iend();
    const QImage qt = QImage::fromData(png, "PNG");
    EXPECT_FALSE(qt.isNull());
    EXPECT_TRUE(qt == QImage::fromData(Png(2, w, h, plainRows), "PNG")) << w << "x" << h;
    return png;
  };
  const QByteArray interlacedSquare = interlaced(16, 16, RandomRows(2, 16, 16, 0, 7));
  const QByteArray columnRows = RandomRows(2, 1, 8, 0, 8);
  ASSERT_EQ(Adam7Rows(columnRows, 1, 8, 3).size(), columnRows.size());
  const QByteArray interlacedColumn = interlaced(1, 8, columnRows);

  // readable: what the PNG rules say of the data. Yes: a valid picture; No: invalid; Tolerated:
  // damage the rules call an error but readers commonly show (Qt then decides).
  enum TReadable { No, Yes, Tolerated };
  struct TCase {
    const char *name;
    QByteArray png;
    TReadable readable;
  };
  const QList<TCase> cases = {
      {"grey", Png(0, 16, 16, RandomRows(0, 16, 16, -1, 3)), Yes},
      {"grey with alpha", Signature() + Ihdr(8, 8, 4) + Idat(Zlib(QByteArray(8 * 17, '\0'))) + Iend(), Yes},
      {"16 bits per channel", Signature() + Ihdr(8, 8, 2, 16) + Idat(Zlib(QByteArray(8 * 49, '\0'))) + Iend(), Yes},
      {"4-bit palette", Signature() + Ihdr(8, 8, 3, 4) + Chunk("PLTE", Palette(16)) +
                            Idat(Zlib(QByteArray(8 * 5, '\0'))) + Iend(), Yes},
      {"interlaced", interlacedSquare, Yes},
      {"interlaced, as many bytes as plain rows", interlacedColumn, Yes},
      {"gamma chunk", head + Chunk("gAMA", BigEndian32(45455)) + data + Iend(), Yes},
      {"sRGB chunk", head + Chunk("sRGB", QByteArray(1, '\0')) + data + Iend(), Yes},
      {"text chunk", head + Chunk("tEXt", QByteArray("Title\0Kachel", 12)) + data + Iend(), Yes},
      {"unknown critical chunk", head + Chunk("ABCD", "x") + data + Iend(), No},
      {"pixel data CRC wrong", flip(good, good.indexOf("IDAT") + 10), No},
      {"header CRC wrong", flip(good, 8 + 4 + 4 + 13), No},
      {"cut off in the pixel data", good.left(good.indexOf("IDAT") + 20), No},
      {"cut off before IEND", good.left(good.size() - 12), Tolerated},
      {"index beyond the palette", tooHighIndex, Tolerated},
      {"filter type 5", Png(2, 16, 16, badFilter), No},
      {"too little pixel data", Png(2, 16, 16, rgbRows.left(rgbRows.size() - 49)), No},
      {"too much pixel data", Png(2, 16, 16, rgbRows + QByteArray(49, '\0')), Tolerated},
      {"palette after the pixel data", head.left(head.size() - 25) + Ihdr(16, 16, 3) + data +
                                           Chunk("PLTE", Palette(256)) + Iend(), No},
      // Six bytes of tRNS are a valid colour key for an RGB picture.
      {"alpha for an RGB picture", head + Chunk("tRNS", QByteArray(6, '\0')) + data + Iend(), Yes},
      {"no pixel data", head + Iend(), No},
      {"zero width", Signature() + Ihdr(0, 16, 2) + data + Iend(), No},
      {"wider than 4096", Png(2, 4097, 2, RandomRows(2, 4097, 2, -1, 4)), Yes},
      {"HTML page", QByteArray("<html>kein Bild</html>"), No},
      {"signature only", Signature(), No},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodeTilePng(c.png).isNull());
    const QImage ours = DecodePicture(c.png);
    const QImage qt = QImage::fromData(c.png);
    EXPECT_EQ(ours.isNull(), qt.isNull());
    EXPECT_TRUE(ours == qt);
    if (c.readable != Tolerated) {
      EXPECT_EQ(!ours.isNull(), c.readable == Yes);
    }
  }
}
