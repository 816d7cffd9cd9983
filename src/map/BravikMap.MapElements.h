#pragma once
// The element types of the map: pictures, lines, ellipses, circles, rectangles, polygons,
// polylines, texts and the simple hazard-spread display. Each type converts its geographic
// points to window pixels at every Draw (in the view of the painter it is handed), leaves the
// area it covered in DisplayBorder (where the type keeps one) and answers hit tests.
//
// The plain shapes (line, rectangle, ellipse, polygon, polyline) differ only in their points,
// what they draw with pen and brush and their element XML: one class TBravikMapElement_Shape
// does all of it from a table row (TShapeForm); the named types are thin subclasses.
//
// Elsewhere: the resource element in BravikMap.Einsatzmittel.h, element XML reading and writing
// in BravikMap.ElementXML, the property inspector in BravikMap.DataInspector.h.
#include "BravikMap.DataInspector.h"
#include "BravikMap.ImageCache.h"
#include "opxmapcomponent.h"

#include <QDomElement>
#include <QImage>

class TBravikGraphic;

// Element XML names in the order the layer's import reads them, and the type for each.
const QStringList &ElementXMLNames();
// Raises EOPXError for an unknown name, and the reader's error for an element it refuses.
TBravikMapElement *CreateElementFromXML(const QString &name, TBravikMap *Owner, int ID,
                                        const QDomElement &XMLdata);

// A picture at one point: unscaled and anchored, or a tactical sign scaled to the layer's
// sign size and centred. Its Caption (drawn below the picture when the layer shows captions)
// is its own field, separate from the base element's Caption that the layer's look-ups use.
class TBravikMapElement_Image : public TBravikMapElement {
public:
  TBravikMapElement_Image(TBravikMap *Owner, const TMapPosition &Origin);
  TBravikMapElement_Image(TBravikMap *Owner, const QString &newImageSource);
  TBravikMapElement_Image(TBravikMap *Owner, const TMapPosition &Origin,
                          const QString &newImageSource);
  TBravikMapElement_Image(TBravikMap *Owner, int ID, const QDomElement &XMLdata);

  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  void Draw(TBravikMapPainter &Painter) override;
  QString toXML() override;
  QString toGPX() override;

  const QString &ImageSource() const { return sImageSource; }
  void SetImageSource(const QString &Value);
  const QString &ImageSourceDefault() const { return sImageSourceDefault; }
  void SetImageSourceDefault(const QString &Value);
  const QString &Caption() const { return sImageCaption; }
  void SetCaption(const QString &Value);
  TAnchor Anchor() const { return nAnchor; }
  void SetAnchor(TAnchor Value);

private:
  void ApplyImageStyle();
  QString sImageSource, sImageSourceDefault, sImageCaption;
  TAnchor nAnchor = ancCenter;
  // The picture's entry, valid while pEntryCache is the cache it came from.
  TImageCacheEntry entry;
  const TBravikMap_ImageCache *pEntryCache = nullptr;
};

// A picture stretched between two corner points, optionally see-through (black transparent).
class TBravikMapElement_ImageZoomed : public TBravikMapElement {
public:
  TBravikMapElement_ImageZoomed(TBravikMap *Owner, const QString &newImageSource);
  TBravikMapElement_ImageZoomed(TBravikMap *Owner, const TMapPosition &Origin,
                                const QString &newImageSource);
  TBravikMapElement_ImageZoomed(TBravikMap *Owner, int ID, const QDomElement &XMLdata);

  void Draw(TBravikMapPainter &Painter) override;
  QString toXML() override;
  QString toGPX() override;

  const QString &ImageSource() const { return sImageSource; }
  void SetImageSource(const QString &Value);
  quint8 Opacity() const { return iOpacity; }
  void SetOpacity(quint8 Value);
  TBravikGraphic *Image() const { return pImage; }

private:
  QString sImageSource;
  quint8 iOpacity = 255;
  TBravikGraphic *pImage = nullptr; // owned by the map's image cache
  bool bImageLookedUp = false;
  QImage imgTranslucent; // picture with the opacity applied, made when first needed
  int iTranslucentOpacity = -1;
};

// One row of the plain shapes' table.
struct TShapeForm {
  enum TForm { shLine, shRect, shEllipse, shPolygon, shPolyline };
  enum THit { hitBorder, hitLine, hitEllipse, hitPoints };
  enum TArea { areaNone, areaBox, areaPolygon, areaUnknown };
  enum TGPX { gpxNone, gpxPoints, gpxBoxRing, gpxClosed };
  const char *Tag;         // element XML name
  int MinPoints, MaxPoints; // points element XML must hold
  const char *PointsError; // the reader's message for another number
  TForm Form;
  bool WritesBrush;   // style attributes of pen and brush, or of the pen only
  bool KeepsBorder;   // DisplayBorder is the rectangle of the first two points
  THit Hit;
  TArea Area;
  TGPX GPX;
  const char *PointCaption1, *PointCaption2; // inspector items of the two points (or none)
  const char *FillCaption;                   // inspector item of the brush (or none)
};

// The rows: what makes a line, a rectangle, an ellipse, a polygon and a polyline.
extern const TShapeForm LinieForm, RechteckForm, EllipseForm, PolygonForm, PolylineForm;

// A line, rectangle, ellipse, polygon or polyline: its points drawn with the element's pen and
// brush as its table row says. Fewer than two points draw nothing.
class TBravikMapElement_Shape : public TBravikMapElement {
public:
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  double GetArea() const override;
  void Draw(TBravikMapPainter &Painter) override;
  QString toXML() override;
  QString toGPX() override;
  const TShapeForm &Form() const { return oForm; }

protected:
  TBravikMapElement_Shape(TBravikMap *Owner, const TShapeForm &Form);
  // Reads the points (their number as the row says) and the style attributes.
  TBravikMapElement_Shape(TBravikMap *Owner, const TShapeForm &Form, int ID,
                          const QDomElement &XMLdata);
  // What a type draws besides its shape, with the same style (the line's arrow head).
  virtual void PaintExtra(QPainter &Canvas, const QList<QPoint> &Points);
  // Attributes a type writes after its style attributes.
  virtual QString ExtraXMLAttributes() const { return QString(); }

private:
  const TShapeForm &oForm;
};

class TBravikMapElement_Linie : public TBravikMapElement_Shape {
public:
  explicit TBravikMapElement_Linie(TBravikMap *Owner);
  TBravikMapElement_Linie(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool ShowArrow() const { return bShowArrow; }
  void SetShowArrow(bool Value);
  // The two legs of the arrow head at p2 of a line from p1 (end points of each leg).
  static QPair<QPoint, QPoint> ArrowLegs(const QPoint &p1, const QPoint &p2);

protected:
  void PaintExtra(QPainter &Canvas, const QList<QPoint> &Points) override;
  QString ExtraXMLAttributes() const override;

private:
  bool bShowArrow = false;
};

class TBravikMapElement_Ellipse : public TBravikMapElement_Shape {
public:
  explicit TBravikMapElement_Ellipse(TBravikMap *Owner);
  TBravikMapElement_Ellipse(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
};

class TBravikMapElement_Rechteck : public TBravikMapElement_Shape {
public:
  explicit TBravikMapElement_Rechteck(TBravikMap *Owner);
  TBravikMapElement_Rechteck(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
};

class TBravikMapElement_Polygon : public TBravikMapElement_Shape {
public:
  explicit TBravikMapElement_Polygon(TBravikMap *Owner);
  TBravikMapElement_Polygon(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
};

// Hit-tested as if it were closed.
class TBravikMapElement_Polyline : public TBravikMapElement_Shape {
public:
  explicit TBravikMapElement_Polyline(TBravikMap *Owner);
  TBravikMapElement_Polyline(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
};

class TBravikMapElement_Kreis : public TBravikMapElement {
public:
  explicit TBravikMapElement_Kreis(TBravikMap *Owner);
  TBravikMapElement_Kreis(TBravikMap *Owner, double Radius);
  TBravikMapElement_Kreis(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  double GetArea() const override;
  void Draw(TBravikMapPainter &Painter) override;
  QString toXML() override;
  QString toGPX() override;
  // Metres; -1 = not set (nothing is drawn).
  double Radius() const { return dRadius; }
  void SetRadius(double Value);

private:
  double dRadius = -1.0;
};

// A text at one point, centred; "\n" (backslash, n) starts a new line. Drawn in the font
// colour on the brush ("Hintergrund"; a clear brush leaves the map visible behind the text).
class TBravikMapElement_Text : public TBravikMapElement {
public:
  TBravikMapElement_Text(TBravikMap *Owner, const QString &Text);
  TBravikMapElement_Text(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  void Draw(TBravikMapPainter &Painter) override;
  QString toXML() override;
  QString toGPX() override;
  const QString &Text() const { return sText; }
  void SetText(const QString &Value);

private:
  QString sText;
};

// A simple hazard-spread display around a release point: a yellow cordon circle and wedge and
// a red danger circle and wedge, drawn with the pen mode "mask" (each pixel is the AND of the
// colour and the pixel below). Radii in metres, angles in degrees; Windrichtung is where the
// wind comes from, so the wedges point downwind. A radius of 0 or less leaves that shape out;
// the danger circle is always drawn.
class TBravikMapElement_AusbreitungSimple : public TBravikMapElement {
public:
  explicit TBravikMapElement_AusbreitungSimple(TBravikMap *Owner);
  TBravikMapElement_AusbreitungSimple(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool CheckRegion(const QPoint &ptLokal) override;
  void Draw(TBravikMapPainter &Painter) override;
  QString toXML() override;
  QString toGPX() override;

  double Windrichtung = -1;
  double GefahrenbereichRadius = 100;
  double GefahrenbereichWindRadius = -1;
  double GefahrenbereichWindWinkel = 0;
  double AbsperrbereichRadius = 50;
  double AbsperrbereichWindRadius = -1;
  double AbsperrbereichWindWinkel = 0;
};
