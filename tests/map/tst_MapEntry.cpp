// Element entry with the mouse and coordinate picking, driven by synthetic mouse and key events
// on a map over loopback tiles (offscreen platform).
#include "BravikMap.Downloader.h"
#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"
#include "MapWindowFixture.h"
#include "opxmapcomponent.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class EntryTest : public MapWindowFixture {
protected:
  void SetUp() override {
    ShowMapOnly(400, 300, "tiles");
    map->ShowMap(15, TMapPosition(50.7, 7.0), true);
    ASSERT_TRUE(WaitIdle());
    layer = AddTestLayer("Zeichnung");
    layer->SetBenutzerrechte({});
    map->SetActiveLayer(layer);
    map->OnMapHintChange = [this](TBravikMap *, const QString &h) { hints << h; };
    map->OnMapAddElementStart = [this](TBravikMap *) { ++starts; };
    map->OnMapAddElementEnd = [this](TBravikMap *) { ++endsCount; };
    map->OnMapMapElementAdded = [this](TBravikMap *, TBravikMapElement *e) { added << e; };
  }

  void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, at, map->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(map.get(), &e);
  }
  void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseMove, Qt::NoButton, at);
    Mouse(QEvent::MouseButtonPress, button, at);
    Mouse(QEvent::MouseButtonRelease, button, at);
  }
  void Key(int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(map.get(), &e);
  }

  QStringList hints;
  int starts = 0, endsCount = 0;
  QList<TBravikMapElement *> added;
};

struct EntryCase {
  const char *name;
  std::function<TBravikMapElement *(TBravikMap &)> start;
  QList<QPoint> leftClicks;
  bool rightClickFinishes; // the entry ends with the right button after the left clicks
  std::function<bool(TBravikMapElement *)> isType;
};

template <typename T> bool Is(TBravikMapElement *e) { return dynamic_cast<T *>(e) != nullptr; }

class ElementEntry : public EntryTest, public ::testing::WithParamInterface<EntryCase> {};

// Each type is drawn with its clicks, finished by the click that completes it (or the right
// button, whose position is the last point), and lands in the layer with exactly the clicked
// positions.
TEST_P(ElementEntry, ClicksDrawTheElement) {
  const EntryCase &c = GetParam();
  TBravikMapElement *e = c.start(*map);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(c.isType(e));
  EXPECT_EQ(starts, 1);
  ASSERT_FALSE(hints.isEmpty());
  EXPECT_FALSE(hints.last().isEmpty());
  QList<TMapPosition> expected;
  for (qsizetype i = 0; i < c.leftClicks.size(); ++i) {
    EXPECT_EQ(layer->CountElements(), 0) << "added before the last click";
    Click(c.leftClicks[i]);
    expected << map->GetMouseMapPosition(c.leftClicks[i].x(), c.leftClicks[i].y());
  }
  if (c.rightClickFinishes) {
    EXPECT_EQ(layer->CountElements(), 0);
    // the mouse wandered off: the rubber-band point is not part of the element, the right
    // click's position is
    Mouse(QEvent::MouseMove, Qt::NoButton, QPoint(333, 222));
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, QPoint(300, 250));
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(300, 250));
    expected << map->GetMouseMapPosition(300, 250);
  }
  ASSERT_EQ(added, QList<TBravikMapElement *>{e});
  EXPECT_EQ(layer->Elemente(), QList<TBravikMapElement *>{e});
  EXPECT_EQ(e->Koordinaten(), expected);
  EXPECT_FALSE(map->AddNewElementData().Active());
  EXPECT_EQ(endsCount, 1);
  EXPECT_TRUE(hints.last().isEmpty());
  // after the entry the mouse navigates again
  const TMapPosition before = map->GetMapCenter();
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(200, 150));
  Mouse(QEvent::MouseMove, Qt::LeftButton, QPoint(240, 150));
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(240, 150));
  EXPECT_NE(map->GetMapCenter(), before);
  EXPECT_EQ(layer->CountElements(), 1);
  EXPECT_EQ(e->Koordinaten(), expected);
}

const QPoint A(100, 80), B(220, 160), C(150, 220);

INSTANTIATE_TEST_SUITE_P(
    Types, ElementEntry,
    ::testing::Values(
        EntryCase{"Line", [](TBravikMap &m) { return m.AddElement(1); }, {A, B}, false, Is<TBravikMapElement_Linie>},
        EntryCase{"Arrow", [](TBravikMap &m) { return m.AddElement(10); }, {A, B}, false,
                  [](TBravikMapElement *e) { return Is<TBravikMapElement_Linie>(e) && static_cast<TBravikMapElement_Linie *>(e)->ShowArrow(); }},
        EntryCase{"Rectangle", [](TBravikMap &m) { return m.AddElement(2); }, {A, B}, false, Is<TBravikMapElement_Rechteck>},
        EntryCase{"Ellipse", [](TBravikMap &m) { return m.AddElement(3); }, {A, B}, false, Is<TBravikMapElement_Ellipse>},
        EntryCase{"Circle", [](TBravikMap &m) { return m.AddElement(4); }, {A, B}, false, Is<TBravikMapElement_Kreis>},
        EntryCase{"CirclePreset", [](TBravikMap &m) { return m.AddElement_Kreis(150); }, {A}, false, Is<TBravikMapElement_Kreis>},
        EntryCase{"Polygon", [](TBravikMap &m) { return m.AddElement(5); }, {A, B, C}, true, Is<TBravikMapElement_Polygon>},
        EntryCase{"Polyline", [](TBravikMap &m) { return m.AddElement(11); }, {A, B}, true, Is<TBravikMapElement_Polyline>},
        EntryCase{"Text", [](TBravikMap &m) { return m.AddElement_Text(QStringLiteral("Bereitstellungsraum")); }, {A}, false, Is<TBravikMapElement_Text>},
        EntryCase{"Image", [](TBravikMap &m) { return m.AddElement_Image(QStringLiteral("vivida_loading")); }, {A}, false, Is<TBravikMapElement_Image>}),
    [](const auto &info) { return std::string(info.param.name); });

// A host that pans while the user draws or picks moves the map and adds or picks nothing.
TEST_F(EntryTest, HostPanDuringEntryAndPicking) {
  std::unique_ptr<TBravikMapElement> e(map->AddElement(5));
  Click(A);
  const TMapPosition before = map->GetMapCenter();
  map->Translate(QPoint(50, 20));
  EXPECT_NE(map->GetMapCenter(), before);
  EXPECT_EQ(map->AddNewElementData().CountKoordinaten(), 1);
  map->CancelAction();

  QTimer::singleShot(50, map.get(), [&] {
    map->Translate(QPoint(-50, -20));
    EXPECT_EQ(map->ReadKoordinateState(), readKoord_WAIT);
    map->CancelAction();
  });
  TMapPosition p;
  EXPECT_FALSE(map->GetKoordinateFromMouseClick(p));
  EXPECT_EQ(map->GetMapCenter(), before);
}

// The right button finishes a polygon only from two points and a polyline from one, adding its
// own position; Return finishes with the clicked points. Each result is stored and read back.
TEST_F(EntryTest, RightButtonNeedsEnoughPoints) {
  const QPoint R(300, 250);
  const TMapPosition a = map->GetMouseMapPosition(A.x(), A.y()),
                     b = map->GetMouseMapPosition(B.x(), B.y()),
                     r = map->GetMouseMapPosition(R.x(), R.y());
  for (int code : {5, 11}) {
    TBravikMapElement *e = map->AddElement(code);
    Click(R, Qt::RightButton);
    EXPECT_TRUE(map->AddNewElementData().Active()) << code;
    Click(A);
    Click(R, Qt::RightButton);
    EXPECT_EQ(map->AddNewElementData().Active(), code == 5) << code;
    if (code == 5) {
      Click(B);
      Key(Qt::Key_Return); // Return ends it like the right button
      EXPECT_FALSE(map->AddNewElementData().Active());
      EXPECT_EQ(e->Koordinaten(), (QList<TMapPosition>{a, b}));
    } else {
      // one click and the right click: a polyline of two points, which reads back
      EXPECT_EQ(e->Koordinaten(), (QList<TMapPosition>{a, r}));
    }
    EXPECT_EQ(layer->Elemente().last(), e);
    auto *copy = new TBravikMapLayer(map.get(), 9, QStringLiteral("Kopie"));
    ASSERT_EQ(copy->AddXMLElement(1, e->toXML()).size(), 1) << code;
    EXPECT_EQ(copy->Elemente().first()->Koordinaten().size(), e->Koordinaten().size());
    delete copy;
  }
  EXPECT_EQ(layer->CountElements(), 2);
}

// The preview follows the mouse; cancelling by call or by Escape adds nothing and leaves the
// element to its creator.
TEST_F(EntryTest, PreviewAndCancel) {
  const std::function<void(TBravikMap &)> cancels[] = {
      [](TBravikMap &m) { m.CancelAction(); },
      [](TBravikMap &m) { m.ResetAddElement(); },
      [this](TBravikMap &) { Key(Qt::Key_Escape); },
  };
  map->ReDraw(true);
  const QImage plain = map->CanvasImage().copy();
  for (const auto &cancel : cancels) {
    hints.clear();
    std::unique_ptr<TBravikMapElement> e(map->AddElement(2));
    Click(A);
    EXPECT_TRUE(hints.last().startsWith(QStringLiteral("Wählen Sie die zweite Ecke des Rechtecks, Aktuelle Fläche: ")))
        << hints.last().toStdString();
    Mouse(QEvent::MouseMove, Qt::NoButton, B);
    EXPECT_TRUE(hints.last().endsWith(QStringLiteral(" m²")) || hints.last().endsWith(QStringLiteral(" km²")));
    EXPECT_GT(e->Area(), 0.0);
    const QImage preview = map->CanvasImage().copy();
    EXPECT_NE(preview, plain);
    // the status text beside the cursor is white on black
    EXPECT_EQ(preview.pixel(B + QPoint(15, -4)) & 0xFFFFFF, 0u);
    const int endsBefore = endsCount;
    cancel(*map);
    EXPECT_FALSE(map->AddNewElementData().Active());
    EXPECT_EQ(endsCount, endsBefore + 1);
    EXPECT_TRUE(hints.last().isEmpty());
    EXPECT_EQ(layer->CountElements(), 0);
    EXPECT_TRUE(added.isEmpty());
    map->ReDraw(true);
    EXPECT_EQ(map->CanvasImage(), plain);
  }
}

TEST_F(EntryTest, ErrorsOfAddElement) {
  const struct {
    std::function<void()> call;
    QString message;
  } cases[] = {
      {[this] { map->AddElement(6); },
       QStringLiteral("Texte können mit dieser Funktion nicht hinzugefügt werden, bitte nutzen Sie AddElement_Text")},
      {[this] { map->AddElement(7); },
       QStringLiteral("Bilder können mit dieser Funktion nicht hinzugefügt werden, bitte nutzen Sie AddElement_Image")},
      {[this] { map->AddElement(9); }, QStringLiteral("Elementtyp ungültig !")},
      {[this] { map->AddElement(nullptr, 1); }, QStringLiteral("Es ist kein Layer angegeben.")},
      {[this] {
         map->SetActiveLayer(static_cast<TBravikMapLayer *>(nullptr));
         map->AddElement(1);
       },
       QStringLiteral("Es ist kein Layer aktiv.")},
      {[this] {
         TBravikMapElement_AusbreitungSimple spread(map.get());
         map->AddElement(layer, &spread);
       },
       QStringLiteral("Ungültiger Elementtyp")},
  };
  for (const auto &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error: " << c.message.toStdString();
    } catch (const EOPXError &e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    map->ResetAddElement();
  }
  EXPECT_EQ(layer->CountElements(), 0);
}

TEST(EntryArea, GermanLocale) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatAreaText(2500000), QStringLiteral("2,50 km²"));
  EXPECT_EQ(FormatAreaText(1000000), QStringLiteral("1.000.000,00 m²"));
  EXPECT_EQ(FormatAreaText(1234.5), QStringLiteral("1.234,50 m²"));
  QLocale::setDefault(previous);
}

// Picking waits with a running event loop: a right click does nothing, the left click is the
// answer; a second call while waiting returns at once; CancelAction ends the wait with false.
TEST_F(EntryTest, CoordinatePicking) {
  bool nested = true;
  QTimer::singleShot(50, map.get(), [&] {
    TMapPosition dummy;
    nested = map->GetKoordinateFromMouseClick(dummy);
    Click(QPoint(300, 250), Qt::RightButton);
    EXPECT_EQ(map->ReadKoordinateState(), readKoord_WAIT);
    Click(A);
  });
  TMapPosition picked;
  const TMapPosition center = map->GetMapCenter();
  EXPECT_TRUE(map->GetKoordinateFromMouseClick(picked));
  EXPECT_FALSE(nested);
  EXPECT_EQ(picked, map->GetMouseMapPosition(A.x(), A.y()));
  EXPECT_EQ(map->ReadKoordinateState(), readKoord_OK);
  EXPECT_EQ(map->GetMapCenter(), center) << "the click did not drag the map";

  QTimer::singleShot(50, map.get(), [&] { map->CancelAction(); });
  TMapPosition untouched(1, 2);
  EXPECT_FALSE(map->GetKoordinateFromMouseClick(untouched));
  EXPECT_EQ(untouched, TMapPosition(1, 2));
  EXPECT_EQ(map->ReadKoordinateState(), readKoord_CANCEL);
}

// Waits that run the event loop, while a handler destroys the object they wait on: each call
// returns false and touches nothing freed (the build with -fsanitize=address reports any read),
// instead of reading freed memory and never returning.
TEST_F(EntryTest, DestroyedWhileWaiting) {
  auto *downloader = new TBravikMapDownloader();
  const QString stalled = server.BaseUrl() + "/stall/15/1/1.png"; // never ends by itself
  const struct {
    const char *name;
    std::function<bool()> wait;
    std::function<void()> destroy;
  } cases[] = {
      {"Koordinate picken",
       [this] {
         TMapPosition p;
         return map->GetKoordinateFromMouseClick(p);
       },
       [this] {
         layer = nullptr;
         map.reset();
       }},
      {"Download",
       [&] {
         QByteArray body;
         return downloader->StartDownload(stalled, &body);
       },
       [&] { delete downloader; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QObject context;
    QTimer::singleShot(200, &context, c.destroy);
    EXPECT_FALSE(c.wait());
  }
}

} // namespace
