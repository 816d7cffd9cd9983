#include "BravikMap.MapElements.h"

#include "BravikMap.ElementXML.h"
#include "BravikMap.ImageCache.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

using BravikSys::RoundToInt;

// =============================================================================================
// TBravikDataInspector

TBravikDataInspector::TBravikDataInspector(QWidget *parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int column) {
    if (bUpdating || column != 1 || !node->parent())
      return;
    const QString caption = node->text(0);
    bool taken = false;
    try { // a setter's error must not leave Qt's signal
      taken = SetValue(caption, node->text(1));
    } catch (const std::exception &e) {
      qWarning("Eigenschaft %s: %s", qUtf8Printable(caption), qUtf8Printable(ErrorMessage(e)));
    } catch (...) {
      qWarning("Eigenschaft %s: unbekannter Fehler", qUtf8Printable(caption));
    }
    if (!taken) {
      // refused or not taken: show the stored value again
      const auto it = items.constFind(caption);
      if (it != items.constEnd()) {
        bUpdating = true;
        node->setText(1, it->get());
        bUpdating = false;
      }
    }
  });
}

void TBravikDataInspector::Clear() {
  bUpdating = true;
  clear();
  bUpdating = false;
  items.clear();
  OnItemValueChanged = nullptr;
  OnItemValueChanging = nullptr;
  OnDataValueChanged = nullptr;
}

QTreeWidgetItem *TBravikDataInspector::CategoryNode(const QString &Category) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->text(0) == Category)
      return topLevelItem(i);
  return nullptr;
}

void TBravikDataInspector::AddCategory(const QString &Category) {
  if (CategoryNode(Category))
    return;
  auto *node = new QTreeWidgetItem(this, QStringList{Category});
  node->setExpanded(true);
}

void TBravikDataInspector::AddItem(const QString &Category, const QString &Caption, Getter get,
                                   Setter set) {
  AddCategory(Category);
  bUpdating = true;
  auto *node = new QTreeWidgetItem(CategoryNode(Category), QStringList{Caption, get()});
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  bUpdating = false;
  items.insert(Caption, Item{node, std::move(get), std::move(set)});
}

QStringList TBravikDataInspector::Categories() const {
  QStringList out;
  for (int i = 0; i < topLevelItemCount(); ++i)
    out << topLevelItem(i)->text(0);
  return out;
}

QStringList TBravikDataInspector::Captions(const QString &Category) const {
  QStringList out;
  if (QTreeWidgetItem *c = CategoryNode(Category))
    for (int i = 0; i < c->childCount(); ++i)
      out << c->child(i)->text(0);
  return out;
}

QString TBravikDataInspector::Value(const QString &Caption) const {
  const auto it = items.constFind(Caption);
  return it == items.constEnd() ? QString() : it->get();
}

bool TBravikDataInspector::SetValue(const QString &Caption, const QString &Text) {
  const auto it = items.constFind(Caption);
  if (it == items.constEnd() || !it->set)
    return false;
  bool allow = true;
  if (OnItemValueChanging)
    OnItemValueChanging(allow);
  if (!allow || !it->set(Text))
    return false;
  bUpdating = true;
  it->node->setText(1, it->get());
  bUpdating = false;
  if (OnItemValueChanged)
    OnItemValueChanged();
  return true;
}

namespace {

// Inspector text forms: a position as "lat; lon" with "." as decimal separator, a pen as
// "#rrggbb; width", a brush as "#rrggbb", a font in Qt's font text.
QString PositionText(const TMapPosition &p) {
  return QString::number(p.lat, 'f', 6) + QStringLiteral("; ") + QString::number(p.lon, 'f', 6);
}

bool ParsePosition(const QString &t, TMapPosition &p) {
  const QStringList parts = t.split(QLatin1Char(';'));
  if (parts.size() != 2)
    return false;
  bool ok1 = false, ok2 = false;
  const double lat = parts[0].trimmed().toDouble(&ok1), lon = parts[1].trimmed().toDouble(&ok2);
  if (!ok1 || !ok2 || std::abs(lat) > 90 || std::abs(lon) > 180)
    return false;
  p = TMapPosition(lat, lon);
  return true;
}

QString PenText(const QPen &p) {
  return p.color().name() + QStringLiteral("; ") + QString::number(p.width());
}

QString BrushText(const QBrush &b) { return b.color().name(); }

// Items for point k of the element (the list must already hold it when it is set).
void AddPointItem(TBravikDataInspector &ins, TBravikMapElement *e, const QString &caption, int k) {
  ins.AddItem(
      QStringLiteral("Grunddaten"), caption,
      [e, k] { return k < e->Koordinaten().size() ? PositionText(e->Koordinaten().at(k)) : QString(); },
      [e, k](const QString &t) {
        TMapPosition p;
        if (!ParsePosition(t, p))
          return false;
        QList<TMapPosition> pts = e->Koordinaten();
        while (pts.size() <= k)
          pts.append(p);
        pts[k] = p;
        e->SetKoordinaten(pts);
        return true;
      });
}

void AddPenItem(TBravikDataInspector &ins, TBravikMapElement *e) {
  ins.AddItem(QStringLiteral("Formatierung"), QStringLiteral("Linie"), [e] { return PenText(e->Pen()); },
              [e](const QString &t) {
                const QStringList parts = t.split(QLatin1Char(';'));
                const QColor c(parts.value(0).trimmed());
                bool ok = true;
                const int w = parts.size() > 1 ? parts[1].trimmed().toInt(&ok) : e->Pen().width();
                if (!c.isValid() || !ok || w < 0 || w > 100)
                  return false;
                QPen p = e->Pen();
                p.setColor(c);
                p.setWidth(w);
                e->SetPen(p);
                return true;
              });
}

void AddBrushItem(TBravikDataInspector &ins, TBravikMapElement *e, const QString &caption) {
  ins.AddItem(QStringLiteral("Formatierung"), caption, [e] { return BrushText(e->Brush()); },
              [e](const QString &t) {
                const QColor c(t.trimmed());
                if (!c.isValid())
                  return false;
                QBrush b = e->Brush();
                b.setColor(c);
                e->SetBrush(b);
                return true;
              });
}

void AddFontItem(TBravikDataInspector &ins, TBravikMapElement *e) {
  ins.AddItem(QStringLiteral("Formatierung"), QStringLiteral("Schriftart"),
              [e] { return e->Font().toString(); },
              [e](const QString &t) {
                QFont f;
                if (!f.fromString(t))
                  return false;
                e->SetFont(f);
                return true;
              });
}

// Rectangle drawn with the box semantics (right and bottom edges outside).
QRect BoxRect(const TBravikRect &r) { return r.OutlineRect(); }

// An ellipse with the canvas's pen and brush. A solid pen wider than one pixel is drawn as a
// filled ring (outer ellipse in the pen's colour, inner one with the brush): the same pixels
// as a stroked outline but several times cheaper, which matters for layers with many circles.
void DrawEllipseOnCanvas(QPainter &c, const QRect &r) {
  const QPen pen = c.pen();
  const int w = pen.width();
  if (pen.style() != Qt::SolidLine || w < 2 || c.renderHints().testFlag(QPainter::Antialiasing) ||
      r.width() <= 2 * w || r.height() <= 2 * w) {
    c.drawEllipse(r);
    return;
  }
  const QBrush brush = c.brush();
  const QRectF outer = QRectF(r).adjusted(-w / 2.0, -w / 2.0, w / 2.0, w / 2.0);
  const QRectF inner = QRectF(r).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0);
  c.setPen(Qt::NoPen);
  c.setBrush(pen.brush());
  if (brush.style() != Qt::NoBrush) {
    c.drawEllipse(outer);
    c.setBrush(brush);
    c.drawEllipse(inner);
  } else {
    // An unfilled ellipse keeps what lies below its inside: cut the ring instead.
    QPainterPath ring;
    ring.addEllipse(outer);
    ring.addEllipse(inner);
    c.setBrush(pen.brush());
    c.drawPath(ring);
  }
  c.setPen(pen);
  c.setBrush(brush);
}

constexpr double EarthRadius = 6371009.0;
constexpr double Deg = M_PI / 180.0;

} // namespace

// =============================================================================================
// Factory for the layer's XML import

const QStringList &ElementXMLNames() {
  static const QStringList names{
      QStringLiteral("ellipse"), QStringLiteral("image"),    QStringLiteral("imagezoom"),
      QStringLiteral("kreis"),   QStringLiteral("linie"),    QStringLiteral("polygon"),
      QStringLiteral("polyline"), QStringLiteral("rechteck"), QStringLiteral("text"),
      QStringLiteral("ausbreitungSIMPLE")};
  return names;
}

TBravikMapElement *CreateElementFromXML(const QString &name, TBravikMap *Owner, int ID,
                                        const QDomElement &XMLdata) {
  if (name == QLatin1String("ellipse"))
    return new TBravikMapElement_Ellipse(Owner, ID, XMLdata);
  if (name == QLatin1String("image"))
    return new TBravikMapElement_Image(Owner, ID, XMLdata);
  if (name == QLatin1String("imagezoom"))
    return new TBravikMapElement_ImageZoomed(Owner, ID, XMLdata);
  if (name == QLatin1String("kreis"))
    return new TBravikMapElement_Kreis(Owner, ID, XMLdata);
  if (name == QLatin1String("linie"))
    return new TBravikMapElement_Linie(Owner, ID, XMLdata);
  if (name == QLatin1String("polygon"))
    return new TBravikMapElement_Polygon(Owner, ID, XMLdata);
  if (name == QLatin1String("polyline"))
    return new TBravikMapElement_Polyline(Owner, ID, XMLdata);
  if (name == QLatin1String("rechteck"))
    return new TBravikMapElement_Rechteck(Owner, ID, XMLdata);
  if (name == QLatin1String("text"))
    return new TBravikMapElement_Text(Owner, ID, XMLdata);
  if (name == QLatin1String("ausbreitungSIMPLE"))
    return new TBravikMapElement_AusbreitungSimple(Owner, ID, XMLdata);
  throw EOPXError(QStringLiteral("Unbekanntes Kartenelement \"%1\"").arg(name));
}

// =============================================================================================
// Image

void TBravikMapElement_Image::ApplyImageStyle() {
  // Shared by every picture (the hydrant layer holds thousands).
  static const QPen pen(QBrush(Qt::black), 1, Qt::SolidLine);
  static const QBrush brush(Qt::white, Qt::SolidPattern);
  static const QFont font(QStringLiteral("Sans Serif"), 8);
  oPen = pen;
  oBrush = brush;
  oFont = font;
}

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, const TMapPosition &Origin)
    : TBravikMapElement(Owner, Origin) {
  ApplyImageStyle();
}

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, const QString &newImageSource)
    : TBravikMapElement(Owner), sImageSource(newImageSource) {
  ApplyImageStyle();
}

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, const TMapPosition &Origin,
                                                 const QString &newImageSource)
    : TBravikMapElement(Owner, Origin), sImageSource(newImageSource) {
  ApplyImageStyle();
}


// The picture setters redraw even while the element is locked.
void TBravikMapElement_Image::SetImageSource(const QString &Value) {
  sImageSource = Value;
  pEntryCache = nullptr;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::SetImageSourceDefault(const QString &Value) {
  sImageSourceDefault = Value;
  pEntryCache = nullptr;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::SetCaption(const QString &Value) {
  sImageCaption = Value;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::SetAnchor(TAnchor Value) {
  nAnchor = Value;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate"), 0);
  AddFontItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Hintergrund"));
  Inspector.AddItem(QStringLiteral("Zusatzdaten"), QStringLiteral("Beschriftung"),
                    [this] { return sImageCaption; },
                    [this](const QString &t) {
                      SetCaption(t);
                      return true;
                    });
}

void TBravikMapElement_Image::Draw() {
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  TBravikMap_ImageCache *cache = AOwner->ImageCache();
  if (!cache)
    return;
  // The cache keeps its entries for its whole life, so a found entry is looked up once; a
  // picture not found is asked for again at the next frame (its file may appear).
  if (pEntryCache != cache) {
    if (!cache->GetImageEntry(sImageSource, entry) &&
        !cache->GetImageEntry(sImageSourceDefault, entry))
      return;
    pEntryCache = cache;
  }
  ResetDisplayBorder();
  const QPoint p = GetPositionSingle();
  if (!AOwner->DisplayPositionInWindow(p))
    return;
  QPainter *canvas = AOwner->Canvas();
  if (entry.SourceType == srcTZGenerator) {
    const int w = SizeTZ();
    rectBorders = DrawGraphicScaled(*canvas, p, entry.Picture->Rendered(w), w);
  } else {
    rectBorders = DrawGraphicAnchored(*canvas, p, entry.Picture->Image(), nAnchor);
  }
  // The picture leaves pen, brush and font alone; only the caption needs them saved (a layer
  // of thousands of hydrants is drawn without them).
  if (!sImageCaption.isEmpty() && oLayer && oLayer->ShowCaptions()) {
    AOwner->SaveCanvasSettings();
    canvas->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine));
    canvas->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    DrawTextBox(*canvas,
                QPoint(rectBorders.Left + RoundToInt(rectBorders.Width() / 2.0),
                       rectBorders.Bottom + 2),
                sImageCaption, ancNorth, taCenterText, true);
    AOwner->RestoreCanvasSettings();
  }
}


// =============================================================================================
// ImageZoomed

TBravikMapElement_ImageZoomed::TBravikMapElement_ImageZoomed(TBravikMap *Owner,
                                                             const QString &newImageSource)
    : TBravikMapElement(Owner), sImageSource(newImageSource) {}

TBravikMapElement_ImageZoomed::TBravikMapElement_ImageZoomed(TBravikMap *Owner,
                                                             const TMapPosition &Origin,
                                                             const QString &newImageSource)
    : TBravikMapElement(Owner, Origin), sImageSource(newImageSource) {}


void TBravikMapElement_ImageZoomed::SetImageSource(const QString &Value) {
  sImageSource = Value;
  bImageLookedUp = false;
  pImage = nullptr;
  iTranslucentOpacity = -1;
  AOwner->ReDraw(true);
}

void TBravikMapElement_ImageZoomed::SetOpacity(quint8 Value) {
  iOpacity = Value;
  AOwner->ReDraw(true);
}

void TBravikMapElement_ImageZoomed::Draw() {
  ResetDisplayBorder(); // stays reset: the picture is no hit target
  if (!bVisible)
    return;
  if (!bImageLookedUp && AOwner->ImageCache()) {
    pImage = AOwner->ImageCache()->GetImage(sImageSource);
    bImageLookedUp = true;
  }
  if (!pImage)
    return;
  const TBravikRect r = GetDisplayRect();
  const QRect target(r.Left, r.Top, r.Width(), r.Height());
  if (iOpacity == 255) {
    AOwner->Canvas()->drawImage(target, pImage->Image());
    return;
  }
  if (iTranslucentOpacity != iOpacity) {
    // Black pixels become fully transparent, all others get the opacity.
    QImage img = pImage->Image().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = line[x];
        const bool black = qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
        line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), black ? 0 : iOpacity);
      }
    }
    imgTranslucent = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    iTranslucentOpacity = iOpacity;
  }
  AOwner->Canvas()->drawImage(target, imgTranslucent);
}


// =============================================================================================
// Linie

TBravikMapElement_Linie::TBravikMapElement_Linie(TBravikMap *Owner) : TBravikMapElement(Owner) {}

void TBravikMapElement_Linie::SetShowArrow(bool Value) {
  bShowArrow = Value;
  RedrawUnlessLocked();
}

QPair<QPoint, QPoint> TBravikMapElement_Linie::ArrowLegs(const QPoint &p1, const QPoint &p2) {
  const int x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
  if (x1 == x2) {
    if (y2 < y1) // pointing upwards
      return {QPoint(x2 + 15, y2 + 15), QPoint(x2 - 15, y2 + 15)};
    return {QPoint(x2 + 15, y2 - 15), QPoint(x2 - 15, y2 - 15)};
  }
  // The angle constants in single precision, as the arrow has always been drawn.
  const double quarter = double(float(M_PI / 4)), threeQuarter = double(float(3 * M_PI / 4));
  const double h = (x2 < x1 ? threeQuarter : quarter) - std::atan(double(y1 - y2) / double(x1 - x2));
  const int a = int(std::trunc(19 * std::cos(h))), b = int(std::trunc(19 * std::sin(h)));
  const QPoint first(x2 - a, y2 + b);
  const QPoint second = x2 < x1 ? QPoint(x2 + b, y2 + a) : QPoint(x2 - b, y2 - a);
  return {first, second};
}

void TBravikMapElement_Linie::Draw() {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.size() < 2)
    return;
  const QPoint p1 = AOwner->GetDisplayPosition(arrKoordinaten.at(0));
  const QPoint p2 = AOwner->GetDisplayPosition(arrKoordinaten.at(1));
  QPainter *c = AOwner->Canvas();
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(false);
  c->drawLine(p1, p2);
  rectBorders = TBravikRect(p1.x(), p1.y(), p2.x(), p2.y());
  if (bShowArrow) {
    const auto legs = ArrowLegs(p1, p2);
    c->drawLine(p2, legs.first);
    c->drawLine(p2, legs.second);
  }
  AOwner->RestoreCanvasSettings();
}

bool TBravikMapElement_Linie::CheckRegion(const QPoint &p) {
  TBravikRect r = rectBorders.Normalized();
  if (r.Width() < 10) {
    r.Left -= 3;
    r.Right += 8;
    return r.Contains(p);
  }
  if (r.Height() < 5) {
    r.Top -= 3;
    r.Bottom += 8;
    return r.Contains(p);
  }
  if (!r.Contains(p))
    return false;
  const int x1 = rectBorders.Left, y1 = rectBorders.Top, x2 = rectBorders.Right,
            y2 = rectBorders.Bottom;
  const int yLine = RoundToInt(y1 + double(p.x() - x1) * (y2 - y1) / double(x2 - x1));
  return std::abs(p.y() - yLine) <= std::max(oPen.width(), 2);
}

void TBravikMapElement_Linie::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate 1"), 0);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate 2"), 1);
  AddPenItem(Inspector, this);
}


// =============================================================================================
// Ellipse

TBravikMapElement_Ellipse::TBravikMapElement_Ellipse(TBravikMap *Owner) : TBravikMapElement(Owner) {}

void TBravikMapElement_Ellipse::Draw() {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.size() < 2)
    return;
  const QPoint p1 = AOwner->GetDisplayPosition(arrKoordinaten.at(0));
  const QPoint p2 = AOwner->GetDisplayPosition(arrKoordinaten.at(1));
  rectBorders = TBravikRect(p1.x(), p1.y(), p2.x(), p2.y());
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(false);
  DrawEllipseOnCanvas(*AOwner->Canvas(), BoxRect(rectBorders));
  AOwner->RestoreCanvasSettings();
}

bool TBravikMapElement_Ellipse::CheckRegion(const QPoint &p) { return PointInEllipse(rectBorders, p); }

void TBravikMapElement_Ellipse::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate 1"), 0);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate 2"), 1);
  AddPenItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Füllung"));
}


// =============================================================================================
// Kreis

TBravikMapElement_Kreis::TBravikMapElement_Kreis(TBravikMap *Owner) : TBravikMapElement(Owner) {}
TBravikMapElement_Kreis::TBravikMapElement_Kreis(TBravikMap *Owner, double Radius)
    : TBravikMapElement(Owner), dRadius(Radius) {}

void TBravikMapElement_Kreis::SetRadius(double Value) {
  dRadius = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement_Kreis::Draw() {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  if (arrKoordinaten.size() == 2) // during interactive entry: through the second point
    dRadius = GetDistance(arrKoordinaten[0].lat, arrKoordinaten[0].lon, arrKoordinaten[1].lat,
                          arrKoordinaten[1].lon);
  if (dRadius < 0)
    return;
  const int r = AOwner->MetersToPixel(dRadius);
  const QPoint c = GetPositionSingle();
  rectBorders = TBravikRect(c.x() - r, c.y() - r, c.x() + r, c.y() + r);
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(false);
  DrawEllipseOnCanvas(*AOwner->Canvas(), BoxRect(rectBorders));
  AOwner->RestoreCanvasSettings();
}

bool TBravikMapElement_Kreis::CheckRegion(const QPoint &p) { return PointInEllipse(rectBorders, p); }

double TBravikMapElement_Kreis::GetArea() const { return dRadius * dRadius * 3.14; }

void TBravikMapElement_Kreis::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Mittelpunkt"), 0);
  Inspector.AddItem(QStringLiteral("Grunddaten"), QStringLiteral("Radius / m"),
                    [this] { return QString::number(dRadius); },
                    [this](const QString &t) {
                      bool ok = false;
                      const double v = t.trimmed().toDouble(&ok);
                      if (!ok || !std::isfinite(v))
                        return false;
                      SetRadius(v);
                      return true;
                    });
  AddPenItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Füllung"));
}


// =============================================================================================
// Rechteck

TBravikMapElement_Rechteck::TBravikMapElement_Rechteck(TBravikMap *Owner) : TBravikMapElement(Owner) {}

void TBravikMapElement_Rechteck::Draw() {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.size() < 2)
    return;
  const QPoint p1 = AOwner->GetDisplayPosition(arrKoordinaten.at(0));
  const QPoint p2 = AOwner->GetDisplayPosition(arrKoordinaten.at(1));
  rectBorders = TBravikRect(p1.x(), p1.y(), p2.x(), p2.y());
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(false);
  AOwner->Canvas()->drawRect(BoxRect(rectBorders));
  AOwner->RestoreCanvasSettings();
}

double TBravikMapElement_Rechteck::GetArea() const {
  if (arrKoordinaten.size() < 2)
    return 0.0;
  const TMapPosition &a = arrKoordinaten[0], &b = arrKoordinaten[1];
  return EarthRadius * EarthRadius *
         std::abs((a.lon - b.lon) * Deg * (std::sin(a.lat * Deg) - std::sin(b.lat * Deg)));
}

void TBravikMapElement_Rechteck::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate 1"), 0);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate 2"), 1);
  AddPenItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Füllung"));
}


// =============================================================================================
// Polygon and Polyline (they keep no border; the hit test uses the points)

TBravikMapElement_Polygon::TBravikMapElement_Polygon(TBravikMap *Owner) : TBravikMapElement(Owner) {}

void TBravikMapElement_Polygon::Draw() {
  if (!bVisible || arrKoordinaten.size() < 2)
    return;
  const QList<QPoint> pts = Position();
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(false);
  AOwner->Canvas()->drawPolygon(pts.constData(), int(pts.size()));
  AOwner->RestoreCanvasSettings();
}

bool TBravikMapElement_Polygon::CheckRegion(const QPoint &p) { return PointInPolygon(Position(), p); }

double TBravikMapElement_Polygon::GetArea() const {
  const qsizetype n = arrKoordinaten.size();
  if (n == 0)
    return 0.0;
  double sum = 0.0;
  const TMapPosition *prev = &arrKoordinaten[n - 1];
  for (const TMapPosition &cur : arrKoordinaten) {
    const double tp = std::tan((M_PI / 2 - prev->lat * Deg) / 2);
    const double ti = std::tan((M_PI / 2 - cur.lat * Deg) / 2);
    const double dl = (cur.lon - prev->lon) * Deg;
    sum += 2 * std::atan2(ti * tp * std::sin(dl), ti * tp * std::cos(dl) + 1);
    prev = &cur;
  }
  return std::abs(sum) * EarthRadius * EarthRadius;
}

void TBravikMapElement_Polygon::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  Inspector.AddCategory(QStringLiteral("Grunddaten"));
  AddPenItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Füllung"));
}


TBravikMapElement_Polyline::TBravikMapElement_Polyline(TBravikMap *Owner) : TBravikMapElement(Owner) {}

void TBravikMapElement_Polyline::Draw() {
  if (!bVisible || arrKoordinaten.size() < 2)
    return;
  const QList<QPoint> pts = Position();
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(false);
  AOwner->Canvas()->drawPolyline(pts.constData(), int(pts.size()));
  AOwner->RestoreCanvasSettings();
}

bool TBravikMapElement_Polyline::CheckRegion(const QPoint &p) { return PointInPolygon(Position(), p); }

void TBravikMapElement_Polyline::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  Inspector.AddCategory(QStringLiteral("Grunddaten"));
  AddPenItem(Inspector, this);
}


// =============================================================================================
// Text

TBravikMapElement_Text::TBravikMapElement_Text(TBravikMap *Owner, const QString &Text)
    : TBravikMapElement(Owner), sText(Text) {}

void TBravikMapElement_Text::SetText(const QString &Value) {
  sText = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement_Text::Draw() {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  AOwner->SaveCanvasSettings();
  ApplyStyleToCanvas(true);
  rectBorders =
      DrawTextBox(*AOwner->Canvas(), GetPositionSingle(), sText, ancCenter, taCenterText, false);
  AOwner->RestoreCanvasSettings();
}

void TBravikMapElement_Text::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate"), 0);
  Inspector.AddItem(QStringLiteral("Grunddaten"), QStringLiteral("Text"), [this] { return sText; },
                    [this](const QString &t) {
                      SetText(t);
                      return true;
                    });
  AddFontItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Hintergrund"));
}


// =============================================================================================
// AusbreitungSimple

TBravikMapElement_AusbreitungSimple::TBravikMapElement_AusbreitungSimple(TBravikMap *Owner)
    : TBravikMapElement(Owner) {}

void TBravikMapElement_AusbreitungSimple::Draw() {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  QPainter *c = AOwner->Canvas();
  const QPoint ctr = GetPositionSingle();
  AOwner->SaveCanvasSettings();
  const QPainter::CompositionMode oldMode = c->compositionMode();
  // Pen mode "mask": every drawn pixel is the AND of its colour and the pixel below.
  c->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  const double theta = Windrichtung + 90.0; // screen angle, clockwise from east: downwind
  auto circle = [&](int r) {
    c->drawEllipse(TBravikRect(ctr.x() - r, ctr.y() - r, ctr.x() + r, ctr.y() + r).OutlineRect());
  };
  // Wedge from the radial line at theta + width/2 back to theta - width/2 (screen angles).
  auto wedge = [&](int r, double width) {
    if (r <= 0)
      return;
    const QRect box = TBravikRect(ctr.x() - r, ctr.y() - r, ctr.x() + r, ctr.y() + r).OutlineRect();
    c->drawPie(box, RoundToInt(-(theta + width / 2) * 16), RoundToInt(width * 16));
  };
  auto style = [&](const QColor &col) {
    c->setPen(QPen(QBrush(col), 1, Qt::SolidLine));
    c->setBrush(QBrush(col, Qt::SolidPattern));
  };
  const QColor yellow(255, 255, 0), red(255, 0, 0);
  // Cordon area. Filled solid like the wedges: taking the styles the canvas happens to have
  // would leave it unfilled after the scale bar (which ends with a clear brush).
  style(yellow);
  const int rCordon = AbsperrbereichRadius > 0 ? AOwner->MetersToPixel(AbsperrbereichRadius) : 0;
  if (rCordon > 0) {
    circle(rCordon);
    rectBorders = TBravikRect(ctr.x() - rCordon, ctr.y() - rCordon, ctr.x() + rCordon, ctr.y() + rCordon);
  } else {
    rectBorders = TBravikRect(0, 0, 0, 0);
  }
  if (AbsperrbereichWindRadius > 0) {
    style(yellow);
    wedge(AOwner->MetersToPixel(AbsperrbereichWindRadius), AbsperrbereichWindWinkel);
  }
  // Danger area, always drawn.
  style(red);
  circle(AOwner->MetersToPixel(GefahrenbereichRadius));
  if (GefahrenbereichWindRadius > 0)
    wedge(AOwner->MetersToPixel(GefahrenbereichWindRadius), GefahrenbereichWindWinkel);
  c->setCompositionMode(oldMode);
  AOwner->RestoreCanvasSettings();
}

bool TBravikMapElement_AusbreitungSimple::CheckRegion(const QPoint &p) {
  return PointInEllipse(rectBorders, p);
}


// =============================================================================================
// Einsatzmittel

namespace {
QColor FromTColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Small circles (track points, the end of connection lines), drawn once into a little picture
// and stamped: a station of units with long tracks draws thousands of them per frame. Same
// pixels as drawing each circle (no antialiasing, whole-pixel offsets).
const QImage &CircleStamp(const QPen &pen, const QBrush &brush, int r, QPoint &centre) {
  struct Stamp {
    QRgb line = 0, fill = 0;
    int r = -1, w = -1;
    QPoint c;
    QImage img;
  };
  static std::array<Stamp, 4> stamps; // the few styles in use, the oldest replaced
  static size_t next = 0;
  for (const Stamp &st : stamps)
    if (st.line == pen.color().rgba() && st.fill == brush.color().rgba() && st.r == r &&
        st.w == pen.width()) {
      centre = st.c;
      return st.img;
    }
  Stamp &stamp = stamps[next];
  next = (next + 1) % stamps.size();
  const int m = r + pen.width() + 2;
  stamp = Stamp{pen.color().rgba(), brush.color().rgba(), r, pen.width(), QPoint(m, m),
                QImage(2 * m + 1, 2 * m + 1, QImage::Format_ARGB32_Premultiplied)};
  stamp.img.fill(Qt::transparent);
  QPainter p(&stamp.img);
  p.setPen(pen);
  p.setBrush(brush);
  p.drawEllipse(TBravikRect(m - r, m - r, m + r, m + r).OutlineRect());
  centre = stamp.c;
  return stamp.img;
}

// A circle of radius r around p with solid pen and brush; stamped for usual sizes.
void DrawSmallCircle(QPainter &c, const QPoint &p, int r) {
  const QPen pen = c.pen();
  const QBrush brush = c.brush();
  if (r < 0 || r > 64 || pen.width() > 64 || pen.style() != Qt::SolidLine ||
      brush.style() != Qt::SolidPattern || c.renderHints().testFlag(QPainter::Antialiasing)) {
    c.drawEllipse(TBravikRect(p.x() - r, p.y() - r, p.x() + r, p.y() + r).OutlineRect());
    return;
  }
  QPoint centre;
  const QImage &img = CircleStamp(pen, brush, r, centre);
  c.drawImage(p - centre, img);
}
} // namespace

TBravikMapElement_Einsatzmittel::TBravikMapElement_Einsatzmittel(TBravikMap *Owner,
                                                                 const TMapPosition &Origin,
                                                                 const QString &Rufname)
    : TBravikMapElement(Owner, Origin), sRufname(Rufname) {
  sHint = QStringLiteral("EM ") + Rufname;
}

#define EM_SETTER(Name, Type, field)                                                           \
  void TBravikMapElement_Einsatzmittel::Set##Name(Type Value) {                                \
    field = Value;                                                                             \
    RedrawUnlessLocked();                                                                      \
  }
EM_SETTER(Einsatznummer, int, iEinsatznummer)
EM_SETTER(ColorStatusFG, const QColor &, clStatusFG)
EM_SETTER(ColorStatusBG, const QColor &, clStatusBG)
EM_SETTER(ColorLabelFG, const QColor &, clLabelFG)
EM_SETTER(ColorLabelBG, const QColor &, clLabelBG)
EM_SETTER(Heading, double, dHeading)
EM_SETTER(Speed, double, dSpeed)
EM_SETTER(GPSPrecision, double, dGPSPrecision)
EM_SETTER(Width, int, iWidth)
EM_SETTER(Height, int, iHeight)
EM_SETTER(Height_TakZeichen, int, iHeightTakZeichen)
EM_SETTER(ShowHistorie, bool, bShowHistorie)
#undef EM_SETTER

void TBravikMapElement_Einsatzmittel::SetRufname(const QString &Value) {
  sRufname = Value.trimmed();
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::SetStatus(const QString &Value) {
  sStatus = Value.trimmed();
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::SetTaktZeichen(const QString &Value) {
  sTaktZeichen = Value.trimmed();
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::SetStatusColor(const QColor &StatusFG,
                                                     const QColor &StatusBG) {
  clStatusFG = StatusFG;
  clStatusBG = StatusBG;
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::DataInspector_GetProperties(TBravikDataInspector &) {
  throw EOPXError(
      QStringLiteral("Einsatzmittel können nicht mit dem JvInspector bearbeitet werden!"));
}

QString TBravikMapElement_Einsatzmittel::toXML() {
  throw EOPXError(
      QStringLiteral("Einsatzmittel können nicht als XML-Datensatz gespeichert werden!"));
}

bool TBravikMapElement_Einsatzmittel::IsInFoV() const {
  if (arrKoordinaten.isEmpty())
    return false;
  if (AOwner->DisplayPositionInWindow(GetPositionSingle()))
    return true;
  if (bShowHistorie)
    for (const TMapPosition &h : arrHistorie)
      if (AOwner->DisplayPositionInWindow(AOwner->GetDisplayPosition(h)))
        return true;
  return false;
}

TBravikGraphic *TBravikMapElement_Einsatzmittel::SignGraphic() const {
  if (sTaktZeichen.isEmpty() || !AOwner->ShowTakZeichen() || !AOwner->ImageCache())
    return nullptr;
  TImageCacheEntry entry;
  if (!AOwner->ImageCache()->GetImageEntry(sTaktZeichen, entry))
    return nullptr;
  return entry.Picture;
}

// A drawing is rendered at the size it is fitted to, so that it is not scaled at every frame.
static const QImage &SignImageFor(TBravikGraphic *g, int boxW, int boxH) {
  const QSize n = g->Size();
  if (!g->IsSvg() || n.isEmpty() || boxW <= 0 || boxH <= 0)
    return g->Image();
  const double k = std::min(double(boxW) / n.width(), double(boxH) / n.height());
  int w = std::max(1, int(n.width() * k));
  const QImage *img = &g->Rendered(w);
  if (img->height() > boxH && w > 1)
    img = &g->Rendered(w - 1);
  return *img;
}

QRect TBravikMapElement_Einsatzmittel::GetLabelSize() {
  const int tw = CallSignWidth();
  iWidth = tw <= 80 ? 96 : tw + 16;
  int h = iHeight;
  if (SignGraphic()) {
    iHeightTakZeichen = std::min(SizeTZ(), 80);
    h += iHeightTakZeichen;
  }
  return QRect(0, 0, iWidth, h);
}

void TBravikMapElement_Einsatzmittel::SetAlternateDisplayPosition(const QPoint &NewPosition,
                                                                  TAnchor Anchor,
                                                                  TAnchor StartLine) {
  const TBravikRect r = rectBorders.Normalized();
  const int w = r.Width(), h = r.Height();
  QPoint off;
  switch (Anchor) {
  case ancCenter: off = QPoint(w / 2, -(h / 2)); break;
  case ancNorth: off = QPoint(w / 2, -h); break;
  case ancEast: off = QPoint(w, -(h / 2)); break;
  case ancSouth: off = QPoint(w / 2, 0); break;
  case ancWest: off = QPoint(0, -(h / 2)); break;
  case ancNorthEast: off = QPoint(w, -h); break;
  case ancSouthEast: off = QPoint(w, 0); break;
  case ancSouthWest: off = QPoint(0, 0); break;
  case ancNorthWest: off = QPoint(0, -h); break;
  }
  ptAlternateDisplayPosition = NewPosition - off;
  ancVerbindungslinie = StartLine;
}

int TBravikMapElement_Einsatzmittel::CallSignWidth() {
  QPainter *c = AOwner->Canvas();
  if (!c)
    return 0;
  // Measured once per call sign and canvas font: shaping the text is a good part of a label.
  if (iMeasuredWidth < 0 || sMeasuredText != sRufname || fntMeasured != c->font()) {
    sMeasuredText = sRufname;
    fntMeasured = c->font();
    iMeasuredWidth = c->fontMetrics().horizontalAdvance(sRufname);
  }
  return iMeasuredWidth;
}

namespace {
// A painter whose output can be drawn into a picture first and stamped: no clip, transform or
// opacity, plain drawing over what is there, no antialiasing (every pixel is either left alone
// or fully covered), on an image.
bool StampableCanvas(const QPainter &c) {
  return c.device() && c.device()->devType() == QInternal::Image &&
         static_cast<const QImage *>(c.device())->devicePixelRatio() == 1.0 && !c.hasClipping() &&
         c.compositionMode() == QPainter::CompositionMode_SourceOver && c.opacity() == 1.0 &&
         c.transform().isIdentity() && !c.renderHints().testFlag(QPainter::Antialiasing) &&
         c.backgroundMode() == Qt::TransparentMode;
}

// A picture to paint into for a stamp on canvas c: same resolution, so fonts come out alike.
QImage StampImage(const QPainter &c, const QSize &size, QImage::Format format) {
  const auto *canvas = static_cast<const QImage *>(c.device());
  QImage img(size, format);
  img.setDotsPerMeterX(canvas->dotsPerMeterX());
  img.setDotsPerMeterY(canvas->dotsPerMeterY());
  return img;
}
constexpr qint64 MaxTrackStampPixels = 256 * 256; // larger tracks are drawn directly
} // namespace

// The label box with call sign, the status box with status and, when asked, the marker
// triangle, with (Bx, By) the lower left corner. Every pixel of the two boxes is painted.
void TBravikMapElement_Einsatzmittel::PaintLabel(QPainter &c, int Bx, int By, bool triangle) {
  const QPen thin(QBrush(Qt::black), 1, Qt::SolidLine);
  c.setPen(thin);
  c.setBrush(QBrush(clLabelBG, Qt::SolidPattern));
  c.drawRect(TBravikRect(Bx, By - iHeight, Bx + iWidth - 15, By).OutlineRect());

  if (triangle) {
    const QPoint P(Bx, By);
    const QPoint tri[3] = {P + QPoint(0, -1), P + QPoint(7, -1), P + QPoint(0, -8)};
    c.setPen(thin);
    c.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    c.drawPolygon(tri, 3);
  }

  // The call sign and the status use their own foreground colours (black by default).
  QFont f = oFont;
  c.setFont(f);
  c.setPen(QPen(QBrush(clLabelFG), 1, Qt::SolidLine));
  c.setBrush(Qt::NoBrush);
  DrawTextBox(c, QPoint(Bx + 3, By - iHeight / 2), sRufname, ancWest, taLeftText, false);

  c.setPen(thin);
  c.setBrush(QBrush(clStatusBG, Qt::SolidPattern));
  c.drawRect(TBravikRect(Bx + iWidth - 16, By - iHeight, Bx + iWidth, By).OutlineRect());
  f.setBold(true);
  c.setFont(f);
  c.setPen(QPen(QBrush(clStatusFG), 1, Qt::SolidLine));
  c.setBrush(Qt::NoBrush);
  DrawTextBox(c, QPoint(Bx + iWidth - 8, By - iHeight / 2), sStatus, ancCenter, taCenterText,
              false);
}

// Shaping and drawing two texts is a good part of a unit's frame, and the label only changes
// with its content: it is painted once into a picture of the canvas's format and copied. That
// gives the same pixels as painting it in place when the boxes are opaque and the texts stay
// inside them (checked on a transparent test picture); otherwise it is painted in place.
void TBravikMapElement_Einsatzmittel::DrawLabel(QPainter &c, int Bx, int By, bool triangle) {
  const QFont boldFont = [this] {
    QFont f = oFont;
    f.setBold(true);
    return f;
  }();
  TLabelKey key{sRufname, sStatus, clLabelFG, clLabelBG, clStatusFG, clStatusBG,
                oFont,    iWidth,  iHeight,   triangle,  c.renderHints(), QImage::Format_Invalid};
  const bool stampable = StampableCanvas(c) && iWidth > 16 && iHeight > 0 &&
                         clLabelBG.alpha() == 255 && clStatusBG.alpha() == 255;
  if (stampable)
    key.format = static_cast<const QImage *>(c.device())->format();
  if (!stampable || !(key == lblKey)) {
    lblKey = key;
    imgLabel = QImage();
    if (stampable && QFontMetrics(boldFont).horizontalAdvance(sStatus) <= 16) {
      constexpr int M = 24; // wide enough that any text leaving the boxes shows in the margin
      QImage test = StampImage(c, QSize(iWidth + 2 * M, iHeight + 2 * M),
                               QImage::Format_ARGB32_Premultiplied);
      test.fill(Qt::transparent);
      {
        QPainter p(&test);
        p.setRenderHints(c.renderHints());
        PaintLabel(p, M, M + iHeight, triangle);
      }
      const QRect inside(M, M, iWidth, iHeight);
      bool spills = false;
      for (int y = 0; y < test.height() && !spills; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(test.constScanLine(y));
        for (int x = 0; x < test.width(); ++x)
          if (qAlpha(row[x]) != 0 && !inside.contains(x, y)) {
            spills = true;
            break;
          }
      }
      if (!spills) {
        imgLabel = StampImage(c, QSize(iWidth, iHeight), key.format);
        QPainter p(&imgLabel);
        p.setRenderHints(c.renderHints());
        PaintLabel(p, 0, iHeight, triangle);
      }
    }
  }
  if (imgLabel.isNull()) {
    PaintLabel(c, Bx, By, triangle);
    return;
  }
  c.drawImage(Bx, By - iHeight, imgLabel);
}

void TBravikMapElement_Einsatzmittel::PaintHistorie(QPainter &c, const QPoint &P,
                                                    const QList<QPoint> &pts) {
  const TBravikMapAdvancedSettings &s = AOwner->AdvanceSettings();
  if (s.GPSHistorie_ShowLine) {
    c.setPen(QPen(QBrush(FromTColor(s.GPSHistorie_LineColor)), s.GPSHistorie_LineWidth,
                  Qt::SolidLine));
    c.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    c.drawLine(P, pts.first());
    c.drawPolyline(pts.constData(), int(pts.size()));
  }
  if (s.GPSHistorie_ShowPoints) {
    const QPen pen(QBrush(FromTColor(s.GPSHistorie_PointColorFill)), s.GPSHistorie_PointWidthLine,
                   Qt::SolidLine);
    const QBrush brush(FromTColor(s.GPSHistorie_PointColor), Qt::SolidPattern);
    c.setPen(pen);
    c.setBrush(brush);
    for (const QPoint &p : pts)
      DrawSmallCircle(c, p, s.GPSHistorie_PointWidth);
  }
}

// The track (wide lines and many small circles) is painted once into a transparent picture
// and stamped while its shape relative to the unit stays the same, which panning keeps. Without
// antialiasing every pixel is either fully covered in an opaque colour or left alone, so the
// stamp gives the pixels of painting in place; tracks that are large or leave the window are
// painted in place.
void TBravikMapElement_Einsatzmittel::DrawHistorie(QPainter &c, const QPoint &P) {
  const TBravikMapAdvancedSettings &s = AOwner->AdvanceSettings();
  const int zoom = AOwner->ZoomLevel();
  if (iHistorieZoom != zoom || arrHistorieGlobal.size() != arrHistorie.size()) {
    arrHistorieGlobal.clear();
    arrHistorieGlobal.reserve(arrHistorie.size());
    for (const TMapPosition &h : arrHistorie)
      arrHistorieGlobal.append(MapPositionToPixel(h, zoom));
    iHistorieZoom = zoom;
  }
  QList<QPoint> pts;
  pts.reserve(arrHistorieGlobal.size());
  for (const QPoint &g : arrHistorieGlobal)
    pts.append(AOwner->GetDisplayPosition(g));

  QRect bounds(P, QSize(1, 1));
  for (const QPoint &p : pts)
    bounds |= QRect(p, QSize(1, 1));
  const int m = std::max({s.GPSHistorie_LineWidth, 0}) +
                std::max(s.GPSHistorie_PointWidth, 0) + std::max(s.GPSHistorie_PointWidthLine, 0) + 4;
  bounds.adjust(-m, -m, m, m);
  const QRect window(QPoint(0, 0), c.device() ? QSize(c.device()->width(), c.device()->height())
                                               : QSize());
  if (!StampableCanvas(c) || !window.contains(bounds) ||
      qint64(bounds.width()) * bounds.height() > MaxTrackStampPixels) {
    PaintHistorie(c, P, pts);
    return;
  }
  TTrackKey key{{}, s.GPSHistorie_ShowLine, s.GPSHistorie_ShowPoints, s.GPSHistorie_LineColor,
                s.GPSHistorie_LineWidth, s.GPSHistorie_PointColor, s.GPSHistorie_PointColorFill,
                s.GPSHistorie_PointWidth, s.GPSHistorie_PointWidthLine, bounds.topLeft() - P};
  key.shape.reserve(pts.size());
  for (const QPoint &p : pts)
    key.shape.append(p - P);
  if (!(key == trkKey) || imgTrack.isNull()) {
    trkKey = key;
    imgTrack = StampImage(c, bounds.size(), QImage::Format_ARGB32_Premultiplied);
    imgTrack.fill(Qt::transparent);
    QPainter p(&imgTrack);
    p.setRenderHints(c.renderHints());
    const QPoint o = bounds.topLeft();
    QList<QPoint> local;
    local.reserve(pts.size());
    for (const QPoint &q : pts)
      local.append(q - o);
    PaintHistorie(p, P - o, local);
  }
  c.drawImage(bounds.topLeft(), imgTrack);
}

void TBravikMapElement_Einsatzmittel::Draw() {
  ResetDisplayBorder();
  if (!bVisible || sRufname.isEmpty() || !IsInFoV())
    return;
  QPainter *c = AOwner->Canvas();
  if (!c)
    return;
  const QPoint P = GetPositionSingle();
  const QPoint &alt = ptAlternateDisplayPosition;
  const bool atAlternate = alt.x() > 0 && alt.y() > 0 && oLayer &&
                           oLayer->ConnectionLineType() != altDeaktiviert;
  const QPoint B = atAlternate ? alt : P;
  const int Bx = B.x(), By = B.y();

  AOwner->SaveCanvasSettings();
  const int w = std::max(CallSignWidth(), 80);
  iWidth = w + 16;
  const QPen thin(QBrush(Qt::black), 1, Qt::SolidLine);

  if (!atAlternate) {
    if (AOwner->GPSPrecision_Show() && dGPSPrecision >= AOwner->GPSPrecision_LowerLimit() &&
        dGPSPrecision > 0) {
      const int r = RoundToInt(dGPSPrecision / AOwner->GetResolution());
      c->setPen(QPen(QBrush(Qt::black), 1, Qt::DashLine));
      c->setBrush(Qt::NoBrush);
      c->drawEllipse(TBravikRect(P.x() - r, P.y() - r, P.x() + r, P.y() + r).OutlineRect());
    }
    if (AOwner->GPSHeading_Show() && dHeading >= 0 && dSpeed >= AOwner->GPSSpeed_LowerLimit()) {
      QPoint arrow[4] = {QPoint(0, 20), QPoint(-5, -10), QPoint(0, -5), QPoint(5, -10)};
      for (QPoint &a : arrow)
        a = RotatePoint(a, dHeading + 180) + P;
      c->setPen(thin);
      c->setBrush(QBrush(QColor(0x80, 0x80, 0x80), Qt::SolidPattern));
      c->drawPolygon(arrow, 4);
    }
  }

  if (TBravikGraphic *sign = SignGraphic()) {
    const int s = std::min(SizeTZ(), 80);
    iHeightTakZeichen = s;
    rectBorders = TBravikRect(Bx, By, Bx + iWidth, By - iHeight - s);
    const TBravikRect box(Bx + 1, By - iHeight - s + 2, Bx + iWidth - 1, By - iHeight - 1);
    DrawGraphicFitted(*c, box, SignImageFor(sign, box.Width(), box.Height()));
  } else {
    rectBorders = TBravikRect(Bx, By, Bx + iWidth, By - iHeight);
  }
  rectBorders = rectBorders.Normalized();

  DrawLabel(*c, Bx, By, !atAlternate);

  if (bShowHistorie && !arrHistorie.isEmpty())
    DrawHistorie(*c, P);
  AOwner->RestoreCanvasSettings();

  if (atAlternate) {
    c->setPen(QPen(QBrush(Qt::black), 3, Qt::SolidLine));
    c->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    const QPoint S = GetAnchorPoint(rectBorders, ancVerbindungslinie, 2);
    if (oLayer->ConnectionLineType() == altLinieWinkel) {
      const QPoint knee = GetAngledLineKnee(S, P);
      c->drawLine(S, knee);
      c->drawLine(knee, P);
    } else {
      c->drawLine(S, P);
    }
    DrawSmallCircle(*c, P, 3);
  }
}

// =============================================================================================
// Element XML and GPX

namespace {

const QString sLat = QStringLiteral("lat"), sLon = QStringLiteral("lon");

struct StyleName {
  const char *name;
  int value;
};
constexpr StyleName PenStyles[] = {
    {"solid", Qt::SolidLine},          {"dash", Qt::DashLine},  {"dot", Qt::DotLine},
    {"dashdot", Qt::DashDotLine},      {"dashdotdot", Qt::DashDotDotLine},
    {"clear", Qt::NoPen},              {"insideframe", Qt::SolidLine}};
constexpr StyleName BrushStyles[] = {
    {"solid", Qt::SolidPattern},   {"clear", Qt::NoBrush},         {"horizontal", Qt::HorPattern},
    {"vertical", Qt::VerPattern},  {"fdiagonal", Qt::FDiagPattern}, {"bdiagonal", Qt::BDiagPattern},
    {"cross", Qt::CrossPattern},   {"diagcross", Qt::DiagCrossPattern}};

template <size_t N> QString StyleToName(const StyleName (&table)[N], int v) {
  for (const StyleName &s : table)
    if (s.value == v)
      return QString::fromLatin1(s.name);
  return QString::fromLatin1(table[0].name);
}

// An unknown name gives solid, the first entry.
template <size_t N> int NameToStyle(const StyleName (&table)[N], const QString &name) {
  for (const StyleName &s : table)
    if (name.trimmed().compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
      return s.value;
  return table[0].value;
}

bool SameColor(const QColor &a, Qt::GlobalColor b) { return a.rgba() == QColor(b).rgba(); }

QString Attr(const QString &name, const QString &value) {
  return name + QStringLiteral("=\"") + EscapeXMLValue(value) + QStringLiteral("\"");
}

// "<tag attrs extra>" with single blanks between the parts that are not empty.
QString StartTag(const QString &tag, const QStringList &parts) {
  QString s = QLatin1Char('<') + tag;
  for (const QString &p : parts)
    if (!p.isEmpty())
      s += QLatin1Char(' ') + p;
  return s + QStringLiteral(">\n");
}

QString PointLine(const TMapPosition &p) {
  return QStringLiteral("<point ") + p.toXMLValueString(sLat, sLon) + QStringLiteral("/>\n");
}

QString PointLines(const QList<TMapPosition> &pts) {
  QString s;
  for (const TMapPosition &p : pts)
    s += PointLine(p);
  return s;
}

QList<TMapPosition> ReadPoints(const QDomElement &node) {
  QList<TMapPosition> pts;
  for (const QDomElement &e : ChildElements(node, QStringLiteral("point"))) {
    TMapPosition p;
    p.parseXMLValueString(e, sLat, sLon);
    pts.append(p);
  }
  return pts;
}

TMapPosition FirstPosition(const QList<TMapPosition> &pts) {
  TMapPosition p;
  p.InitEmpty();
  return pts.isEmpty() ? p : pts.first();
}

// The type and text of a picture for element XML: RESOURCE/TZ with the source name, or the
// picture itself as a PNG payload. Empty type: the source is not in the cache.
void PictureForXML(TBravikMap *map, const QString &source, bool allowSign, QString &typ,
                   QString &data) {
  typ.clear();
  data.clear();
  TImageCacheEntry entry;
  if (!map->ImageCache() || !map->ImageCache()->GetImageEntry(source, entry) || !entry.Picture)
    return;
  switch (entry.SourceType) {
  case srcResource:
  case srcResourceCustom:
    typ = QStringLiteral("RESOURCE");
    data = source;
    return;
  case srcTZGenerator:
    if (!allowSign)
      break;
    typ = QStringLiteral("TZ");
    data = source;
    return;
  case srcFilesystem:
  case srcDatabase: {
    // The original file bytes are not kept; PNG stores the decoded picture without loss.
    if (entry.Picture->IsSvg())
      throw EOPXError(QStringLiteral("TBravikMapElement_Image.toXML() -> Unbekannter Bildtyp"));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!entry.Picture->Image().save(&buf, "PNG"))
      throw EOPXError(QStringLiteral("TBravikMapElement_Image.toXML() -> Unbekannter Bildtyp"));
    typ = QStringLiteral("PNG");
    data = EncodeImagePayload(bytes);
    return;
  }
  }
  throw EOPXError(QStringLiteral("TBravikMapElement_Image.toXML() -> Unbekannter Image.SourceType"));
}

bool IsPayloadType(const QString &typ) {
  return typ == QLatin1String("PNG") || typ == QLatin1String("JPG") ||
         typ == QLatin1String("ICO") || typ == QLatin1String("BMP");
}

// A picture from a file named in element XML, registered with the map's image cache.
QString RegisterFilePicture(TBravikMap *map, const QString &path) {
  const QString full = IsAbsoluteImagePath(path)
                           ? path
                           : QDir(map->AppDir()).filePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
  if (!QFileInfo(full).isFile())
    throw EOPXNotFound(QStringLiteral("Datei \"%1\" nicht gefunden").arg(path));
  const QImage img = LoadImageFromFile(path, map->AppDir());
  if (img.isNull() || !map->ImageCache())
    return QString();
  return map->ImageCache()->AddNewImage(std::make_unique<TBravikGraphic>(img), srcFilesystem);
}

// A payload picture, registered as a database picture; empty when it does not decode.
QString RegisterPayloadPicture(TBravikMap *map, const QString &payload, const QString &typ,
                               bool rawFallback) {
  QByteArray bytes;
  if (!DecodeImagePayload(payload, rawFallback, bytes) || !map->ImageCache())
    return QString();
  QImage img = QImage::fromData(bytes, typ == QLatin1String("JPG") ? "JPEG" : nullptr);
  if (img.isNull())
    img = QImage::fromData(bytes); // the stored type may not match the bytes
  if (img.isNull())
    return QString();
  return map->ImageCache()->AddNewImage(std::make_unique<TBravikGraphic>(img), srcDatabase);
}

[[noreturn]] void XmlError(const char *message) {
  throw TBravikMapXMLDataException(QString::fromUtf8(message));
}

} // namespace

QString TBravikMapElement::GetStyleXMLAttributes(bool WritePen, bool WriteBrush,
                                                 bool WriteFont) const {
  QStringList a;
  if (WritePen) {
    if (!SameColor(oPen.color(), Qt::black))
      a << Attr(QStringLiteral("draw"), ElementColorToXML(oPen.color()));
    if (oPen.width() != 2)
      a << Attr(QStringLiteral("penwidth"), QString::number(oPen.width()));
    if (oPen.style() != Qt::SolidLine)
      a << Attr(QStringLiteral("penstyle"), StyleToName(PenStyles, oPen.style()));
    if (bPenModeMask)
      a << Attr(QStringLiteral("penmode"), QStringLiteral("pmmask"));
  }
  if (WriteBrush) {
    if (!SameColor(oBrush.color(), Qt::white))
      a << Attr(QStringLiteral("fill"), ElementColorToXML(oBrush.color()));
    if (oBrush.style() != Qt::SolidPattern)
      a << Attr(QStringLiteral("brush"), StyleToName(BrushStyles, oBrush.style()));
  }
  if (WriteFont) {
    if (!SameColor(oFontColor, Qt::black))
      a << Attr(QStringLiteral("fontcolor"), ElementColorToXML(oFontColor));
    if (oFont.family() != QLatin1String("Sans Serif"))
      a << Attr(QStringLiteral("font"), oFont.family());
    if (oFont.bold() || oFont.italic() || oFont.underline() || oFont.strikeOut()) {
      QString st;
      for (bool b : {oFont.bold(), oFont.italic(), oFont.underline(), oFont.strikeOut()})
        st += b ? QLatin1Char('1') : QLatin1Char('0');
      a << Attr(QStringLiteral("fontstyle"), st);
    }
    if (oFont.pointSize() != 8)
      a << Attr(QStringLiteral("fontsize"), QString::number(oFont.pointSize()));
  }
  return a.join(QLatin1Char(' '));
}

void TBravikMapElement::ReadStyleXMLAttributes(const QDomElement &node) {
  ApplyDefaultStyle();
  QColor c;
  bool ok = false;
  if (node.hasAttribute(QStringLiteral("draw")) &&
      ElementColorFromXML(node.attribute(QStringLiteral("draw")), c))
    oPen.setColor(c);
  if (node.hasAttribute(QStringLiteral("penwidth"))) {
    const int w = node.attribute(QStringLiteral("penwidth")).trimmed().toInt(&ok);
    if (ok && w >= 0)
      oPen.setWidth(w);
  }
  if (node.hasAttribute(QStringLiteral("penstyle")))
    oPen.setStyle(Qt::PenStyle(NameToStyle(PenStyles, node.attribute(QStringLiteral("penstyle")))));
  if (node.hasAttribute(QStringLiteral("penmode")))
    bPenModeMask = true;
  if (node.hasAttribute(QStringLiteral("fill")) &&
      ElementColorFromXML(node.attribute(QStringLiteral("fill")), c))
    oBrush.setColor(c);
  if (node.hasAttribute(QStringLiteral("brush")))
    oBrush.setStyle(Qt::BrushStyle(NameToStyle(BrushStyles, node.attribute(QStringLiteral("brush")))));
  if (node.hasAttribute(QStringLiteral("fontcolor")) &&
      ElementColorFromXML(node.attribute(QStringLiteral("fontcolor")), c))
    oFontColor = c;
  if (node.hasAttribute(QStringLiteral("font")))
    oFont.setFamily(node.attribute(QStringLiteral("font")));
  if (node.hasAttribute(QStringLiteral("fontstyle"))) {
    const QString st = node.attribute(QStringLiteral("fontstyle"));
    if (st.size() >= 4) {
      oFont.setBold(st.at(0) == QLatin1Char('1'));
      oFont.setItalic(st.at(1) == QLatin1Char('1'));
      oFont.setUnderline(st.at(2) == QLatin1Char('1'));
      oFont.setStrikeOut(st.at(3) == QLatin1Char('1'));
    }
  }
  if (node.hasAttribute(QStringLiteral("fontsize"))) {
    const int size = node.attribute(QStringLiteral("fontsize")).trimmed().toInt(&ok);
    if (ok && size > 0 && size <= 1000)
      oFont.setPointSize(size);
  }
}

// --- image ------------------------------------------------------------------------------------

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  ApplyImageStyle();
  // A picture that cannot be read leaves the element without picture, never without element.
  try {
    TMapPosition p;
    p.parseXMLValueString(XMLdata, sLat, sLon);
    arrKoordinaten.append(p);
    sImageCaption = XMLdata.attribute(QStringLiteral("text"));
    sHint = XMLdata.attribute(QStringLiteral("hint"));
    ReadStyleXMLAttributes(XMLdata);
    const QString typ = XMLdata.attribute(QStringLiteral("typ")).toUpper();
    const QString content = XMLdata.text().trimmed();
    if (typ == QLatin1String("VIVIDA") || typ == QLatin1String("RESOURCE") ||
        typ == QLatin1String("TZ"))
      sImageSource = content;
    else if (typ == QLatin1String("FILE"))
      sImageSource = RegisterFilePicture(Owner, content);
    else if (IsPayloadType(typ))
      sImageSource = RegisterPayloadPicture(Owner, content, typ, false);
    else
      throw EOPXError(QStringLiteral("TBravikMapElement_Image.Create -> Unbekannter Bildtyp"));
  } catch (...) {
  }
}

QString TBravikMapElement_Image::toXML() {
  QString typ, data;
  PictureForXML(AOwner, sImageSource, true, typ, data);
  if (typ.isEmpty())
    return QString();
  QStringList parts{FirstPosition(arrKoordinaten).toXMLValueString(sLat, sLon),
                    GetStyleXMLAttributes(true, true, true), Attr(QStringLiteral("typ"), typ)};
  if (!sImageCaption.isEmpty())
    parts << Attr(QStringLiteral("text"), sImageCaption);
  if (!sHint.isEmpty())
    parts << Attr(QStringLiteral("hint"), sHint);
  return StartTag(QStringLiteral("image"), parts) + EscapeXMLValue(data) +
         QStringLiteral("\n</image>");
}

QString TBravikMapElement_Image::toGPX() { return QString(); }

// --- imagezoom --------------------------------------------------------------------------------

TBravikMapElement_ImageZoomed::TBravikMapElement_ImageZoomed(TBravikMap *Owner, int ID,
                                                             const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  sDBKommentar = XMLdata.attribute(QStringLiteral("DBinfo")).toUpper();
  sCaption = XMLdata.attribute(QStringLiteral("caption"));
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() < 2)
    XmlError("Sie müssen mindestens zwei Eckpunkte definieren");
  arrKoordinaten = pts.mid(0, 2);
  const QDomElement data = XMLdata.firstChildElement(QStringLiteral("imagedata"));
  if (data.isNull())
    XmlError("Keine Bildddaten definiert");
  bool ok = false;
  const int opacity = data.attribute(QStringLiteral("opacity")).trimmed().toInt(&ok);
  iOpacity = ok && opacity >= 0 && opacity <= 255 ? quint8(opacity) : 255;
  const QString typ = data.attribute(QStringLiteral("typ")).toUpper();
  const QString content = data.text().trimmed();
  if (typ == QLatin1String("RESOURCE"))
    sImageSource = content;
  else if (typ == QLatin1String("FILE"))
    sImageSource = RegisterFilePicture(Owner, content);
  else if (IsPayloadType(typ))
    sImageSource = RegisterPayloadPicture(Owner, content, typ, true);
  else
    throw EOPXError(QStringLiteral("CreateImage. -> Unbekannter Bildtyp \"%1\"")
                        .arg(data.attribute(QStringLiteral("typ"))));
}

QString TBravikMapElement_ImageZoomed::toXML() {
  QString typ, data;
  PictureForXML(AOwner, sImageSource, false, typ, data);
  if (typ.isEmpty())
    return QString();
  QStringList parts;
  if (!sDBKommentar.isEmpty())
    parts << Attr(QStringLiteral("DBinfo"), sDBKommentar) << Attr(QStringLiteral("caption"), sCaption);
  return StartTag(QStringLiteral("imagezoom"), parts) + PointLines(arrKoordinaten.mid(0, 2)) +
         StartTag(QStringLiteral("imagedata"),
                  {Attr(QStringLiteral("typ"), typ), Attr(QStringLiteral("opacity"), QString::number(iOpacity))}) +
         EscapeXMLValue(data) + QStringLiteral("\n</imagedata>\n</imagezoom>");
}

QString TBravikMapElement_ImageZoomed::toGPX() { return QString(); }

// --- linie, ellipse, rechteck, polygon, polyline ----------------------------------------------

TBravikMapElement_Linie::TBravikMapElement_Linie(TBravikMap *Owner, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() != 2)
    XmlError("Eine Linie muss durch genau zwei Punkte definiert sein");
  arrKoordinaten = pts;
  ReadStyleXMLAttributes(XMLdata);
  bShowArrow = XMLdata.attribute(QStringLiteral("arrow")).trimmed().compare(
                   QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString TBravikMapElement_Linie::toXML() {
  return StartTag(QStringLiteral("linie"),
                  {GetStyleXMLAttributes(true, false, false),
                   bShowArrow ? Attr(QStringLiteral("arrow"), QStringLiteral("true")) : QString()}) +
         PointLines(arrKoordinaten) + QStringLiteral("</linie>");
}

QString TBravikMapElement_Linie::toGPX() { return BuildGPX(arrKoordinaten.mid(0, 2), true); }

TBravikMapElement_Ellipse::TBravikMapElement_Ellipse(TBravikMap *Owner, int ID,
                                                     const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() != 2)
    XmlError("Eine Ellipse muss durch genau zwei Punkte definiert sein");
  arrKoordinaten = pts;
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Ellipse::toXML() {
  return StartTag(QStringLiteral("ellipse"), {GetStyleXMLAttributes(true, true, false)}) +
         PointLines(arrKoordinaten) + QStringLiteral("</ellipse>");
}

QString TBravikMapElement_Ellipse::toGPX() { return BuildGPX({}, false); }

TBravikMapElement_Rechteck::TBravikMapElement_Rechteck(TBravikMap *Owner, int ID,
                                                       const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() != 2)
    XmlError("Eine Rechteck muss durch genau zwei Punkte definiert sein");
  arrKoordinaten = pts;
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Rechteck::toXML() {
  return StartTag(QStringLiteral("rechteck"), {GetStyleXMLAttributes(true, true, false)}) +
         PointLines(arrKoordinaten) + QStringLiteral("</rechteck>");
}

QString TBravikMapElement_Rechteck::toGPX() {
  if (arrKoordinaten.size() < 2)
    return BuildGPX(arrKoordinaten, true);
  const TMapPosition &a = arrKoordinaten[0], &b = arrKoordinaten[1];
  return BuildGPX({a, TMapPosition(a.lat, b.lon), b, TMapPosition(b.lat, a.lon), a}, true);
}

TBravikMapElement_Polygon::TBravikMapElement_Polygon(TBravikMap *Owner, int ID,
                                                     const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() < 2)
    XmlError("Ein Polygon muss durch mindestens zwei Punkte definiert sein");
  arrKoordinaten = pts;
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Polygon::toXML() {
  return StartTag(QStringLiteral("polygon"), {GetStyleXMLAttributes(true, true, false)}) +
         PointLines(arrKoordinaten) + QStringLiteral("</polygon>");
}

QString TBravikMapElement_Polygon::toGPX() {
  QList<TMapPosition> ring = arrKoordinaten;
  if (!ring.isEmpty())
    ring.append(ring.first());
  return BuildGPX(ring, true);
}

TBravikMapElement_Polyline::TBravikMapElement_Polyline(TBravikMap *Owner, int ID,
                                                       const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() < 2)
    XmlError("Eine Polyline muss durch mindestens zwei Punkte definiert sein");
  arrKoordinaten = pts;
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Polyline::toXML() {
  return StartTag(QStringLiteral("polyline"), {GetStyleXMLAttributes(true, false, false)}) +
         PointLines(arrKoordinaten) + QStringLiteral("</polyline>");
}

QString TBravikMapElement_Polyline::toGPX() { return BuildGPX(arrKoordinaten, true); }

// --- kreis --------------------------------------------------------------------------------------

TBravikMapElement_Kreis::TBravikMapElement_Kreis(TBravikMap *Owner, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  const QList<QDomElement> radius = ChildElements(XMLdata, QStringLiteral("radius"));
  if (pts.size() != 1 || radius.size() != 1)
    XmlError("Ein Kreis muss durch genau einen Mittelpunkt und einen Radius definiert sein");
  arrKoordinaten = pts;
  dRadius = NumberFromXML(radius.first().attribute(QStringLiteral("value")), -1);
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Kreis::toXML() {
  QString s = StartTag(QStringLiteral("kreis"), {GetStyleXMLAttributes(true, true, false)});
  if (!arrKoordinaten.isEmpty())
    s += PointLine(arrKoordinaten.first());
  return s + QStringLiteral("<radius ") + Attr(QStringLiteral("value"), NumberToXML(dRadius)) +
         QStringLiteral("/>\n</kreis>");
}

QString TBravikMapElement_Kreis::toGPX() { return BuildGPX({}, false); }

// --- text ---------------------------------------------------------------------------------------

TBravikMapElement_Text::TBravikMapElement_Text(TBravikMap *Owner, int ID,
                                               const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  TMapPosition p;
  p.parseXMLValueString(XMLdata, sLat, sLon);
  arrKoordinaten.append(p);
  sText = XMLdata.text().trimmed();
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Text::toXML() {
  return StartTag(QStringLiteral("text"), {GetStyleXMLAttributes(true, true, true),
                                           FirstPosition(arrKoordinaten).toXMLValueString(sLat, sLon)}) +
         EscapeXMLValue(sText) + QStringLiteral("\n</text>");
}

QString TBravikMapElement_Text::toGPX() { return QString(); }

// --- ausbreitungSIMPLE --------------------------------------------------------------------------

TBravikMapElement_AusbreitungSimple::TBravikMapElement_AusbreitungSimple(
    TBravikMap *Owner, int ID, const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() != 1)
    XmlError("Eine Ausbreitungskeule muss durch genau einen Quellpunkt definiert sein.");
  arrKoordinaten = pts;
  const auto wind = ChildElements(XMLdata, QStringLiteral("wind"));
  const auto gefahr = ChildElements(XMLdata, QStringLiteral("gefahrenbereich"));
  const auto absperr = ChildElements(XMLdata, QStringLiteral("absperrbereich"));
  if (wind.size() > 1)
    XmlError("Eine Ausbreitungskeule kann nicht mehr als eine Windrichtung haben.");
  if (gefahr.size() > 1)
    XmlError("Eine Ausbreitungskeule kann nicht mehr als einen Gefahrenbereich haben.");
  if (absperr.size() > 1)
    XmlError("Eine Ausbreitungskeule kann nicht mehr als einen Absperrbereich haben.");
  auto read = [](const QList<QDomElement> &l, const char *name, double &field) {
    const QString n = QString::fromLatin1(name);
    if (!l.isEmpty() && l.first().hasAttribute(n))
      field = NumberFromXML(l.first().attribute(n), -1);
  };
  read(wind, "richtung", Windrichtung);
  read(gefahr, "quellradius", GefahrenbereichRadius);
  read(gefahr, "keuleradius", GefahrenbereichWindRadius);
  read(gefahr, "keulewinkel", GefahrenbereichWindWinkel);
  read(absperr, "quellradius", AbsperrbereichRadius);
  read(absperr, "keuleradius", AbsperrbereichWindRadius);
  read(absperr, "keulewinkel", AbsperrbereichWindWinkel);
}

QString TBravikMapElement_AusbreitungSimple::toXML() {
  auto area = [](const char *tag, double r, double wr, double ww) {
    return QStringLiteral("<%1 ").arg(QLatin1String(tag)) +
           QStringList{Attr(QStringLiteral("quellradius"), NumberToXML(r)),
                       Attr(QStringLiteral("keuleradius"), NumberToXML(wr)),
                       Attr(QStringLiteral("keulewinkel"), NumberToXML(ww))}
               .join(QLatin1Char(' ')) +
           QStringLiteral("/>\n");
  };
  QString s = QStringLiteral("<ausbreitungSIMPLE>\n");
  if (!arrKoordinaten.isEmpty())
    s += PointLine(arrKoordinaten.first());
  s += QStringLiteral("<wind ") + Attr(QStringLiteral("richtung"), NumberToXML(Windrichtung)) +
       QStringLiteral("/>\n");
  s += area("gefahrenbereich", GefahrenbereichRadius, GefahrenbereichWindRadius,
            GefahrenbereichWindWinkel);
  s += area("absperrbereich", AbsperrbereichRadius, AbsperrbereichWindRadius,
            AbsperrbereichWindWinkel);
  return s + QStringLiteral("</ausbreitungSIMPLE>");
}

QString TBravikMapElement_AusbreitungSimple::toGPX() { return QString(); }
