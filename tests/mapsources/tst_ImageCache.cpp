// The map's image cache: embedded pictures, the "custom" folder, files, tactical signs and
// registered pictures; each source loaded once, failures reported as false and retried later.
#include "BravikMap.ImageCache.h"
#include "OPX.TZ.Generator.h"
#include "TestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ImageCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(work.isValid());
    QDir(app.path()).mkpath(QStringLiteral("custom"));
    oldCurrent = QDir::currentPath();
    QDir::setCurrent(work.path()); // relative file names are taken against the current folder
  }
  void TearDown() override { QDir::setCurrent(oldCurrent); }

  static void SavePicture(const QString &file, const QColor &c, QSize size = QSize(8, 4)) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(c);
    ASSERT_TRUE(img.save(file));
  }

  QTemporaryDir app, work;
  QString oldCurrent;
};

} // namespace

TEST_F(ImageCacheTest, EachSourceIsLoadedOnce) {
  SavePicture(work.filePath("hydrant.png"), Qt::red);
  TBravikMap_ImageCache cache(nullptr, app.path());
  TImageCacheEntry first, second;
  ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("hydrant.png"), first));
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("hydrant.png"), second));
  EXPECT_EQ(first.Picture, second.Picture);
  EXPECT_EQ(second.SourceType, srcFilesystem);
  EXPECT_EQ(cache.LoadCount(), 1);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(first.Picture->Size(), QSize(8, 4));
  EXPECT_EQ(cache.GetIndex(QStringLiteral("hydrant.png")), 0);
  EXPECT_EQ(cache.GetIndex(QStringLiteral("HYDRANT.png")), -1); // exact case
  EXPECT_EQ(cache.GetIndex(first.Picture), 0);
}

TEST_F(ImageCacheTest, SourcesThatFail) {
  ASSERT_TRUE(testutil::WriteAll(work.filePath("bild.gif"), "GIF89a")); // no supported type
  ASSERT_TRUE(testutil::WriteAll(work.filePath("kaputt.png"), "keine PNG-Daten"));
  TBravikMap_ImageCache cache(nullptr, app.path());
  struct Case {
    const char *source;
    const char *error; // part of LastError
  } cases[] = {
      {"", nullptr},
      {"fehlt.png", "nicht gefunden"},
      {"bild.gif", "Unbekanntes Bildformat"},
      {"kaputt.png", "konnte nicht gelesen werden"},
      {"PNGDATA_17", "\"PNG-Bild aus der Datenbank laden\" derzeit nicht implementiert"},
      {"SVGDATA_17", "\"SVG-Bild aus der Datenbank laden\" derzeit nicht implementiert"},
      {"OPXTZ_!!!", nullptr},
  };
  for (const Case &c : cases) {
    TImageCacheEntry e;
    EXPECT_FALSE(cache.GetImageEntry(QString::fromLatin1(c.source), e)) << c.source;
    EXPECT_EQ(cache.GetImage(QString::fromLatin1(c.source)), nullptr) << c.source;
    if (c.error) {
      EXPECT_TRUE(cache.LastError().contains(QString::fromUtf8(c.error)))
          << c.source << ": " << cache.LastError().toStdString();
    }
  }
  EXPECT_EQ(cache.Count(), 0);
  // A failure is not remembered: once the file is there, it loads.
  SavePicture(work.filePath("fehlt.png"), Qt::blue);
  EXPECT_NE(cache.GetImage(QStringLiteral("fehlt.png")), nullptr);
}

TEST_F(ImageCacheTest, EmbeddedCustomAndSigns) {
  TBravikMap_ImageCache cache(nullptr, app.path());
  TImageCacheEntry e;
  ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("vivida_fadenkreuz"), e));
  EXPECT_EQ(e.SourceType, srcResource);
  EXPECT_EQ(e.Picture->Size(), QSize(32, 32));
  EXPECT_EQ(e.Picture->Image().pixelColor(0, 0).alpha(), 0);   // transparent corner
  EXPECT_EQ(e.Picture->Image().pixelColor(16, 2).alpha(), 255); // the cross

  // The installation's "custom" folder replaces a built-in picture ...
  SavePicture(app.filePath("custom/vivida_loading.png"), Qt::green, QSize(5, 5));
  ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("vivida_loading"), e));
  EXPECT_EQ(e.SourceType, srcResourceCustom);
  EXPECT_EQ(e.Picture->Size(), QSize(5, 5));
  ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("VIVIDA_Fadenkreuz"), e)); // any case
  EXPECT_EQ(e.SourceType, srcResource);
  // ... and serves names that are no file of the current folder.
  SavePicture(app.filePath("custom/sperrung.png"), Qt::yellow, QSize(6, 6));
  ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("sperrung"), e));
  EXPECT_EQ(e.SourceType, srcFilesystem);
  EXPECT_EQ(e.Picture->Size(), QSize(6, 6));

  // A tactical sign: the generator's SVG, rendered at the size asked for.
  const QString tz = TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">"));
  ASSERT_TRUE(cache.GetImageEntry(tz, e));
  EXPECT_EQ(e.SourceType, srcTZGenerator);
  EXPECT_TRUE(e.Picture->IsSvg());
  const QImage &at48 = e.Picture->Rendered(48);
  EXPECT_EQ(at48.width(), 48);
  EXPECT_EQ(&e.Picture->Rendered(48), &at48); // kept
  bool ink = false;
  for (int y = 0; y < at48.height(); ++y)
    for (int x = 0; x < at48.width(); ++x)
      ink = ink || at48.pixelColor(x, y).alpha() > 0;
  EXPECT_TRUE(ink);
  EXPECT_EQ(e.Picture->Image().size(),
            TBravikGraphic::FromSvg(TOPXTZGen::GetSVGfromString(tz).toUtf8())->Size());

  // SVG files too.
  ASSERT_TRUE(testutil::WriteAll(work.filePath("kreis.svg"),
                                 "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                 "<circle cx='5' cy='5' r='4' fill='red'/></svg>"));
  ASSERT_TRUE(cache.GetImageEntry(QStringLiteral("kreis.svg"), e));
  EXPECT_TRUE(e.Picture->IsSvg());
  EXPECT_EQ(e.Picture->Size(), QSize(20, 10));
}

TEST_F(ImageCacheTest, RegisteredPictures) {
  TBravikMap_ImageCache cache(nullptr, app.path());
  QImage img(3, 3, QImage::Format_ARGB32);
  img.fill(Qt::red);
  auto *pic = new TBravikGraphic(img);
  const QString key = cache.AddNewImage(pic, srcDatabase);
  EXPECT_TRUE(key.startsWith(QLatin1String("INT")));
  EXPECT_GE(key.size(), 13);
  EXPECT_EQ(key.mid(3), key.mid(3).toUpper());
  EXPECT_EQ(cache.AddNewImage(pic, srcDatabase), key); // same object: same key, one entry
  EXPECT_EQ(cache.Count(), 1);
  const QString other = cache.AddNewImage(std::make_unique<TBravikGraphic>(img), srcDatabase);
  EXPECT_NE(other, key);
  EXPECT_EQ(cache.GetImage(key), pic);
  EXPECT_EQ(cache.LoadCount(), 0);
}
