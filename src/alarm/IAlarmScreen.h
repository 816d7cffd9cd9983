#pragma once
// The screen as the alarm workflow sees it: the one thing the window implements for it. The
// workflow decides what is shown; the screen knows how (viewers, panels, layouts). A stand-in in
// the tests runs the workflow's rules without a window or a viewer.
#include <QImage>
#include <QString>

class TBravikMap;
class QWebEnginePage;

class IAlarmScreen {
public:
  virtual ~IAlarmScreen() = default;

  // The page chosen in the view menu: a template file path or an embedded view "res_...".
  virtual QString PageName() const = 0;
  // Puts a finished page into the main viewer.
  virtual void ShowPage(const QString &html) = 0;

  // The map control (centring, layers, pictures); null when the screen has none.
  virtual TBravikMap *MapControl() = 0;
  // Shows or hides the panel around the map control; a panel being shown gets its size first.
  virtual void SetMapPanelShown(bool shown) = 0;
  virtual bool MapPanelShown() const = 0;
  // The map set's attribution as shown under the map.
  virtual QString MapCaption() const = 0;

  // Loads a report into the print viewer; "anfahrt..." pictures of the report get `mapPicture`.
  // Throws EOPXError when the report is too large for the viewer.
  virtual void LoadPrintPage(const QString &html, const QImage &mapPicture) = 0;
  // The print viewer's page (loadFinished, printToPdf); null: HTML reports cannot be printed.
  virtual QWebEnginePage *PrintViewerPage() = 0;

  // Caption of the status line.
  virtual void SetStatus(const QString &text) = 0;
};
