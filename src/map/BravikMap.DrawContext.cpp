/*
 * Converts positions to window pixels, and saves, restores and sets a painter's pen, brush, font
 * and composition mode. It also lays a drawing made on a white picture onto the frame with a
 * bitwise AND.
 */
#include "BravikMap.DrawContext.h"

#include <QImage>

QList<QPoint> TBravikMapView::ToWindow(const QList<TMapPosition> &Positions) const {
  QList<QPoint> out;
  out.reserve(Positions.size());
  // The points keep the order of the positions.
  for (const TMapPosition &p : Positions)
    out.append(ToWindow(p));
  return out;
}

void TCanvasSettings::Copy(const QPainter &CopyFrom) {
  Pen = CopyFrom.pen();
  Brush = CopyFrom.brush();
  Font = CopyFrom.font();
  Mode = CopyFrom.compositionMode();
}

void TCanvasSettings::Assign(QPainter &AssignTo) const {
  AssignTo.setPen(Pen);
  AssignTo.setBrush(Brush);
  // Setting a font makes the painter resolve it again; elements restore it after every shape.
  if (AssignTo.font() != Font)
    AssignTo.setFont(Font);
  if (AssignTo.compositionMode() != Mode)
    AssignTo.setCompositionMode(Mode);
}

void TBravikMapPainter::SetCanvasSettings(const QPen *newPen, const QBrush *newBrush,
                                          const QFont *newFont) {
  // A null pointer leaves that setting as it is.
  if (newPen)
    Canvas.setPen(*newPen);
  if (newBrush)
    Canvas.setBrush(*newBrush);
  if (newFont)
    Canvas.setFont(*newFont);
}

void TBravikMapPainter::SetCanvas(int PenWidth, const QColor &PenColor, Qt::PenStyle PenStyle,
                                  const QColor &BrushColor, Qt::BrushStyle BrushStyle) {
  // The pen draws with a solid brush of PenColor.
  Canvas.setPen(QPen(QBrush(PenColor), PenWidth, PenStyle));
  Canvas.setBrush(QBrush(BrushColor, BrushStyle));
}

void TBravikMapPainter::SetFont(const QString &FontName, int FontSize, QFont::Style FontStyle,
                                bool Bold) {
  QFont f(FontName, FontSize);
  f.setStyle(FontStyle);
  f.setBold(Bold);
  Canvas.setFont(f);
}

void TBravikMapPainter::MaskOnto(const QImage &Layer) {
  const QPainter::CompositionMode old = Canvas.compositionMode();
  // Each frame pixel becomes the AND of itself and the picture; white picture pixels leave it
  // unchanged, and the old mode is restored afterwards.
  Canvas.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  Canvas.drawImage(QPoint(0, 0), Layer);
  Canvas.setCompositionMode(old);
}
