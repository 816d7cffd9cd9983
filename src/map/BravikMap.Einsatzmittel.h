#pragma once
// The resource element: one deployed vehicle or unit on the map. Created by the host in code;
// it has no element XML and no property page. Label placement (BravikMap.Automation) moves its
// label box to the window's edges when units crowd.
#include "BravikMap.ImageCache.h"
#include "opxmapcomponent.h"

#include <QImage>
#include <QPainter>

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
  void Draw(TBravikMapPainter &Painter) override;
  // Raises: resource elements are not stored as element XML.
  QString toXML() override;
  QString toGPX() override { return QString(); }

  // In the window (of the map's present view, or of a given one): its position, else (with
  // the track shown) any point of its history.
  bool IsInFoV() const;
  bool IsInFoV(const TBravikMapView &View) const;
  // The label (and sign) size from (0, 0), the call sign measured in a canvas font (without
  // one: the font of the last frame drawn); updates Width and Height_TakZeichen.
  QRect GetLabelSize();
  QRect GetLabelSize(const QFont &CanvasFont, const TBravikMapDrawSettings &Settings);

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
  TBravikGraphic *SignGraphic(const TBravikMapDrawSettings &Settings) const;
  int CallSignWidth(const QFont &CanvasFont);
  void DrawHistorie(TBravikMapPainter &Painter, const QPoint &P);
  void PaintHistorie(QPainter &c, const QPoint &P, const QList<QPoint> &pts,
                     const TBravikMapAdvancedSettings &s);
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
