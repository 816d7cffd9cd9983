/*
 * Turns pictures grey in place by blending each colour channel between its own value and the
 * pixel's grey value, with amount as the weight. ApplyGrayscale chooses the route by format: grey
 * and alpha-only pictures stay as they are, palette pictures have only their colour table
 * rewritten, and all other formats are converted to 32-bit straight colour, changed pixel by
 * pixel, then converted back.
 */
#include "BravikMap.PngFunctions.h"

#include "BravikSys.Rounding.h"

#include <algorithm>

using BravikSys::RoundToInt;

int GrayscaleValue(int r, int g, int b) { return RoundToInt(0.3 * r + 0.59 * g + 0.11 * b); }

int GrayscaleChannel(int c, int g, int amount) {
  const double f = g / 256.0;
  // The channel's share shrinks and the grey share grows with amount; e.g. c=200, g=100: amount
  // 255 gives 0+round(100/256*256)=100, exactly g; amount 0 gives round(200*255/256)=199 plus
  // round(0.39)=0, so 199.
  const int v = RoundToInt(c / 256.0 * (255 - amount)) + RoundToInt(f * (amount + 1));
  return std::clamp(v, 0, 255);
}

namespace {

QRgb ConvertRgb(QRgb px, int amount) {
  const int r = qRed(px), g = qGreen(px), b = qBlue(px);
  const int grey = GrayscaleValue(r, g, b);
  return qRgba(GrayscaleChannel(r, grey, amount), GrayscaleChannel(g, grey, amount),
               GrayscaleChannel(b, grey, amount), qAlpha(px));
}

} // namespace

void ApplyGrayscale(QImage &png, int amount) {
  if (png.isNull())
    return;
  // Values outside 0 ... 255 are clamped, so the two weights in GrayscaleChannel never go
  // negative.
  amount = std::clamp(amount, 0, 255);
  switch (png.format()) {
  case QImage::Format_Grayscale8:
  case QImage::Format_Grayscale16:
  case QImage::Format_Alpha8:
    return;
  case QImage::Format_Indexed8:
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB: {
    QList<QRgb> table = png.colorTable();
    for (QRgb &c : table)
      c = ConvertRgb(c, amount);
    png.setColorTable(table);
    return;
  }
  default:
    break;
  }
  // Work on straight (not premultiplied) colours so that alpha stays exactly as it was.
  const QImage::Format original = png.format();
  const QImage::Format work =
      png.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  if (original != work)
    png.convertTo(work);
  for (int y = 0; y < png.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(png.scanLine(y));
    for (int x = 0; x < png.width(); ++x)
      line[x] = ConvertRgb(line[x], amount);
  }
  // The picture goes back to the caller in the format it came in.
  if (original != work && original != QImage::Format_Invalid)
    png.convertTo(original);
}
