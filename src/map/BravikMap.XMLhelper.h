#pragma once
// Path readers over element XML for the map's settings: walk a path of element names, read a
// node's text as integer, colour or Boolean. They never raise; a missing node or a text that
// does not convert gives the caller's default.
//
// Colours are 32-bit values 0x00BBGGRR. Their text form is a colour name ("clBlack", "clRed",
// ...) for the named colours, otherwise "$" and eight hexadecimal digits; reading also takes
// decimal numbers.
#include <QDomNode>
#include <QString>
#include <QStringList>

using TColor = quint32;

// Walks from node through path[0] ... path[lastIndex], each step taking the first child element
// of that name; a missing one is appended when create is set, else the result is null. With
// lastIndex < 0 the result is node itself.
QDomNode GetNodeByPath(QDomNode node, const QStringList &path, int lastIndex, bool create);
int GetNodeInteger(const QDomNode &node, const QStringList &path, int lastIndex, int def);
TColor GetNodeColor(const QDomNode &node, const QStringList &path, int lastIndex, TColor def);
bool GetNodeBoolean(const QDomNode &node, const QStringList &path, int lastIndex, bool def);

QString ColorToString(TColor color);
// False when the text is no colour name, "$" + hexadecimal or decimal number.
bool StringToColor(const QString &text, TColor &color);
// Boolean texts: "0"/"1" (any integer), "True"/"False" in any letter case.
bool StringToBoolean(const QString &text, bool &value);
