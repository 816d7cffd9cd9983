#pragma once
// The page object of the window's HTML viewers, with the narrowest settings the templates need.
//
// Pages are built by the display from templates and database text; a value that slipped through
// as markup must not be able to act. So: no JavaScript (no template uses it; the display rebuilds
// pages itself), no plugins, no storage, no windows, and no navigation away from the page the
// window loaded (links, forms, refresh redirects). Local files of the installation folder
// (style sheet, pictures) stay reachable, and so do web images (through the window's image
// scheme).
#include <QWebEnginePage>

class TViewerPage : public QWebEnginePage {
  Q_OBJECT
public:
  TViewerPage(QWebEngineProfile *profile, QObject *parent);

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};
