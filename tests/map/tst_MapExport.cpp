// The map's attribution text, its picture export and its printout on the private CUPS server
// (scripts/cups.sh, read back with pdftotext and pdftoppm), with a WMS overlay from MapServer
// (scripts/wms.sh).
#include "BravikMap.CanvasFunc.h"
#include "BravikMap.CustomLayer.h"
#include "BravikSys.Exceptions.h"
#include "TestUtil.h"
#include "MapWindowFixture.h"
#include "TileServer.h"

#include <QDirIterator>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <memory>

namespace {

QString ServiceEnv(const char *name, const char *script) {
  const QString v = qEnvironmentVariable(name);
  if (v.isEmpty())
    ADD_FAILURE() << "Umgebungsvariable " << name << " fehlt: die Tests mit scripts/test.sh ausführen oder "
                  << "scripts/" << script << " start und eval \"$(scripts/" << script << " env)\" ausführen.";
  return v;
}

// Fixed export time passed to SaveToFile and Print, so the date-time group in the bottom-right
// text is the same on every run.
const QDateTime MapTime(QDate(2026, 12, 14), QTime(15, 30));
const TMapPosition NW(50.75, 6.9);

class ExportTest : public MapWindowFixture {
protected:
  void SetUp() override {
    ShowMapOnly(400, 300, "tiles", [](TBravikMapSource &src) {
      src.Copyright = QStringLiteral("Testkacheln");
      src.CopyrightURL = QStringLiteral("https://kacheln.example/lizenz");
    });
    map->ShowMap(10, TMapPosition(50.7, 7.0), true);
    ASSERT_TRUE(WaitIdle());
  }

  // Adds an overlay from the test WMS server whose name and licence are both the given text, in
  // the visibility asked for.
  TBravikMapLayerFromWMS *AddWMS(const QString &lizenz, bool visible) {
    auto *l = new TBravikMapLayerFromWMS(map.get(), 50 + int(map->Layers().size()), lizenz);
    l->Konfig.Bezeichnung = lizenz;
    l->Konfig.Quelle = ServiceEnv("WACHTAFEL_WMS_URL", "wms.sh");
    l->Konfig.Lizenz = lizenz;
    l->Konfig.ParseKonfig(QStringLiteral(R"("layers":"quadranten","version":"1.3.0")"));
    map->AddLayer(l);
    l->SetVisible(visible);
    return l;
  }

  // Also waits for WMS requests, so overlays are drawn before pixels are compared or printed.
  bool WaitIdle() { return WaitIdleWithWMS(); }
};

TEST_F(ExportTest, Copyright) {
  // The short form gives only names; the long form adds the link and separates entries with CRLF.
  EXPECT_EQ(map->GetCopyright(false), QStringLiteral("© Testkacheln"));
  EXPECT_EQ(map->GetCopyright(true), QStringLiteral("© Testkacheln\r\nhttps://kacheln.example/lizenz"));
  AddWMS(QStringLiteral("Radar"), true);
  AddWMS(QStringLiteral("Verborgen"), false); // hidden layers name no licence
  EXPECT_EQ(map->GetCopyright(false), QStringLiteral("© Testkacheln & © Radar"));
  EXPECT_EQ(map->GetCopyright(true),
            QStringLiteral("© Testkacheln\r\nhttps://kacheln.example/lizenz\r\n\r\n© Radar\r\n"));
  AddWMS(QStringLiteral("Pegel"), true);
  EXPECT_EQ(map->GetCopyright(false), QStringLiteral("© Testkacheln & weitere"));
  EXPECT_EQ(map->GetCopyright(true), QStringLiteral("© Testkacheln\r\nhttps://kacheln.example/lizenz\r\n\r\n"
                                                    "© Radar\r\n© Pegel\r\n"));
  // Lets the overlays' pending requests finish before teardown.
  ASSERT_TRUE(WaitIdle());
}

// The saved picture is the map as shown with the attribution line at the top left and the
// date-time group at the bottom right; the file type follows the extension.
TEST_F(ExportTest, SavedPictureHoldsMapAndAttribution) {
  AddWMS(QStringLiteral("Quadranten-Lizenz"), true);
  ASSERT_TRUE(WaitIdle());
  const QImage shown = map->CanvasImage().copy();
  ASSERT_EQ(shown.pixel(map->GetDisplayPosition(NW)) & 0xFFFFFF, 0xFF0000u);

  // Expected picture: the shown canvas with one text box anchored at 2,2 (north-west) and one at
  // 398,298 (south-east, two pixels inside the 400 by 300 canvas).
  QImage expected = shown.convertToFormat(QImage::Format_RGB32);
  {
    QPainter p(&expected);
    p.setPen(Qt::black);
    DrawTextBox(p, 2, 2,
                QStringLiteral("Export VIVida -- Kartendaten © Testkacheln https://kacheln.example/lizenz  "
                               "© Quadranten-Lizenz "),
                ancNorthWest, taLeftText, false);
    DrawTextBox(p, 398, 298, QStringLiteral("Export Kartenstand vom 141530dec26"), ancSouthEast,
                taRightText, false);
  }
  map->SetExportSignature(QString()); // an empty signature exports as "VIVida"
  const QString png = dir.filePath("export/karte.png");
  QDir().mkpath(dir.filePath("export"));
  map->SaveToFile(png, MapTime);
  const QImage saved(png);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), expected);
  // Keeps the equality above from passing trivially: the top 20-pixel strip must differ from the
  // plain canvas because of the attribution box.
  EXPECT_NE(saved.copy(0, 0, 400, 20), shown.copy(0, 0, 400, 20).convertToFormat(saved.format()));

  const struct {
    const char *file, *format;
  } formats[] = {{"karte.jpg", "jpeg"}, {"karte.bmp", "bmp"}, {"karte.tif", "tiff"}};
  // Only the detected format and size are checked for these types, since JPEG is lossy and cannot
  // match pixel for pixel.
  for (const auto &f : formats) {
    const QString path = dir.filePath(QStringLiteral("export/") + QLatin1String(f.file));
    map->SaveToFile(path, MapTime);
    QImageReader r(path);
    EXPECT_EQ(r.format(), QByteArray(f.format)) << f.file;
    EXPECT_EQ(r.size(), QSize(400, 300)) << f.file;
  }
  // An unknown extension throws and leaves no file behind.
  EXPECT_THROW(map->SaveToFile(dir.filePath("export/karte.xyz"), MapTime), EOPXError);
  EXPECT_FALSE(QFile::exists(dir.filePath("export/karte.xyz")));
}

// The printout through the test CUPS queue holds the map picture and both text lines.
TEST_F(ExportTest, PrintoutHoldsMapAndAttribution) {
  // Only its presence is checked; the CUPS client used by QPrinter reads this variable itself.
  ServiceEnv("CUPS_SERVER", "cups.sh");
  const QString outDir = ServiceEnv("WACHTAFEL_TEST_PDF_DIR", "cups.sh");
  const QString queue = ServiceEnv("WACHTAFEL_TEST_PRINTER", "cups.sh");
  ASSERT_FALSE(outDir.isEmpty() || queue.isEmpty());
  AddWMS(QStringLiteral("Quadranten-Lizenz"), true);
  ASSERT_TRUE(WaitIdle());
  map->SetExportSignature(QString());

  // Lists the PDFs in the queue's output directory; the difference to the set taken before
  // printing leaves only new printouts.
  const auto pdfs = [&] {
    QSet<QString> files;
    QDirIterator it(outDir + QLatin1Char('/') + queue, {QStringLiteral("*.pdf")}, QDir::Files);
    while (it.hasNext())
      files.insert(it.next());
    return files;
  };
  const QSet<QString> before = pdfs();
  QPrinter printer(QPrinter::HighResolution);
  printer.setPrinterName(queue);
  map->Print(printer, MapTime);

  QString text, pdf;
  // Polls for up to 90 seconds; a new PDF is accepted only once its text contains "Kartenstand",
  // otherwise polling goes on.
  ASSERT_TRUE(testutil::WaitUntil(
      [&] {
        for (const QString &f : pdfs() - before) {
          QProcess p;
          p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), f, QStringLiteral("-")});
          p.waitForFinished(20000);
          text = QString::fromUtf8(p.readAllStandardOutput());
          pdf = f;
          if (text.contains(QStringLiteral("Kartenstand")))
            return true;
        }
        return false;
      },
      90000))
      << "no printout in " << outDir.toStdString();
  // simplified() collapses the layout's spacing and line breaks so each expected phrase matches as
  // one run of words.
  const QString flat = text.simplified();
  EXPECT_TRUE(flat.contains(QStringLiteral("Ausdruck BravikMap -- Kartendaten © Testkacheln "
                                           "https://kacheln.example/lizenz © Quadranten-Lizenz")))
      << text.toStdString();
  EXPECT_TRUE(flat.contains(QStringLiteral("Ausdruck Kartenstand vom 141530dec26"))) << text.toStdString();

  // The page as a picture: the overlay's four quadrant colours are on it.
  QProcess ppm;
  // Renders the single page at 30 dpi into seite.png in the test directory.
  ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, dir.filePath("seite")});
  ASSERT_TRUE(ppm.waitForFinished(30000));
  const QImage page(dir.filePath("seite.png"));
  ASSERT_FALSE(page.isNull());
  int red = 0, green = 0, blue = 0;
  // Counts nearly pure red, green and blue pixels (one channel above 200, the other two below 60);
  // more than 100 of each shows those overlay colours reached the page.
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c(page.pixel(x, y));
      red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      green += c.green() > 200 && c.red() < 60 && c.blue() < 60;
      blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
    }
  EXPECT_GT(red, 100);
  EXPECT_GT(green, 100);
  EXPECT_GT(blue, 100);
}

} // namespace
