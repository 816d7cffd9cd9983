// The main viewer puts its page on the screen, also when the HTML engine runs without GPU and the
// window then composites the page in software (the test programs run with "--disable-gpu").
#include <QColor>
#include <QImage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

#include "TestUtil.h"
#include "WachtafelApp.h"
#include "ufrmmain.h"

using testutil::WaitUntil;

namespace {

// The colour in the middle of what the viewer shows on screen.
QColor ShownColour(QWebEngineView *viewer) {
  const QImage shot = viewer->grab().toImage();
  return shot.isNull() ? QColor() : shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

// A blank or stale viewer is the fault this guards: page colours change and reach the screen.
TEST(ViewerDisplay, PagesReachTheScreenWithoutGpu) {
  testutil::TempInstallDir dir;
  auto app = std::make_unique<TWachtafelApp>(dir.Path());
  Tfrmmain *w = &app->Window();
  w->ShowMain();
  for (const QColor &colour : {QColor(200, 30, 40), QColor(20, 160, 60)}) {
    w->ShowHtml(QStringLiteral("<body style=\"margin:0;background:%1\"><p>Einsatz</p></body>").arg(colour.name()));
    QColor shown;
    EXPECT_TRUE(WaitUntil(
        [&] {
          testutil::Spin(50);
          shown = ShownColour(w->mainviewer);
          return shown == colour;
        },
        20000))
        << shown.name().toStdString() << " statt " << colour.name().toStdString();
  }
}

} // namespace
