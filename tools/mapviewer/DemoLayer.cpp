// A demo layer for the map viewer: a few elements of every type around the map's centre and a
// target cross, so that a person can look at how each of them draws.
#include "DemoLayer.h"

#include "BravikMap.ImageCache.h"
#include "BravikMap.MapElements.h"
#include "OPX.TZ.Generator.h"

#include <QPainter>

#include <cmath>

namespace {

// The position dx metres east and dy metres south of the centre.
TMapPosition At(const TMapPosition &c, double dx, double dy) {
  // Uses about 111320 m per degree of latitude, with longitude scaled by cos(lat) because
  // meridians converge. At 60° cos is 0.5, so 100 m east adds 100 / 55660 ≈ 0.0018°. The y offset
  // is subtracted because south lowers latitude.
  const double mPerDeg = 111320.0;
  return TMapPosition(c.lat - dy / mPerDeg, c.lon + dx / (mPerDeg * std::cos(c.lat * M_PI / 180.0)));
}

// Draws an 18×18 red disc with a white rim and a vertical bar, adds it to the map's image cache,
// and returns the key that image elements are given.
QString HydrantPicture(TBravikMap *map) {
  QImage img(18, 18, QImage::Format_ARGB32_Premultiplied);
  // Premultiplied ARGB filled with transparent keeps the corners outside the disc clear.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(QColor(200, 0, 0));
  p.drawEllipse(QRectF(1, 1, 16, 16));
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(9, 4), QPointF(9, 14));
  p.end();
  return map->ImageCache()->AddNewImage(std::make_unique<TBravikGraphic>(img), srcDatabase);
}

// Sets pen and brush between Lock and UnLock. An invalid colour, such as a default QColor(), means
// no fill, which the line and polyline below use.
template <class T> T *Styled(T *e, const QColor &pen, int width, const QColor &brush) {
  e->Lock();
  e->SetPen(QPen(QBrush(pen), width));
  e->SetBrush(brush.isValid() ? QBrush(brush) : QBrush(Qt::NoBrush));
  e->UnLock();
  return e;
}

} // namespace

void AddDemoLayer(TBravikMap *map) {
  const TMapPosition c = map->GetMapCenter();
  // Adds a read-only layer named "Demo".
  auto *layer = new TBravikMapLayer(map, 500, QStringLiteral("Demo"));
  layer->SetBenutzerrechte({urREAD});
  map->AddLayer(layer);
  // Every element is added between this Lock and the UnLock at the end.
  map->Lock();

  const QString hydrant = HydrantPicture(map);
  int n = 0;
  // Three hydrants share one cached picture and are numbered H1 to H3 through ++n.
  for (const auto &xy : {QPointF(-420, -250), QPointF(-300, -260), QPointF(-360, -160)}) {
    auto *h = new TBravikMapElement_Image(map, At(c, xy.x(), xy.y()), hydrant);
    h->SetCaption(QStringLiteral("H%1").arg(++n));
    h->SetHint(QStringLiteral("Hydrant H%1\\nDN 100").arg(n));
    layer->AddElement(h);
  }
  // This image element gets an encoded tactical-sign string as its source instead of a cache key.
  auto *sign = new TBravikMapElement_Image(
      map, At(c, 330, -250), TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">")));
  sign->SetHint(QStringLiteral("Taktisches Zeichen"));
  layer->AddElement(sign);

  auto *line = Styled(new TBravikMapElement_Linie(map), QColor(0, 90, 200), 3, QColor());
  line->SetKoordinaten({At(c, -500, 60), At(c, -200, 200)});
  line->SetShowArrow(true);
  layer->AddElement(line);
  auto *circle = Styled(new TBravikMapElement_Kreis(map, 80), QColor(0, 120, 0), 2, QColor(180, 240, 180));
  circle->SetKoordinate(At(c, 250, 0));
  circle->SetHint(QStringLiteral("Bereitstellungsraum (80 m)"));
  layer->AddElement(circle);
  auto *ellipse = Styled(new TBravikMapElement_Ellipse(map), Qt::darkMagenta, 2, QColor(240, 200, 240));
  ellipse->SetKoordinaten({At(c, 380, 100), At(c, 560, 200)});
  layer->AddElement(ellipse);
  auto *rect = Styled(new TBravikMapElement_Rechteck(map), Qt::black, 2, QColor(255, 230, 150));
  rect->SetKoordinaten({At(c, -150, -300), At(c, 50, -180)});
  rect->SetHint(QStringLiteral("Absperrung"));
  layer->AddElement(rect);
  auto *poly = Styled(new TBravikMapElement_Polygon(map), QColor(150, 60, 0), 2, QColor(250, 200, 160));
  poly->SetKoordinaten({At(c, -520, 250), At(c, -380, 250), At(c, -380, 320), At(c, -450, 300),
                        At(c, -520, 360)});
  layer->AddElement(poly);
  auto *pl = Styled(new TBravikMapElement_Polyline(map), QColor(200, 0, 120), 4, QColor());
  pl->SetKoordinaten({At(c, -100, 250), At(c, 0, 320), At(c, 100, 260), At(c, 200, 340)});
  layer->AddElement(pl);
  auto *text = new TBravikMapElement_Text(map, QStringLiteral("Einsatzabschnitt Nord\\nLeitung: ELW 1"));
  text->SetKoordinate(At(c, 0, -380));
  layer->AddElement(text);
  auto *spread = new TBravikMapElement_AusbreitungSimple(map);
  spread->SetKoordinate(At(c, 470, -120));
  spread->Windrichtung = 250;
  spread->GefahrenbereichRadius = 40;
  spread->AbsperrbereichRadius = 70;
  spread->GefahrenbereichWindRadius = 160;
  spread->GefahrenbereichWindWinkel = 40;
  layer->AddElement(spread);
  // A 40×30 picture (black border, blue inside) is stretched over the two corners given below.
  QImage overlay(40, 30, QImage::Format_RGB32);
  overlay.fill(Qt::black);
  QPainter p(&overlay);
  p.fillRect(QRect(5, 5, 30, 20), QColor(0, 160, 255));
  p.end();
  const QString overlayKey = map->ImageCache()->AddNewImage(std::make_unique<TBravikGraphic>(overlay), srcDatabase);
  auto *zoomed = new TBravikMapElement_ImageZoomed(map, At(c, 150, 120), overlayKey);
  zoomed->SetKoordinaten({At(c, 150, 120), At(c, 350, 260)});
  zoomed->SetOpacity(140);
  layer->AddElement(zoomed);

  layer->SetVisible(true);
  map->OnMouseMoveA = [](TBravikMap *, const QPoint &) {}; // hints on resting the mouse
  map->UnLock();
  // The target cross is set only after UnLock.
  map->AddTarget(c);
}
