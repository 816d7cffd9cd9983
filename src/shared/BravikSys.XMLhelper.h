#pragma once
// Small readers over an XML document object model. They never raise: a missing node, an empty
// text or a value of the wrong kind gives the caller's default.
#include <QDomNode>
#include <QString>
#include <QStringList>

// Walks the path of element names from the start node, each step taking the first child
// element of that name. With `create`, missing elements are appended; without, a missing
// element gives a null node. An empty path gives the start node.
QDomNode FindNode(QDomNode start, const QStringList &path, bool create = false);
// Text content of the node at the path; the default when there is none or it is empty.
QString GetNodeText(const QDomNode &start, const QStringList &path, const QString &def);
QString GetNodeString(const QDomNode &node, const QString &name, const QString &def);
// The named child's text as an integer; the default when missing or no integer.
int GetNodeInt(const QDomNode &node, const QString &name, int def);
// The named child's text as a boolean: any integer (non-zero = true), or "True"/"False" in any
// letter case; the default otherwise.
bool GetNodeBool(const QDomNode &node, const QString &name, bool def);
