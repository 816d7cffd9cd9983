#pragma once
// Text read as a list of lines (CR LF, LF or a lone CR end a line) and joined again with CR LF
// after every line, as templates and statements are handed on.
#include <QString>
#include <QStringList>

inline QString JoinLinesCrLf(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  QString out;
  out.reserve(text.size() + lines.size());
  for (const QString &l : lines)
    out += l + QLatin1String("\r\n");
  return out;
}
