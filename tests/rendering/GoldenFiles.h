#pragma once
// Golden files of the page engines: real line breaks in the files only make them readable and
// are dropped; "<CR>" and "<LF>" stand for the characters 13 and 10.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

inline QString GoldenPath(const QString &group, const QString &name, const QString &file) {
  return QStringLiteral(WACHTAFEL_TEST_DATA "/") + group + u'/' + name + u'/' + file;
}

inline bool GoldenExists(const QString &group, const QString &name, const QString &file) {
  return QFile::exists(GoldenPath(group, name, file));
}

inline QString ReadGolden(const QString &group, const QString &name, const QString &file) {
  QFile f(GoldenPath(group, name, file));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("<golden file missing: %1>").arg(f.fileName());
  QString text = QString::fromUtf8(f.readAll());
  text.remove(u'\n').remove(u'\r');
  return text.replace(QLatin1String("<CR>"), QLatin1String("\r")).replace(QLatin1String("<LF>"), QLatin1String("\n"));
}

// The case folders of a group, sorted.
inline QStringList GoldenCases(const QString &group) {
  return QDir(QStringLiteral(WACHTAFEL_TEST_DATA "/") + group).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
