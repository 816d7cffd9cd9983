#pragma once
// The element types of the map: pictures, lines, ellipses, circles, rectangles, polygons,
// polylines, texts and the simple hazard-spread display, plus the small property inspector
// they fill. Each type converts its geographic points to window pixels at every Draw, leaves
// the area it covered in DisplayBorder (where the type keeps one) and answers hit tests.
// The resource element (a deployed vehicle or unit with label box, status, tactical sign,
// precision circle, heading arrow and track) is created in code only and has no XML form.
//
// Element XML: toXML writes one fragment per element, the (Owner, ID, XMLdata) constructors
// read it back (the layer's AddXMLElement calls them); the shared helpers for style
// attributes, colours, escaping and picture payloads are in BravikMap.ElementXML.h.
#include "BravikMap.ImageCache.h"
#include "opxmapcomponent.h"

#include <QDomElement>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include <functional>

class TBravikGraphic;

// A small property inspector: categories (always expanded) holding named items whose value is
// shown and edited as text. Changing a value asks OnItemValueChanging first (which may refuse),
// then stores it through the item's setter and reports OnItemValueChanged.
class TBravikDataInspector : public QTreeWidget {
  Q_OBJECT
public:
  using Getter = std::function<QString()>;
  using Setter = std::function<bool(const QString &)>; // false: the text was not taken

  explicit TBravikDataInspector(QWidget *parent = nullptr);
  // Removes every item and unhooks the notifications.
  void Clear();
  void AddCategory(const QString &Category);
  void AddItem(const QString &Category, const QString &Caption, Getter get, Setter set);
  QStringList Categories() const;
  QStringList Captions(const QString &Category) const;
  QString Value(const QString &Caption) const;
  // The edit path of the tree: false when refused, unknown or not taken.
  bool SetValue(const QString &Caption, const QString &Text);

  std::function<void()> OnItemValueChanged;
  std::function<void(bool &AllowChange)> OnItemValueChanging;
  std::function<void()> OnDataValueChanged;

private:
  struct Item {
    QTreeWidgetItem *node = nullptr;
    Getter get;
    Setter set;
  };
  QTreeWidgetItem *CategoryNode(const QString &Category) const;
  QHash<QString, Item> items;
  bool bUpdating = false;
};

// Element XML names in the order the layer's import reads them, and the type for each.
const QStringList &ElementXMLNames();
// Raises EOPXError for an unknown name.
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
  void Draw() override;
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
  // The picture's entry, valid while pEntryCache is the map's image cache.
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

  void Draw() override;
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

class TBravikMapElement_Linie : public TBravikMapElement {
public:
  explicit TBravikMapElement_Linie(TBravikMap *Owner);
  TBravikMapElement_Linie(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  void Draw() override;
  QString toXML() override;
  QString toGPX() override;
  bool ShowArrow() const { return bShowArrow; }
  void SetShowArrow(bool Value);
  // The two legs of the arrow head at p2 of a line from p1 (end points of each leg).
  static QPair<QPoint, QPoint> ArrowLegs(const QPoint &p1, const QPoint &p2);

private:
  bool bShowArrow = false;
};

class TBravikMapElement_Ellipse : public TBravikMapElement {
public:
  explicit TBravikMapElement_Ellipse(TBravikMap *Owner);
  TBravikMapElement_Ellipse(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  double GetArea() const override { return -1.0; }
  void Draw() override;
  QString toXML() override;
  QString toGPX() override;
};

class TBravikMapElement_Kreis : public TBravikMapElement {
public:
  explicit TBravikMapElement_Kreis(TBravikMap *Owner);
  TBravikMapElement_Kreis(TBravikMap *Owner, double Radius);
  TBravikMapElement_Kreis(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  double GetArea() const override;
  void Draw() override;
  QString toXML() override;
  QString toGPX() override;
  // Metres; -1 = not set (nothing is drawn).
  double Radius() const { return dRadius; }
  void SetRadius(double Value);

private:
  double dRadius = -1.0;
};

class TBravikMapElement_Rechteck : public TBravikMapElement {
public:
  explicit TBravikMapElement_Rechteck(TBravikMap *Owner);
  TBravikMapElement_Rechteck(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  double GetArea() const override;
  void Draw() override;
  QString toXML() override;
  QString toGPX() override;
};

class TBravikMapElement_Polygon : public TBravikMapElement {
public:
  explicit TBravikMapElement_Polygon(TBravikMap *Owner);
  TBravikMapElement_Polygon(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  double GetArea() const override;
  void Draw() override;
  QString toXML() override;
  QString toGPX() override;
};

class TBravikMapElement_Polyline : public TBravikMapElement {
public:
  explicit TBravikMapElement_Polyline(TBravikMap *Owner);
  TBravikMapElement_Polyline(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  // Tested as if it were closed.
  bool CheckRegion(const QPoint &ptLokal) override;
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  void Draw() override;
  QString toXML() override;
  QString toGPX() override;
};

class TBravikMapElement_Text : public TBravikMapElement {
public:
  TBravikMapElement_Text(TBravikMap *Owner, const QString &Text);
  TBravikMapElement_Text(TBravikMap *Owner, int ID, const QDomElement &XMLdata);
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  void Draw() override;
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
  void Draw() override;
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

// A deployed vehicle or unit: label box with call sign and status box, optionally its tactical
// sign above the label, a GPS precision circle, a heading arrow and its track. When label
// placement gives it an alternate position (lower left corner of the label in window pixels),
// the label is drawn there with a connection line to the unit's true position.
class TBravikMapElement_Einsatzmittel : public TBravikMapElement {
public:
  // The call sign is stored as given (not trimmed); the hint becomes "EM " + call sign.
  TBravikMapElement_Einsatzmittel(TBravikMap *Owner, const TMapPosition &Origin,
                                  const QString &Rufname);

  void SetAlternateDisplayPosition(const QPoint &NewPosition, TAnchor Anchor,
                                   TAnchor StartLine) override;
  // Raises: resource elements have no property page.
  void DataInspector_GetProperties(TBravikDataInspector &Inspector) override;
  void Draw() override;
  // Raises: resource elements are not stored as element XML.
  QString toXML() override;
  QString toGPX() override { return QString(); }

  // In the window: its position, else (with the track shown) any point of its history.
  bool IsInFoV() const;
  // The label (and sign) size from (0, 0); updates Width and Height_TakZeichen.
  QRect GetLabelSize();

  void HistorieAdd(const TMapPosition &NewPos) {
    arrHistorie.append(NewPos);
    iHistorieZoom = -1;
  }
  void HistorieClear() {
    arrHistorie.clear();
    iHistorieZoom = -1;
  }
  const QList<TMapPosition> &Historie() const { return arrHistorie; }

  const QString &Rufname() const { return sRufname; }
  void SetRufname(const QString &Value);
  const QString &Status() const { return sStatus; }
  void SetStatus(const QString &Value);
  int Einsatznummer() const { return iEinsatznummer; }
  void SetEinsatznummer(int Value);
  const QColor &ColorStatusFG() const { return clStatusFG; }
  void SetColorStatusFG(const QColor &Value);
  const QColor &ColorStatusBG() const { return clStatusBG; }
  void SetColorStatusBG(const QColor &Value);
  void SetStatusColor(const QColor &StatusFG, const QColor &StatusBG);
  const QColor &ColorLabelFG() const { return clLabelFG; }
  void SetColorLabelFG(const QColor &Value);
  const QColor &ColorLabelBG() const { return clLabelBG; }
  void SetColorLabelBG(const QColor &Value);
  // Degrees; negative: no heading.
  double Heading() const { return dHeading; }
  void SetHeading(double Value);
  double Speed() const { return dSpeed; }
  void SetSpeed(double Value);
  // Metres; radius of the precision circle.
  double GPSPrecision() const { return dGPSPrecision; }
  void SetGPSPrecision(double Value);
  int Width() const { return iWidth; }
  void SetWidth(int Value);
  int Height() const { return iHeight; }
  void SetHeight(int Value);
  int Height_TakZeichen() const { return iHeightTakZeichen; }
  void SetHeight_TakZeichen(int Value);
  // Image source of the tactical sign (usually "OPXTZ_..."); trimmed.
  const QString &TaktZeichen() const { return sTaktZeichen; }
  void SetTaktZeichen(const QString &Value);
  bool ShowHistorie() const { return bShowHistorie; }
  void SetShowHistorie(bool Value);

private:
  // The sign when it is to be drawn, else null.
  TBravikGraphic *SignGraphic() const;
  int CallSignWidth();
  void DrawHistorie(QPainter &c, const QPoint &P);
  void PaintHistorie(QPainter &c, const QPoint &P, const QList<QPoint> &pts);
  void DrawLabel(QPainter &c, int Bx, int By, bool triangle);
  void PaintLabel(QPainter &c, int Bx, int By, bool triangle);

  // What the stamped label and track were painted from; a difference paints them again.
  struct TLabelKey {
    QString rufname, status;
    QColor labelFG, labelBG, statusFG, statusBG;
    QFont font;
    int width = 0, height = 0;
    bool triangle = false;
    QPainter::RenderHints hints;
    QImage::Format format = QImage::Format_Invalid;
    bool operator==(const TLabelKey &) const = default;
  };
  struct TTrackKey {
    QList<QPoint> shape; // the track's points relative to the unit
    bool showLine = false, showPoints = false;
    TColor lineColor = 0;
    int lineWidth = 0;
    TColor pointColor = 0, pointColorFill = 0;
    int pointWidth = 0, pointWidthLine = 0;
    QPoint origin; // the picture's corner relative to the unit
    bool operator==(const TTrackKey &) const = default;
  };
  TLabelKey lblKey;
  QImage imgLabel; // null: painted in place
  TTrackKey trkKey;
  QImage imgTrack;
  QList<QPoint> arrHistorieGlobal; // the track in global pixels of iHistorieZoom
  int iHistorieZoom = -1;

  QString sRufname, sStatus, sTaktZeichen;
  int iEinsatznummer = 0;
  QColor clStatusFG{Qt::black}, clStatusBG{Qt::white};
  QColor clLabelFG{Qt::black}, clLabelBG{Qt::black};
  double dHeading = -1, dSpeed = -1, dGPSPrecision = -1;
  int iWidth = 90, iHeight = 18, iHeightTakZeichen = 42;
  bool bShowHistorie = false;
  QList<TMapPosition> arrHistorie;
  QString sMeasuredText;
  QFont fntMeasured;
  int iMeasuredWidth = -1;
};
