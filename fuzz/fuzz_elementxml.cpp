// Element XML read into a layer: garbled text must create nothing and never crash; reader
// errors are the map's own data errors; every element read must be written again in a form
// that reads back to one element of the same type, and that form must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include <QApplication>

#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"

namespace {
[[noreturn]] void Fail(const char *what, const QString &xml) {
  std::fprintf(stderr, "Element-XML: %s\n%s\n", what, qUtf8Printable(xml));
  std::abort();
}

struct World {
  QApplication *app;
  TBravikMap *map;
  TBravikMapLayer *layer;
  World() {
    static int argc = 1;
    static char name[] = "fuzz_elementxml";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
    map = new TBravikMap(); // never shown: reading does not draw
    layer = new TBravikMapLayer(map, 1, QStringLiteral("Fuzz"));
    map->AddLayer(layer);
  }
};

QList<TBravikMapElement *> ReadAll(TBravikMapLayer *layer, const QString &xml, bool mustNotRaise) {
  try {
    return layer->AddXMLElement(3, xml);
  } catch (const EOPXError &) {
    if (mustNotRaise)
      Fail("eigene XML-Form wird abgelehnt", xml);
  }
  return {};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static World w;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  ReadAll(w.layer, text, false);
  if (w.map->Locked())
    Fail("Karte bleibt gesperrt", text);

  const QList<TBravikMapElement *> read = w.layer->Elemente();
  QStringList again;
  for (TBravikMapElement *e : read) {
    QString xml;
    try {
      xml = e->toXML();
    } catch (const EOPXError &) {
      continue; // e.g. a picture kind without element XML form
    }
    (void)e->toGPX();
    if (xml.isEmpty())
      continue; // picture not in the cache
    again << xml;
  }
  w.layer->ClearLayer();
  for (const QString &xml : again) {
    const auto first = ReadAll(w.layer, xml, true);
    if (first.size() != 1)
      Fail("eigene XML-Form ergibt nicht genau ein Element", xml);
    const QString xml2 = first.first()->toXML();
    const auto second = ReadAll(w.layer, xml2, true);
    if (second.size() != 1 || typeid(*second.first()) != typeid(*first.first()))
      Fail("zweite Runde ergibt ein anderes Element", xml2);
    if (second.first()->toXML() != xml2)
      Fail("eigene XML-Form ist nicht stabil", xml2);
    w.layer->ClearLayer();
  }
  return 0;
}
