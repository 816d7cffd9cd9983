#pragma once
// Shared pieces of element XML and GPX: escaping, colour texts, numbers, picture payloads and
// the GPX document. Elements write their fragments by joining text and read them through a DOM
// (BravikMap.MapElements.cpp); this module keeps the forms they share in one place.
//
// Escaping: text values and attribute values are written with "&", "<", ">" and the double
// quote escaped, so a caption holding them still reads back. Before parsing, every "&" that does
// not start a known entity is escaped, so stored texts with bare ampersands still read.
//
// Picture payload: the picture's file bytes read one character per byte in the Windows code
// page 1252, that text as UTF-8, Base64-encoded (the form stored drawings already use).
#include "BravikMap.MapMath.h"
#include "BravikSys.Exceptions.h"

#include <QByteArray>
#include <QColor>
#include <QDomElement>
#include <QList>
#include <QString>

// Malformed element XML (a wrong number of points, a missing picture, ...).
class TBravikMapXMLDataException : public EOPXXMLDataError {
public:
  using EOPXXMLDataError::EOPXXMLDataError;
};

QString EscapeXMLValue(const QString &text);
// The text as the reader parses it: bare ampersands escaped, known entities kept.
QString EscapeBareAmpersands(const QString &text);

// Colour names of element XML ("clRed", "$00FF8000", decimal); system colour names
// ("clBtnFace", ...) read as the palette's colour of that role.
QString ElementColorToXML(const QColor &c);
bool ElementColorFromXML(const QString &text, QColor &c);

// Numbers other than coordinates: written in the process's number format, read with either
// "." or the process's decimal separator; def when missing or unreadable.
QString NumberToXML(double v);
double NumberFromXML(const QString &text, double def);

QString EncodeImagePayload(const QByteArray &fileBytes);
// False when the text is no payload. With rawFallback a Base64 text whose bytes are no UTF-8
// gives those bytes unchanged (older stored zoomed pictures).
bool DecodeImagePayload(const QString &payload, bool rawFallback, QByteArray &fileBytes);

// Direct child elements of that tag, in document order.
QList<QDomElement> ChildElements(const QDomElement &parent, const QString &tag);

// The GPX 1.1 document of one element: a route and a track through the points; withTrack false
// gives the document with an empty route and no track.
inline const char *GPXNamespace = "http://www.topografix.com/GPX/1/1";
QString BuildGPX(const QList<TMapPosition> &points, bool withTrack);
// Track points (else route points) of a GPX document, with or without the GPX namespace; empty
// for text that is no GPX.
QList<TMapPosition> ReadGPXPoints(const QString &gpx);
