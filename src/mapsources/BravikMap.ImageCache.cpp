/*
 * Turns image source strings into TBravikGraphic objects once and keeps them for the cache's
 * lifetime. A TBravikGraphic holds either a raster picture or an SVG renderer plus a raster at its
 * default size and a per-width cache of renderings. The cache keeps three structures in step:
 * arrEntries (the entries), indexBySource (source to index in arrEntries) and owned (the objects
 * themselves). GetImageEntry is the way in: it looks up the source, otherwise calls LoadImage,
 * which picks a loader by name form, prefix or extension and throws on failure. GetImageEntry
 * turns any throw into sLastError and a false result, and AddNewImage registers pictures made
 * elsewhere under a generated key.
 */
#include "BravikMap.ImageCache.h"

#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Generator.h"
#include "WachtafelResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

// =============================================================================================
// TBravikGraphic

TBravikGraphic::TBravikGraphic(const QImage &image) : imgRaster(image) {
  // Drawn many times onto the map's canvas: in the form the painter blends without converting.
  if (imgRaster.hasAlphaChannel() && imgRaster.format() != QImage::Format_ARGB32_Premultiplied)
    imgRaster.convertTo(QImage::Format_ARGB32_Premultiplied);
}
TBravikGraphic::~TBravikGraphic() = default;

// The default constructor is private, so this is the only way to get a graphic with pSvg set. If
// the data is no SVG, the unique_ptr frees the half-built object when the exception leaves.
std::unique_ptr<TBravikGraphic> TBravikGraphic::FromSvg(const QByteArray &svg) {
  std::unique_ptr<TBravikGraphic> g(new TBravikGraphic());
  g->pSvg = std::make_unique<QSvgRenderer>(svg);
  if (!g->pSvg->isValid())
    throw EOPXError(QStringLiteral("SVG-Grafik konnte nicht gelesen werden"));
  QSize size = g->pSvg->defaultSize();
  if (size.isEmpty())
    size = QSize(100, 100);
  // Bounded so that a drawing with absurd dimensions cannot exhaust memory.
  size = size.boundedTo(QSize(4096, 4096));
  g->imgRaster = QImage(size, QImage::Format_ARGB32_Premultiplied);
  g->imgRaster.fill(Qt::transparent);
  QPainter p(&g->imgRaster);
  g->pSvg->render(&p);
  return g;
}

// Returns a reference into the object. A new width is inserted into a QHash, which may move its
// values, so use the result before asking for another new width.
const QImage &TBravikGraphic::Rendered(int width) const {
  if (!pSvg || width <= 0 || imgRaster.isNull())
    return imgRaster;
  auto it = renderedByWidth.constFind(width);
  if (it != renderedByWidth.constEnd())
    return *it;
  // The height keeps the aspect of the natural-size raster. For example, a 100x50 drawing asked
  // for at width 200 gives round(200*50/100) = 100, so 200x100. The cache key is the requested
  // width, not the clamped one, so 5000 and 6000 each store their own 4096-wide image.
  const int w = std::min(width, 4096);
  const int h = std::clamp(qRound(double(w) * imgRaster.height() / imgRaster.width()), 1, 4096);
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    pSvg->render(&p);
  }
  return *renderedByWidth.insert(width, img);
}

// =============================================================================================
// TBravikMap_ImageCache

TBravikMap_ImageCache::TBravikMap_ImageCache(QObject *AOwner, const QString &appDir)
    : QObject(AOwner), sAppDir(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir) {
  WachtafelInitResources();
}

TBravikMap_ImageCache::~TBravikMap_ImageCache() = default;

int TBravikMap_ImageCache::GetIndex(const QString &Source) const {
  return indexBySource.value(Source, -1);
}

// Linear scan by object identity. AddNewImage uses it to spot a picture that is already
// registered.
int TBravikMap_ImageCache::GetIndex(const TBravikGraphic *Image) const {
  for (int i = 0; i < arrEntries.size(); ++i)
    if (arrEntries[i].Picture == Image)
      return i;
  return -1;
}

// A failed source leaves no entry behind, so the next call with the same source tries to load it
// again.
bool TBravikMap_ImageCache::GetImageEntry(const QString &Source, TImageCacheEntry &ImageCacheEntry) {
  if (Source.isEmpty())
    return false;
  int idx = GetIndex(Source);
  if (idx < 0) {
    try {
      TImageSource type = srcFilesystem;
      std::unique_ptr<TBravikGraphic> g = LoadImage(Source, type);
      if (!g)
        return false;
      // Only pictures loaded here are counted; AddNewImage never changes iLoadCount.
      ++iLoadCount;
      TImageCacheEntry e;
      e.Source = Source;
      e.Picture = g.get();
      e.SourceType = type;
      // The object moves into owned before the entry is appended. The index stored is size-1,
      // which is the new entry's position because entries are never removed.
      owned.push_back(std::move(g));
      arrEntries.append(e);
      idx = int(arrEntries.size()) - 1;
      indexBySource.insert(Source, idx);
    } catch (const std::exception &ex) {
      sLastError = ErrorMessage(ex);
      return false;
    } catch (...) {
      sLastError = QStringLiteral("Unbekannter Fehler beim Laden von %1").arg(Source);
      return false;
    }
  }
  // Copies the entry. Its Picture pointer stays valid because owned never shrinks.
  ImageCacheEntry = arrEntries[idx];
  return true;
}

TBravikGraphic *TBravikMap_ImageCache::GetImage(const QString &Source) {
  TImageCacheEntry e;
  return GetImageEntry(Source, e) ? e.Picture : nullptr;
}

// The raw pointer is wrapped at once, so the cache owns it from here on.
QString TBravikMap_ImageCache::AddNewImage(TBravikGraphic *Image, TImageSource SourceType) {
  return AddNewImage(std::unique_ptr<TBravikGraphic>(Image), SourceType);
}

QString TBravikMap_ImageCache::AddNewImage(std::unique_ptr<TBravikGraphic> Image,
                                           TImageSource SourceType) {
  if (!Image)
    return QString();
  const int known = GetIndex(Image.get());
  if (known >= 0) {
    (void)Image.release(); // already owned by the cache
    return arrEntries[known].Source;
  }
  // For an object at address 0x7F3A12, the hex is "7F3A12", padded to "00007F3A12", giving the key
  // "INT00007F3A12". Longer addresses are not cut.
  const QString key =
      QStringLiteral("INT") +
      QString::number(quintptr(Image.get()), 16).toUpper().rightJustified(10, QLatin1Char('0'));
  TImageCacheEntry e;
  e.Source = key;
  e.Picture = Image.get();
  e.SourceType = SourceType;
  owned.push_back(std::move(Image));
  arrEntries.append(e);
  indexBySource.insert(key, int(arrEntries.size()) - 1);
  return key;
}

// For an appDir of "/opt/app" and the name "flag", this gives "/opt/app/custom/flag.png".
QString TBravikMap_ImageCache::CustomFile(const QString &name) const {
  return QDir(sAppDir).filePath(QStringLiteral("custom/") + name + QStringLiteral(".png"));
}

namespace {

// The explicit format makes the reader use that decoder instead of guessing from the content. A
// null result throws with the reader's error text.
QImage ReadImage(const QString &file, const char *format) {
  QImageReader reader(file, format);
  QImage img = reader.read();
  if (img.isNull())
    throw EOPXError(QStringLiteral("Bilddatei %1 konnte nicht gelesen werden: %2")
                        .arg(file, reader.errorString()));
  return img;
}

} // namespace

// Sets type for the branch it takes. It returns nullptr only when no file is found, and then
// writes sLastError itself. Every other failure throws and is caught in GetImageEntry.
std::unique_ptr<TBravikGraphic> TBravikMap_ImageCache::LoadImage(const QString &Source,
                                                                 TImageSource &type) {
  // Embedded pictures (names without a path).
  if (!Source.contains(QLatin1Char('/')) && !Source.contains(QLatin1Char('\\'))) {
    // A bare name that is not an embedded picture falls through to the rules below and is then
    // treated as a file name.
    const QString res = FindResource(QStringLiteral("map"), Source);
    if (!res.isEmpty()) {
      // The custom file is looked at only when an embedded picture of that name exists.
      const QString custom = CustomFile(Source);
      if (QFileInfo(custom).isFile()) {
        type = srcResourceCustom;
        return std::make_unique<TBravikGraphic>(ReadImage(custom, "PNG"));
      }
      type = srcResource;
      return std::make_unique<TBravikGraphic>(ReadImage(res, "PNG"));
    }
  }

  if (Source.startsWith(QLatin1String("OPXTZ_"))) {
    type = srcTZGenerator;
    return TBravikGraphic::FromSvg(TOPXTZGen::GetSVGfromString(Source).toUtf8());
  }

  if (Source.startsWith(QLatin1String("PNGDATA_")))
    throw EOPXError(QStringLiteral("\"PNG-Bild aus der Datenbank laden\" derzeit nicht implementiert"));
  if (Source.startsWith(QLatin1String("SVGDATA_")))
    throw EOPXError(QStringLiteral("\"SVG-Bild aus der Datenbank laden\" derzeit nicht implementiert"));

  // Backslashes are turned into slashes only in relative sources. The result is resolved against
  // the current directory.
  QString file = QDir::current().absoluteFilePath(
      QDir::isAbsolutePath(Source) ? Source : QString(Source).replace(QLatin1Char('\\'), QLatin1Char('/')));
  if (!QFileInfo(file).isFile()) {
    // The fallback appends ".png" to the whole source, so the file found here always has a png
    // extension.
    file = CustomFile(Source);
    if (!QFileInfo(file).isFile()) {
      sLastError = QStringLiteral("Bild %1 wurde nicht gefunden").arg(Source);
      return nullptr;
    }
  }
  type = srcFilesystem;
  // The extension is lower-cased, so "Logo.JPG" goes to the JPEG branch.
  const QString ext = QFileInfo(file).suffix().toLower();
  if (ext == QLatin1String("png"))
    return std::make_unique<TBravikGraphic>(ReadImage(file, "PNG"));
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
    return std::make_unique<TBravikGraphic>(ReadImage(file, "JPEG"));
  if (ext == QLatin1String("ico"))
    return std::make_unique<TBravikGraphic>(ReadImage(file, "ICO"));
  if (ext == QLatin1String("bmp"))
    return std::make_unique<TBravikGraphic>(ReadImage(file, "BMP"));
  if (ext == QLatin1String("svg")) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      throw EOPXError(QStringLiteral("Bilddatei %1 konnte nicht gelesen werden: %2")
                          .arg(file, f.errorString()));
    // SVG drawings are small; a multi-megabyte file is no picture for the map.
    constexpr qint64 MaxSvg = 8 * 1024 * 1024;
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory.
    if (f.size() > MaxSvg)
      throw EOPXError(QStringLiteral("Bilddatei %1 ist zu groß").arg(file));
    return TBravikGraphic::FromSvg(f.readAll());
  }
  throw EOPXError(QStringLiteral("Unbekanntes Bildformat"));
}
