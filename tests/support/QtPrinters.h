#pragma once
// Readable GoogleTest output for the Qt types the tests compare: without these, a failing
// EXPECT_EQ on a QString prints its bytes as a list of 2-byte objects. Every test program
// includes this header first (forced include, tests/CMakeLists.txt), so all its translation
// units agree on how these types print.
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) {
  *os << "QByteArray(\"" << b.toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}~").toStdString()
      << "\")";
}
inline void PrintTo(const QStringList &l, std::ostream *os) {
  *os << '{';
  for (qsizetype i = 0; i < l.size(); ++i)
    *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
  *os << '}';
}
inline void PrintTo(const QUrl &u, std::ostream *os) { *os << "QUrl(" << u.toString().toStdString() << ')'; }
inline void PrintTo(const QDateTime &d, std::ostream *os) {
  *os << "QDateTime(" << d.toString(Qt::ISODateWithMs).toStdString() << ')';
}
inline void PrintTo(const QDate &d, std::ostream *os) { *os << "QDate(" << d.toString(Qt::ISODate).toStdString() << ')'; }
inline void PrintTo(const QVariant &v, std::ostream *os) {
  *os << "QVariant(" << v.typeName() << ", " << v.toString().toStdString() << ')';
}
inline void PrintTo(const QPoint &p, std::ostream *os) { *os << "QPoint(" << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QPointF &p, std::ostream *os) { *os << "QPointF(" << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QSize &s, std::ostream *os) { *os << "QSize(" << s.width() << ", " << s.height() << ')'; }
inline void PrintTo(const QRect &r, std::ostream *os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}
inline void PrintTo(const QRectF &r, std::ostream *os) {
  *os << "QRectF(" << r.x() << ", " << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}
inline void PrintTo(const QColor &c, std::ostream *os) {
  *os << "QColor(" << c.name(QColor::HexArgb).toStdString() << ')';
}
