#pragma once
// Tactical signs as SVG documents, built from a compact property string such as
//   <einheit iconbig="rettung" einheitstyp="zug" text="1" fgcolor="#000000" bgcolor="#ff0000">
// The element name is the sign type; every attribute adds a text, a mark or a symbol. Signs are
// laid out for a nominal height of 100 pixels. In image names a property string travels as
// "OPXTZ_" + Base64 of its UTF-8 bytes.
//
// This module knows nothing of the map nor of the assistant dialog (ui/): the map's image cache
// asks GetSVGfromString (or GetPNGfromString) for every picture whose name begins with "OPXTZ_".
// Needs Qt Core, Gui and Svg only.
#include "OPX.TZ.Xml.h"

#include <QImage>
#include <QString>
#include <QStringList>

// One tactical sign. All sizes are in pixels; height includes the space reserved above
// (offsetTop, for unit-size marks) and below (offsetBottom, for vehicle-kind marks).
class TOpxTaktZeichen {
public:
  // Parses the property string and sets every size (the creation step). Throws EOPXError
  // (EOPXXMLDataError for unreadable XML) when the string or a number in it cannot be read.
  TOpxTaktZeichen(const QString &eigenschaften, int size);

  // Builds the SVG document into svg and returns it; every call gives the same document.
  // Throws EOPXError on a non-numeric offset attribute.
  QStringList &getSVG();
  int getHeight() const { return height; }
  int getWidth() const { return width; }

  int height = 0;
  int width = 0;
  QString typ;
  QString fgcolor, bgcolor, textcolor;
  QString font;
  int fontHeight = 0;
  int offsetTop = 0;
  int offsetBottom = 0;
  QStringList svg;
  TTZElement xml;

private:
  void makeSVG();
  void add(const QString &line);
  // offsetTop and offsetBottom as creation set them; "add_offset_*" changes them while building
  int iOffsetTopErstellt = 0;
  int iOffsetBottomErstellt = 0;
};

// Stateless entry points for the map and for hosting programs.
class TOPXTZGen {
public:
  // The SVG document of a property string or of its "OPXTZ_" form, lines joined with CR LF.
  // Throws EOPXError when the sign cannot be built.
  static QString GetSVGfromString(const QString &sTZ);
  // The sign rendered at AHeight pixels height (1 to 8192) into an ARGB image with straight (not
  // premultiplied) colours, ready to be written as PNG. Needs a QGuiApplication (fonts).
  // Throws EOPXError on failure.
  static QImage GetPNGfromString(const QString &sTZ, int AHeight);
  // The "OPXTZ_" form of a property string (Base64 of its UTF-8 bytes).
  static QString EncodeTZ(const QString &eigenschaften);
  // A property string from either form: "OPXTZ_" (any letter case) + Base64 is decoded as
  // TIniFile::DecodeText does (a byte-order mark decides, else UTF-8 when the bytes are valid
  // UTF-8, else Windows-1252) and its first ".svg" removed.
  static QString DecodeTZ(const QString &sTZ);

  // What the generator draws, each in table order: the sign types with a base shape and the
  // values of "einheitstyp" and "fztyp" (the catalogue lists its own, see TZKatalog).
  static QStringList GrundformNamen();
  static QStringList EinheitTypNamen();
  static QStringList FzTypNamen();
};
