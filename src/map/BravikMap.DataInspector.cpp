/*
 * Provides a two-column property tree plus helpers that add the point, pen, brush and font items
 * of map elements. Items are found by caption in a hash, and each item holds its tree node, a
 * getter and a setter. A user edit arrives through itemChanged and goes to SetValue, which asks
 * OnItemValueChanging, calls the setter and writes the getter's text back into the node. bUpdating
 * marks the text changes the code itself makes, so the handler does not treat them as user edits.
 */
#include "BravikMap.DataInspector.h"

#include "BravikSys.Exceptions.h"
#include "opxmapcomponent.h"

#include <cmath>

// =============================================================================================
// TBravikDataInspector

TBravikDataInspector::TBravikDataInspector(QWidget *parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int column) {
    // Changes made by the code itself, edits of the caption column and category nodes (which have
    // no parent) are not treated as user edits.
    if (bUpdating || column != 1 || !node->parent())
      return;
    const QString caption = node->text(0);
    bool taken = false;
    try { // a setter's error must not leave Qt's signal
      // At this point the node's text is the user's edit, and the stored value is still the old
      // one.
      taken = SetValue(caption, node->text(1));
    } catch (const std::exception &e) {
      qWarning("Eigenschaft %s: %s", qUtf8Printable(caption), qUtf8Printable(ErrorMessage(e)));
    } catch (...) {
      qWarning("Eigenschaft %s: unbekannter Fehler", qUtf8Printable(caption));
    }
    if (!taken) {
      // refused or not taken: show the stored value again
      const auto it = items.constFind(caption);
      if (it != items.constEnd()) {
        bUpdating = true;
        node->setText(1, it->get());
        bUpdating = false;
      }
    }
  });
}

void TBravikDataInspector::Clear() {
  bUpdating = true;
  clear();
  bUpdating = false;
  // The hash entries point at nodes that clear() deleted, so they must go too.
  items.clear();
  OnItemValueChanged = nullptr;
  OnItemValueChanging = nullptr;
  OnDataValueChanged = nullptr;
}

QTreeWidgetItem *TBravikDataInspector::CategoryNode(const QString &Category) const {
  // A linear search over the top-level nodes, returning the first one whose text matches.
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->text(0) == Category)
      return topLevelItem(i);
  return nullptr;
}

void TBravikDataInspector::AddCategory(const QString &Category) {
  // Adding a category that already exists does nothing.
  if (CategoryNode(Category))
    return;
  auto *node = new QTreeWidgetItem(this, QStringList{Category});
  node->setExpanded(true);
}

void TBravikDataInspector::AddItem(const QString &Category, const QString &Caption, Getter get,
                                   Setter set) {
  AddCategory(Category);
  bUpdating = true;
  // The getter runs once here to give the item its first text.
  auto *node = new QTreeWidgetItem(CategoryNode(Category), QStringList{Caption, get()});
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  bUpdating = false;
  // An existing item with the same caption is replaced in the hash.
  items.insert(Caption, Item{node, std::move(get), std::move(set)});
}

QStringList TBravikDataInspector::Categories() const {
  QStringList out;
  for (int i = 0; i < topLevelItemCount(); ++i)
    out << topLevelItem(i)->text(0);
  return out;
}

QStringList TBravikDataInspector::Captions(const QString &Category) const {
  QStringList out;
  if (QTreeWidgetItem *c = CategoryNode(Category))
    for (int i = 0; i < c->childCount(); ++i)
      out << c->child(i)->text(0);
  return out;
}

QString TBravikDataInspector::Value(const QString &Caption) const {
  const auto it = items.constFind(Caption);
  return it == items.constEnd() ? QString() : it->get();
}

bool TBravikDataInspector::SetValue(const QString &Caption, const QString &Text) {
  const auto it = items.constFind(Caption);
  if (it == items.constEnd() || !it->set)
    return false;
  bool allow = true;
  // The hook sees only the allow flag, not the caption or the text.
  if (OnItemValueChanging)
    OnItemValueChanging(allow);
  if (!allow || !it->set(Text))
    return false;
  bUpdating = true;
  // The node shows the getter's form of the value, e.g. "48.1;11.5" is shown as "48.100000;
  // 11.500000".
  it->node->setText(1, it->get());
  bUpdating = false;
  if (OnItemValueChanged)
    OnItemValueChanged();
  return true;
}

namespace {

// Inspector text forms: a position as "lat; lon" with "." as decimal separator, a pen as
// "#rrggbb; width", a brush as "#rrggbb", a font in Qt's font text.
QString PositionText(const TMapPosition &p) {
  return QString::number(p.lat, 'f', 6) + QStringLiteral("; ") + QString::number(p.lon, 'f', 6);
}

bool ParsePosition(const QString &t, TMapPosition &p) {
  const QStringList parts = t.split(QLatin1Char(';'));
  if (parts.size() != 2)
    return false;
  bool ok1 = false, ok2 = false;
  const double lat = parts[0].trimmed().toDouble(&ok1), lon = parts[1].trimmed().toDouble(&ok2);
  if (!ok1 || !ok2 || std::abs(lat) > 90 || std::abs(lon) > 180)
    return false;
  p = TMapPosition(lat, lon);
  return true;
}

QString PenText(const QPen &p) {
  return p.color().name() + QStringLiteral("; ") + QString::number(p.width());
}

QString BrushText(const QBrush &b) { return b.color().name(); }

} // namespace

void AddPointItem(TBravikDataInspector &ins, TBravikMapElement *e, const QString &caption, int k) {
  ins.AddItem(
      QStringLiteral("Grunddaten"), caption,
      [e, k] { return k < e->Koordinaten().size() ? PositionText(e->Koordinaten().at(k)) : QString(); },
      [e, k](const QString &t) {
        TMapPosition p;
        if (!ParsePosition(t, p))
          return false;
        QList<TMapPosition> pts = e->Koordinaten();
        // The list is padded with copies of p, e.g. with one point and k = 3, points 1 to 3 all
        // become p.
        while (pts.size() <= k)
          pts.append(p);
        pts[k] = p;
        e->SetKoordinaten(pts);
        return true;
      });
}

void AddPenItem(TBravikDataInspector &ins, TBravikMapElement *e) {
  ins.AddItem(QStringLiteral("Formatierung"), QStringLiteral("Linie"), [e] { return PenText(e->Pen()); },
              [e](const QString &t) {
                const QStringList parts = t.split(QLatin1Char(';'));
                // Any colour text that QColor accepts is taken, including names; anything else is
                // refused.
                const QColor c(parts.value(0).trimmed());
                bool ok = true;
                // The width part is optional: "#ff0000" keeps the present width, while "#ff0000;
                // x" is refused.
                const int w = parts.size() > 1 ? parts[1].trimmed().toInt(&ok) : e->Pen().width();
                if (!c.isValid() || !ok || w < 0 || w > 100)
                  return false;
                QPen p = e->Pen();
                p.setColor(c);
                p.setWidth(w);
                e->SetPen(p);
                return true;
              });
}

void AddBrushItem(TBravikDataInspector &ins, TBravikMapElement *e, const QString &caption) {
  ins.AddItem(QStringLiteral("Formatierung"), caption, [e] { return BrushText(e->Brush()); },
              [e](const QString &t) {
                // Only the brush colour changes; its style is kept.
                const QColor c(t.trimmed());
                if (!c.isValid())
                  return false;
                QBrush b = e->Brush();
                b.setColor(c);
                e->SetBrush(b);
                return true;
              });
}

void AddFontItem(TBravikDataInspector &ins, TBravikMapElement *e) {
  ins.AddItem(QStringLiteral("Formatierung"), QStringLiteral("Schriftart"),
              [e] { return e->Font().toString(); },
              [e](const QString &t) {
                QFont f;
                // Text that QFont cannot parse is refused, and the font stays unchanged.
                if (!f.fromString(t))
                  return false;
                e->SetFont(f);
                return true;
              });
}

