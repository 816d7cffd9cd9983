// Grey conversion of tiles.
#include "BravikMap.PngFunctions.h"

#include <gtest/gtest.h>

// Two pixels per case: the opaque one is compared as a whole, while the one with alpha 77 is
// checked only by its alpha and red, so the alpha channel must survive the conversion.
TEST(PngFunctions, FullStrengthGivesTheGreyValue) {
  struct Case {
    QRgb in;
    int grey; // round(0.3 R + 0.59 G + 0.11 B), ties to even
  } cases[] = {
      {qRgb(255, 0, 0), 76},  // 76.5 -> 76
      {qRgb(0, 255, 0), 150}, // 150.45
      {qRgb(0, 0, 255), 28},  // 28.05
      {qRgb(255, 255, 255), 255},
      {qRgb(10, 20, 30), 18}, // 3 + 11.8 + 3.3 = 18.1
  };
  for (const Case &c : cases) {
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, c.in);
    img.setPixel(1, 0, qRgba(qRed(c.in), qGreen(c.in), qBlue(c.in), 77));
    ApplyGrayscale(img, 255);
    EXPECT_EQ(img.pixel(0, 0), qRgb(c.grey, c.grey, c.grey)) << std::hex << c.in;
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 77); // alpha stays
    EXPECT_EQ(qRed(img.pixel(1, 0)), c.grey);
  }
}

TEST(PngFunctions, ZeroStrengthKeepsColoursWithinOneStep) {
  QImage img(256, 1, QImage::Format_RGB32);
  // Red and green run through every value from 0 to 255, and blue steps by 7 modulo 256, so each
  // channel meets every value; the one-step tolerance allows a rounding difference.
  for (int x = 0; x < 256; ++x)
    img.setPixel(x, 0, qRgb(x, 255 - x, (x * 7) % 256));
  const QImage before = img;
  ApplyGrayscale(img, 0);
  for (int x = 0; x < 256; ++x) {
    const QRgb a = before.pixel(x, 0), b = img.pixel(x, 0);
    EXPECT_LE(std::abs(qRed(a) - qRed(b)), 1) << x;
    EXPECT_LE(std::abs(qGreen(a) - qGreen(b)), 1) << x;
    EXPECT_LE(std::abs(qBlue(a) - qBlue(b)), 1) << x;
  }
}

TEST(PngFunctions, PaletteAndGreyPictures) {
  QImage pal(2, 1, QImage::Format_Indexed8);
  pal.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  pal.setPixel(0, 0, 0);
  pal.setPixel(1, 0, 1);
  // An indexed picture keeps its format, and only its colour table turns grey, with the same
  // values as red (76) and blue (28) in the first test.
  ApplyGrayscale(pal, 255);
  EXPECT_EQ(pal.format(), QImage::Format_Indexed8);
  EXPECT_EQ(pal.colorTable().at(0), qRgb(76, 76, 76));
  EXPECT_EQ(pal.colorTable().at(1), qRgb(28, 28, 28));

  QImage grey(1, 1, QImage::Format_Grayscale8);
  grey.fill(100);
  // A picture that is already grey keeps its value of 100 at full strength.
  ApplyGrayscale(grey, 255);
  EXPECT_EQ(qRed(grey.pixel(0, 0)), 100);
}
