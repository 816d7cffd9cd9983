/*
 * Walks element paths in a DOM tree, optionally creating the missing elements. Typed readers
 * layered on GetNodeText treat an empty or unparsable text like a missing node and return the
 * default.
 */
#include "BravikSys.XMLhelper.h"

#include <QDomDocument>
#include <QDomElement>

QDomNode FindNode(QDomNode start, const QStringList &path, bool create) {
  QDomNode current = start;
  for (const QString &name : path) {
    if (current.isNull())
      return QDomNode();
    QDomElement child = current.firstChildElement(name);
    if (child.isNull()) {
      if (!create)
        return QDomNode();
      // A document node has no owner document, so it is used itself to create the child.
      QDomDocument doc = current.isDocument() ? current.toDocument() : current.ownerDocument();
      if (doc.isNull())
        return QDomNode();
      child = doc.createElement(name);
      current.appendChild(child);
    }
    current = child;
  }
  return current;
}

QString GetNodeText(const QDomNode &start, const QStringList &path, const QString &def) {
  const QDomNode node = FindNode(start, path, false);
  if (node.isNull())
    return def;
  // Non-element nodes, such as attributes, give their node value.
  const QString text = node.isElement() ? node.toElement().text() : node.nodeValue();
  return text.isEmpty() ? def : text;
}

QString GetNodeString(const QDomNode &node, const QString &name, const QString &def) {
  return GetNodeText(node, QStringList{name}, def);
}

int GetNodeInt(const QDomNode &node, const QString &name, int def) {
  bool ok = false;
  // " 42 " gives 42; "4.2" or "" give def.
  const int v = GetNodeString(node, name, QString()).trimmed().toInt(&ok);
  return ok ? v : def;
}

bool GetNodeBool(const QDomNode &node, const QString &name, bool def) {
  const QString text = GetNodeString(node, name, QString()).trimmed();
  bool ok = false;
  // "2" gives true and "0" false; words other than true/false, such as "yes", give def.
  const qlonglong v = text.toLongLong(&ok);
  if (ok)
    return v != 0;
  if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
    return true;
  if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
    return false;
  return def;
}
