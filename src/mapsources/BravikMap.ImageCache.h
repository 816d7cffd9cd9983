#pragma once
// The map's image cache: turns an image source string into a loaded picture once and keeps it
// for the lifetime of the map, so that elements can draw the same picture many times.
//
// Sources, first rule that applies:
//   - an embedded picture of the map (any letter case); "custom/<name>.png" beside the program
//     replaces it (srcResourceCustom), so an installation can change built-in pictures;
//   - "OPXTZ_..." (exact case): a tactical sign drawn by the sign generator (srcTZGenerator);
//     never touches the file system;
//   - "PNGDATA_..." / "SVGDATA_...": pictures stored in the database (not supported, fails);
//   - otherwise a file name (relative to the current directory; else "custom/<name>.png"),
//     typed by its extension: .png, .jpg/.jpeg, .ico, .bmp, .svg (srcFilesystem).
// Entries are never removed; a source that failed is not remembered and is tried again on the
// next look-up. Loading errors never reach the caller (they are kept in LastError).
// GUI thread only.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class QSvgRenderer;

enum TImageSource { srcResource, srcResourceCustom, srcFilesystem, srcDatabase, srcTZGenerator };

// A loaded picture: a raster picture, or an SVG drawing that is rendered at the sizes asked for.
class TBravikGraphic {
public:
  explicit TBravikGraphic(const QImage &image);
  // Raises EOPXError when the data is no SVG drawing.
  static std::unique_ptr<TBravikGraphic> FromSvg(const QByteArray &svg);
  ~TBravikGraphic();

  bool IsSvg() const { return pSvg != nullptr; }
  // Natural size (SVG: its default size).
  QSize Size() const { return imgRaster.size(); }
  // The picture at its natural size (SVG: rendered once).
  const QImage &Image() const { return imgRaster; }
  // SVG: rendered at that width, height in proportion, kept for the next call; raster: Image().
  const QImage &Rendered(int width) const;

private:
  TBravikGraphic() = default;
  QImage imgRaster;
  std::unique_ptr<QSvgRenderer> pSvg;
  mutable QHash<int, QImage> renderedByWidth;
};

struct TImageCacheEntry {
  QString Source;                      // the key
  TBravikGraphic *Picture = nullptr;   // owned by the cache, valid for its lifetime
  TImageSource SourceType = srcFilesystem;
};

class TBravikMap_ImageCache : public QObject {
  Q_OBJECT
public:
  // appDir: the installation folder (its "custom" folder may replace pictures).
  explicit TBravikMap_ImageCache(QObject *AOwner = nullptr, const QString &appDir = QString());
  ~TBravikMap_ImageCache() override;

  void SetAppDir(const QString &Value) { sAppDir = Value; }
  const QString &AppDir() const { return sAppDir; }

  // Looks the source up and loads it when it is not cached yet; false for an empty source, a
  // source that cannot be found and any loading error.
  bool GetImageEntry(const QString &Source, TImageCacheEntry &ImageCacheEntry);
  TBravikGraphic *GetImage(const QString &Source);
  // Registers a loaded picture (the cache takes it over); the same picture object gives the
  // same key: "INT" + the object's identity in upper-case hex, at least 10 digits.
  QString AddNewImage(std::unique_ptr<TBravikGraphic> Image, TImageSource SourceType);
  QString AddNewImage(TBravikGraphic *Image, TImageSource SourceType);

  int GetIndex(const QString &Source) const;
  int GetIndex(const TBravikGraphic *Image) const;
  int Count() const { return int(arrEntries.size()); }
  // Number of pictures actually loaded (not registered) since creation.
  int LoadCount() const { return iLoadCount; }
  const QString &LastError() const { return sLastError; }

private:
  std::unique_ptr<TBravikGraphic> LoadImage(const QString &Source, TImageSource &type);
  QString CustomFile(const QString &name) const;

  QString sAppDir;
  QList<TImageCacheEntry> arrEntries;
  QHash<QString, int> indexBySource;
  std::vector<std::unique_ptr<TBravikGraphic>> owned;
  int iLoadCount = 0;
  QString sLastError;
};
