#pragma once
// The property inspector of map elements: a small tree of categories (always expanded) holding
// named items whose value is shown and edited as text, and the items the element types share
// (a point, the pen, a brush, the font). Each element type fills it in its
// DataInspector_GetProperties; GUI thread only.
#include <QHash>
#include <QTreeWidget>

#include <functional>

class TBravikMapElement;

// A small property inspector: categories (always expanded) holding named items whose value is
// shown and edited as text. Changing a value asks OnItemValueChanging first (which may refuse),
// then stores it through the item's setter and reports OnItemValueChanged.
class TBravikDataInspector : public QTreeWidget {
  Q_OBJECT
public:
  using Getter = std::function<QString()>;
  using Setter = std::function<bool(const QString &)>; // false: the text was not taken

  explicit TBravikDataInspector(QWidget *parent = nullptr);
  // Removes every item and unhooks the notifications.
  void Clear();
  void AddCategory(const QString &Category);
  void AddItem(const QString &Category, const QString &Caption, Getter get, Setter set);
  QStringList Categories() const;
  QStringList Captions(const QString &Category) const;
  QString Value(const QString &Caption) const;
  // The edit path of the tree: false when refused, unknown or not taken.
  bool SetValue(const QString &Caption, const QString &Text);

  std::function<void()> OnItemValueChanged;
  std::function<void(bool &AllowChange)> OnItemValueChanging;
  std::function<void()> OnDataValueChanged;

private:
  struct Item {
    QTreeWidgetItem *node = nullptr;
    Getter get;
    Setter set;
  };
  QTreeWidgetItem *CategoryNode(const QString &Category) const;
  QHash<QString, Item> items;
  bool bUpdating = false;
};

// Items the element types share, in their text forms: a position as "lat; lon" with "." as
// decimal separator (lat -90 ... 90, lon -180 ... 180), a pen as "#rrggbb; width" (0 ... 100),
// a brush as "#rrggbb", a font in Qt's font text. A text that does not convert is not taken.
// Point k of the element, in category "Grunddaten" (the list grows to hold it when set).
void AddPointItem(TBravikDataInspector &Inspector, TBravikMapElement *e, const QString &Caption,
                  int k);
// "Linie" (pen), "Schriftart" (font) and a brush item of the given caption, in "Formatierung".
void AddPenItem(TBravikDataInspector &Inspector, TBravikMapElement *e);
void AddBrushItem(TBravikDataInspector &Inspector, TBravikMapElement *e, const QString &Caption);
void AddFontItem(TBravikDataInspector &Inspector, TBravikMapElement *e);
