#include "ViewerPage.h"

#include <QWebEngineSettings>
#include <QWebEngineView>

#include "Zeitmarken.h"

TViewerPage::TViewerPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {
  QWebEngineSettings *s = settings();
  using A = QWebEngineSettings;
  for (auto [attribute, on] : {std::pair{A::JavascriptEnabled, false},
                               {A::JavascriptCanOpenWindows, false},
                               {A::JavascriptCanAccessClipboard, false},
                               {A::JavascriptCanPaste, false},
                               {A::AllowWindowActivationFromJavaScript, false},
                               // The page is local (the installation folder is its base) and
                               // the engine checks this before a request is routed: without it
                               // no web image would reach the window's image scheme.
                               {A::LocalContentCanAccessRemoteUrls, true},
                               {A::LocalContentCanAccessFileUrls, true},
                               {A::PluginsEnabled, false},
                               {A::PdfViewerEnabled, false},
                               {A::LocalStorageEnabled, false},
                               {A::WebGLEnabled, false},
                               {A::Accelerated2dCanvasEnabled, false},
                               {A::HyperlinkAuditingEnabled, false},
                               {A::AllowRunningInsecureContent, false},
                               {A::AllowGeolocationOnInsecureOrigins, false},
                               {A::ScreenCaptureEnabled, false},
                               {A::FullScreenSupportEnabled, false},
                               {A::DnsPrefetchEnabled, false},
                               {A::NavigateOnDropEnabled, false},
                               {A::FocusOnNavigationEnabled, false},
                               {A::ErrorPageEnabled, false},
                               {A::AutoLoadIconsForPage, false}})
    s->setAttribute(attribute, on);
  if (zeitmarken::On()) {
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
      zeitmarken::Mark("laden_start");
      // The view's drawing widget exists once the view shows this page.
      if (QWebEngineView *view = QWebEngineView::forPage(this))
        zeitmarken::TMalMarke::Watch(view->focusProxy(), "seite_paint");
    });
    connect(this, &QWebEnginePage::loadFinished, this, [] { zeitmarken::Mark("geladen"); });
  }
}

bool TViewerPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
  Q_UNUSED(url);
  Q_UNUSED(isMainFrame);
  // The window's own loads (a page string, the page scheme) and the frames a template embeds;
  // never a link, a form, a refresh redirect or history.
  switch (type) {
  case NavigationTypeLinkClicked:
  case NavigationTypeFormSubmitted:
  case NavigationTypeRedirect:
  case NavigationTypeBackForward:
    return false;
  default:
    return true;
  }
}
