/*
 * Looks up embedded files by name without regard to case and reads templates from the "views"
 * resource folder as text. Every lookup first registers the compiled-in resource sets, so callers
 * need no setup call of their own.
 */
#include "WachtafelResources.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QtCore/qglobal.h>

#include "BravikSys.Exceptions.h"
#include "BravikSys.TextLines.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAll() {
  Q_INIT_RESOURCE(shell);
  Q_INIT_RESOURCE(map);
  Q_INIT_RESOURCE(views);
  // Further qrc files of this folder are registered here, one line each.
}

void WachtafelInitResources() {
  static bool done = false;
  if (!done) {
    // The flag is set before registering, so every later call returns at once.
    done = true;
    initAll();
  }
}

QString FindResource(const QString &folder, const QString &name) {
  WachtafelInitResources();
  const QDir dir(QStringLiteral(":/") + folder);
  // Only files directly in the folder are compared; the first case-insensitive match wins.
  for (const QString &entry : dir.entryList(QDir::Files))
    if (entry.compare(name, Qt::CaseInsensitive) == 0)
      return dir.filePath(entry);
  return {};
}

QString loadresource(const QString &name) {
  const QString path = FindResource(QStringLiteral("views"), name);
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
    throw EOPXNotFound(QStringLiteral("Ressource %1 nicht gefunden").arg(name));
  const QByteArray bytes = f.readAll();
  QString text;
  // A UTF-8 byte-order mark switches to UTF-8 and is dropped; Latin-1 is used when no Windows-1252
  // decoder is available.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    QStringDecoder cp1252("windows-1252");
    text = cp1252.isValid() ? cp1252(bytes) : QString::fromLatin1(bytes);
  }
  return JoinLinesCrLf(text);
}
