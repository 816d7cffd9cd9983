#pragma once
// The property string of a tactical sign as XML: reading it with duplicate attributes kept, and
// the one escaping rule for everything the signs write as XML text (property strings written by
// the assistant, texts and colours in the SVG documents).
#include <QList>
#include <QString>

// One attribute of a property string: name as written, value with references resolved.
struct TTZAttribut {
  QString name;
  QString value;
};

// The parsed property string: the element name and all attributes in document order,
// duplicates kept (a sign may carry two "iconbig").
struct TTZElement {
  QString name;
  QList<TTZAttribut> attributes;

  // The first occurrence of an attribute; found (when given) tells whether there was one.
  QString value(const QString &attr, bool *found = nullptr) const;
  bool has(const QString &attr) const;
};

// Reads a property string: a lone start tag "<typ a="1">", an empty-element tag "<typ a="1"/>"
// or a complete element "<typ a="1">...</typ>", optionally after an XML declaration.
// Unlike a DOM reader it keeps duplicate attributes. Throws EOPXXMLDataError when the text is
// not such an element.
TTZElement ReadTZElement(const QString &text);

// Text for a double-quoted attribute value or for element content: "&", "<", ">" and '"' as
// references; everything else, characters beyond ASCII included, as it stands.
QString TZXmlEscape(const QString &s);
