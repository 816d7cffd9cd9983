// Sign assistant, headless: that each page copies its widgets into the string, the hazard details,
// the preview and the dialog's result through GetTZFromGenerator. Which attributes a choice writes
// is tested without widgets in tst_OPX.TZ.Auswahl.cpp.
#include "OPX.TZ.Generator.h"
#include "ufrmTZAssistent.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Selects the entry whose text matches exactly. If the text is missing, the fatal assertion
// reports that text and returns from this helper only, so the calling test goes on with the old
// selection.
void Waehle(QComboBox *c, const QString &text) {
  const int i = c->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  c->setCurrentIndex(i);
}

// Collects every item text in list order, so a test can compare a whole choice list, order
// included, with one QStringList.
QStringList Eintraege(const QComboBox *c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i)
    l << c->itemText(i);
  return l;
}

// Checks the start state: nine base-shape buttons with icons in a fixed order, every detail tab
// hidden and no result yet. It then checks that clicking a button shows and selects that shape's
// page.
TEST(TfrmTZAssistent, FirstPageHasNineButtonsWithPictures) {
  TfrmTZAssistent dlg;
  // The comparison is exact, so the trailing space in the title is part of what is checked.
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Taktisches Zeichen erstellen "));
  ASSERT_EQ(dlg.btnGrundform.size(), 9);
  QStringList captions;
  for (QToolButton *b : dlg.btnGrundform) {
    captions << b->text();
    EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
  }
  EXPECT_EQ(captions, QStringList({"Fahrzeug", "Einheit", "Führungsstelle", "Stelle", "Gebäude", "Gefahr / Schaden",
                                   "Maßnahme", "Wasserfahrzeug", "Person"}));
  EXPECT_EQ(dlg.pcSeiten->tabText(0), QStringLiteral("Grundzeichen"));
  // The loop starts at 1 because tab 0 is the base-shape page, which is the only one visible at
  // first.
  for (int i = 1; i < dlg.pcSeiten->count(); ++i)
    EXPECT_FALSE(dlg.pcSeiten->isTabVisible(i)) << "detail pages start hidden";
  EXPECT_TRUE(dlg.rvalue.isEmpty());

  // Button index 1 is "Einheit" in the caption list above, so its page becomes the current tab.
  dlg.btnGrundform[1]->click();
  EXPECT_EQ(dlg.lblGrundform->text(), QStringLiteral("Einheit"));
  EXPECT_EQ(dlg.pcSeiten->currentWidget(), dlg.einheit.s.seite);
  dlg.btnGrundform[5]->click();
  // The caption of button 5 is "Gefahr / Schaden", but the label shows the short name "Gefahr",
  // the same name the tests pass to waehleGrundform.
  EXPECT_EQ(dlg.lblGrundform->text(), QStringLiteral("Gefahr"));
  EXPECT_TRUE(dlg.pcSeiten->isTabVisible(dlg.pcSeiten->indexOf(dlg.einheit.s.seite))) << "pages stay visible";
}

// One full unit sign, traced from widgets to string, preview and result. "Standard" as the further
// symbol writes nothing. The text colour defaults to black, the unit background to red, and
// "Normal" maps to fontsize 55.
TEST(TfrmTZAssistent, UnitExampleGivesExactlyThisString) {
  TfrmTZAssistent dlg;
  dlg.waehleGrundform(QStringLiteral("Einheit"));
  Waehle(dlg.einheit.symbol, QStringLiteral("Rettung"));
  Waehle(dlg.einheit.einheitstyp, QStringLiteral("Zug"));
  Waehle(dlg.einheit.weitere, QStringLiteral("Standard"));
  dlg.einheit.haupttext->setText(QStringLiteral("RTW 1"));
  const QString erwartet = QStringLiteral("<einheit iconbig=\"rettung\" einheitstyp=\"zug\" text=\"RTW 1\" "
                                          "fgcolor=\"#000000\" bgcolor=\"#ff0000\" fontsize=\"55\">");
  // The attribute order is part of the contract: symbol, unit type, text, then the three style
  // attributes last.
  EXPECT_EQ(dlg.makeGenString(), erwartet);
  // the preview shows that sign, in both sizes
  EXPECT_EQ(dlg.sVorschauSVG, TOPXTZGen::GetSVGfromString(erwartet));
  // This is fatal on purpose, so the width comparison below never runs against a null pixmap.
  ASSERT_NE(dlg.imgVorschauGross->pixmap().isNull(), true);
  EXPECT_FALSE(dlg.imgVorschauKlein->pixmap().isNull());
  EXPECT_GT(dlg.imgVorschauGross->pixmap().width(), dlg.imgVorschauKlein->pixmap().width());
  // Finishing copies the current string into rvalue and accepts the dialog. The next two checks
  // depend on that.
  dlg.einheit.s.fertig->click();
  EXPECT_EQ(dlg.rvalue, erwartet);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// One table case: name is both the gtest name and the printed value, fuelle sets up one page, and
// erwartet is the exact string.
struct TSeitenFall {
  const char *name;
  std::function<void(TfrmTZAssistent &)> fuelle;
  const char *erwartet;
};

// Without this, gtest would print the case, std::function included, as raw bytes. With it, a
// failing case shows only its name.
void PrintTo(const TSeitenFall &f, std::ostream *os) { *os << f.name; }

class Seiten : public ::testing::TestWithParam<TSeitenFall> {};

// Fills one page, then compares the string as std::string so that a mismatch prints readable text.
// It also checks that the generator accepts the string.
TEST_P(Seiten, WriteTheirAttributesInOrder) {
  TfrmTZAssistent dlg;
  GetParam().fuelle(dlg);
  const QString s = dlg.makeGenString();
  EXPECT_EQ(s.toStdString(), GetParam().erwartet);
  EXPECT_NO_THROW(TOPXTZGen::GetSVGfromString(s)) << "the generator reads what the assistant writes";
}

INSTANTIATE_TEST_SUITE_P(
    TfrmTZAssistent, Seiten,
    ::testing::Values(
        TSeitenFall{"Fahrzeug_SW",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Fahrzeug"));
                      Waehle(d.fahrzeug.fahrzeugart, QStringLiteral("Kfz. Geländefähig"));
                      Waehle(d.fahrzeug.symbol, QStringLiteral("Schlauchwagen (SW)"));
                      d.fahrzeug.traeger->setText(QStringLiteral("FF"));
                      d.fahrzeug.rufname->setText(QStringLiteral("Florian 1"));
                      d.fahrzeug.funktion->setText(QStringLiteral("SW"));
                      d.fahrzeug.haupttext->setText(QStringLiteral("2000"));
                      Waehle(d.fahrzeug.s.schriftgroesse, QStringLiteral("Groß"));
                    },
                    "<fahrzeug iconbig=\"schlauchwagen\" iconbig=\"brandbekaempfung\" fztyp=\"gelände\" "
                    "text_fzg=\"2000\" text_funktion_fzg=\"SW\" text_rufname=\"Florian 1\" text_traeger=\"FF\" "
                    "fgcolor=\"#000000\" bgcolor=\"#ff0000\" fontsize=\"75\">"},
        TSeitenFall{"Fahrzeug_Container",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Fahrzeug"));
                      Waehle(d.fahrzeug.fahrzeugart, QStringLiteral("Abrollbehälter, Container"));
                      d.fahrzeug.rufname->setText(QStringLiteral("AB-Atemschutz"));
                    },
                    "<container text_container=\"AB-Atemschutz\" fgcolor=\"#000000\" bgcolor=\"#ff0000\" "
                    "fontsize=\"55\">"},
        // a helicopter gets no vehicle-kind mark and so no extra space at the bottom
        TSeitenFall{"Hubschrauber",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Fahrzeug"));
                      Waehle(d.fahrzeug.fahrzeugart, QStringLiteral("Hubschrauber"));
                      Waehle(d.fahrzeug.symbol, QStringLiteral("Rettung mit Arzt"));
                    },
                    "<hubschrauber iconbig=\"fzg_rettungna\" fgcolor=\"#000000\" bgcolor=\"#ff0000\" fontsize=\"55\">"},
        TSeitenFall{"Einheit_Verpflegung_Betreuung",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Einheit"));
                      Waehle(d.einheit.symbol, QStringLiteral("Verpflegung"));
                      Waehle(d.einheit.weitere, QStringLiteral("Betreuung / Verpflegung / Unterkunft"));
                      Waehle(d.einheit.einheitstyp, QStringLiteral("Verband (II)"));
                      d.einheit.traeger->setText(QStringLiteral("DRK"));
                      d.einheit.rufname->setText(QStringLiteral("Rotkreuz 1"));
                      d.einheit.funktion->setText(QStringLiteral("V"));
                      d.einheit.bodentext->setText(QStringLiteral("B"));
                      d.einheit.s.textfarbe->setFarbe(QColor(0x12, 0xab, 0xef));
                      d.einheit.s.hintergrundfarbe->setFarbe(Qt::white);
                    },
                    "<einheit iconbig=\"verpflegung\" einheitstyp=\"verband2\" iconbig=\"betreuung\" "
                    "text_dekon=\"B\" text_funktion=\"V\" text_rufname=\"Rotkreuz 1\" text_traeger=\"DRK\" "
                    "fgcolor=\"#12abef\" bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Einheit_Verpflegung_allein",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Einheit"));
                      Waehle(d.einheit.symbol, QStringLiteral("Verpflegung"));
                      Waehle(d.einheit.weitere, QStringLiteral("Transport"));
                      Waehle(d.einheit.s.schriftgroesse, QStringLiteral("Sehr klein"));
                    },
                    "<einheit iconbig=\"verpflegung_alleinstehend\" iconbig=\"transport\" fgcolor=\"#000000\" "
                    "bgcolor=\"#ff0000\" fontsize=\"25\">"},
        TSeitenFall{"Fuehrungsstelle",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Führungsstelle"));
                      d.fuehrungsstelle.aufschrift->setText(QStringLiteral("EL"));
                    },
                    "<befehlsstelle text=\"EL\" fgcolor=\"#000000\" bgcolor=\"#ffff00\" fontsize=\"55\">"},
        TSeitenFall{"Stelle_Ortsfest",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Stelle"));
                      Waehle(d.stelle.art, QStringLiteral("Ortsfest"));
                      Waehle(d.stelle.symbol, QStringLiteral("Bereitstellungsraum"));
                      Waehle(d.stelle.weitere, QStringLiteral("Halbkreis (Unten)"));
                      d.stelle.haupttext->setText(QStringLiteral("BR"));
                    },
                    "<stelledach iconbig=\"bereitstellung\" iconbig=\"stelledach_unten\" text_stelle=\"BR\" "
                    "fgcolor=\"#000000\" bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Stelle_Standard",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Stelle"));
                      Waehle(d.stelle.weitere, QStringLiteral("Halbkreis (Oben)"));
                    },
                    "<kreis iconbig=\"stelle_oben\" fgcolor=\"#000000\" bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Gebaeude_Krankenhaus",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Gebäude"));
                      Waehle(d.gebaeude.symbol, QStringLiteral("Krankenhaus"));
                      d.gebaeude.haupttext->setText(QStringLiteral("KH"));
                      d.gebaeude.traeger->setText(QStringLiteral("Stadt"));
                    },
                    "<gebäude iconbig=\"krankenhaus\" iconbig=\"rettung\" text=\"KH\" text_traeger=\"Stadt\" "
                    "fgcolor=\"#000000\" bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Gefahr_Akut",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Gefahr"));
                      Waehle(d.gefahr.details, QStringLiteral("Elektrische Energie"));
                      Waehle(d.gefahr.status, QStringLiteral("Akute Gefahr"));
                      d.gefahr.aufschrift->setText(QStringLiteral("20 kV"));
                    },
                    "<gefahr schaden=\"elektro\" text_gefahr_typ=\"!\" text_gefahr=\"20 kV\" fgcolor=\"#000000\" "
                    "bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Gefahr_Brand",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Gefahr"));
                      // The status is set before the kind, because choosing "Brand" disables the
                      // status list.
                      Waehle(d.gefahr.status, QStringLiteral("Vermutete/Fragliche Gefahr"));
                      Waehle(d.gefahr.art, QStringLiteral("Brand"));
                      Waehle(d.gefahr.details, QStringLiteral("Vollbrand"));
                    },
                    // the last status chosen counts even though the list is now disabled
                    "<cleared width=\"120\" schaden=\"vollbrand\" text_gefahr_typ=\"?\" fgcolor=\"#000000\" "
                    "bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Gefahr_Ueberschwemmung",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Gefahr"));
                      Waehle(d.gefahr.art, QStringLiteral("Überschwemmung"));
                      Waehle(d.gefahr.s.schriftgroesse, QStringLiteral("Sehr groß"));
                    },
                    "<ellipse schaden=\"gebiet_ueberschwemmt\" text_high=\"W\" fontsize=\"30\" fgcolor=\"#000000\" "
                    "bgcolor=\"#ffffff\" fontsize=\"85\">"},
        TSeitenFall{"Person_Transport",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Person"));
                      Waehle(d.person.symbol, QStringLiteral("Zu Transportieren"));
                      d.person.haupttext->setText(QStringLiteral("P1"));
                    },
                    "<persontransport schaden=\"ptransport\" text_person=\"P1\" fgcolor=\"#000000\" "
                    "bgcolor=\"#ffffff\" fontsize=\"55\">"},
        TSeitenFall{"Person_Verschuettet",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Person"));
                      Waehle(d.person.symbol, QStringLiteral("Verschüttet + Verletzt"));
                    },
                    "<person schaden=\"personverschüttet_verletzt\" fgcolor=\"#000000\" bgcolor=\"#ffffff\" "
                    "fontsize=\"55\">"},
        TSeitenFall{"Wasserfahrzeug",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Wasserfahrzeug"));
                      d.wasserfahrzeug.haupttext->setText(QStringLiteral("MZB"));
                    },
                    "<wasserfz text_wasserfz=\"MZB\" fgcolor=\"#000000\" bgcolor=\"#ff0000\" fontsize=\"55\">"},
        TSeitenFall{"Massnahme",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Maßnahme"));
                      d.massnahme.aufschrift->setText(QStringLiteral("Sperre"));
                    },
                    "<massnahme text_fzg=\"Sperre\" fgcolor=\"#000000\" bgcolor=\"#ffff00\" fontsize=\"55\">"},
        // typed quotes, "&", "<" and ">" are written as references so that the string stays readable
        TSeitenFall{"Sonderzeichen",
                    [](TfrmTZAssistent &d) {
                      d.waehleGrundform(QStringLiteral("Führungsstelle"));
                      d.fuehrungsstelle.aufschrift->setText(QStringLiteral("\"A\" & <B>"));
                    },
                    "<befehlsstelle text=\"&quot;A&quot; &amp; &lt;B&gt;\" fgcolor=\"#000000\" bgcolor=\"#ffff00\" "
                    "fontsize=\"55\">"}),
    [](const ::testing::TestParamInfo<TSeitenFall> &i) { return std::string(i.param.name); });

// Text typed on the unit page must not leak into the string once another base shape is chosen.
// Only the last shape's page is read, here with its default red background.
TEST(TfrmTZAssistent, LastBaseShapeDecidesThePage) {
  TfrmTZAssistent dlg;
  dlg.waehleGrundform(QStringLiteral("Einheit"));
  dlg.einheit.haupttext->setText(QStringLiteral("X"));
  dlg.waehleGrundform(QStringLiteral("Wasserfahrzeug"));
  EXPECT_EQ(dlg.makeGenString(),
            QStringLiteral("<wasserfz fgcolor=\"#000000\" bgcolor=\"#ff0000\" fontsize=\"55\">"));
}

// For each hazard kind this checks the refilled detail list, which of the two lists stay enabled,
// and how the string starts.
TEST(TfrmTZAssistent, HazardDetailsPerKind) {
  struct TFall {
    const char *art;
    QStringList details;
    bool detailsAn, statusAn;
    const char *typ;
  };
  // Each row holds the kind, its detail entries in order, whether details and status are enabled,
  // and the expected string prefix.
  const TFall faelle[] = {
      {"Gefahr",
       {"Leer", "Elektrische Energie", "Wassereinbruch", "Feuer / Brände", "Kampfmittel / Explosivstoffe"},
       true, true, "<gefahr "},
      {"Veterinärschaden (Tier)", {"Verletztes Tier", "Totes Tier"}, true, false, "<cleared schaden=\"tierverletzt\""},
      {"Beschädigung / Zerstörung", {"Angeschlagen / Beschädigt", "Teilzerstört", "Total zerstört"}, true, false,
       "<cleared schaden=\"angeschlagen\""},
      {"(Teil-) Blockade", {"Teilblockiert", "Blockiert"}, true, false, "<cleared schaden=\"teilblockiert\""},
      {"Überschwemmung", {"Überschwemmtes Gebiet"}, false, false, "<ellipse schaden=\"gebiet_ueberschwemmt\""},
      {"Brand", {"Entstehungsbrand", "Fortentwickelter Brand", "Vollbrand"}, true, false,
       "<cleared width=\"120\" schaden=\"entstehungsbrand\""},
  };
  TfrmTZAssistent dlg;
  dlg.waehleGrundform(QStringLiteral("Gefahr"));
  EXPECT_EQ(Eintraege(dlg.gefahr.art),
            QStringList({"Gefahr", "Veterinärschaden (Tier)", "Beschädigung / Zerstörung", "(Teil-) Blockade",
                         "Überschwemmung", "Brand"}));
  EXPECT_EQ(Eintraege(dlg.gefahr.status),
            QStringList({"Bekannte Gefahr", "Akute Gefahr", "Vermutete/Fragliche Gefahr"}));
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.art);
    // Choosing a kind refills the detail list, and the steps below depend on that refill.
    Waehle(dlg.gefahr.art, QString::fromUtf8(f.art));
    EXPECT_EQ(Eintraege(dlg.gefahr.details), f.details);
    // For "Gefahr" the first detail is "Leer", which writes no schaden attribute. That is why that
    // row's prefix is only "<gefahr ".
    EXPECT_EQ(dlg.gefahr.details->currentIndex(), 0) << "refilling selects the first detail";
    EXPECT_EQ(dlg.gefahr.details->isEnabled(), f.detailsAn);
    EXPECT_EQ(dlg.gefahr.status->isEnabled(), f.statusAn);
    EXPECT_TRUE(dlg.makeGenString().startsWith(QString::fromUtf8(f.typ)))
        << dlg.makeGenString().toStdString();
    // The preview is checked for every kind, because each refill must also redraw it.
    EXPECT_FALSE(dlg.sVorschauSVG.isEmpty()) << "the preview follows the kind";
  }
  // Feuer and Kampfmittel write large symbols
  Waehle(dlg.gefahr.art, QStringLiteral("Gefahr"));
  Waehle(dlg.gefahr.details, QStringLiteral("Feuer / Brände"));
  EXPECT_TRUE(dlg.makeGenString().startsWith(QLatin1String("<gefahr iconbig=\"brand\" ")));
  Waehle(dlg.gefahr.details, QStringLiteral("Kampfmittel / Explosivstoffe"));
  EXPECT_TRUE(dlg.makeGenString().startsWith(QLatin1String("<gefahr iconbig=\"entschaerfen_small\" ")));
  // aktualisiere_gefahr refills first: the chosen detail is lost
  EXPECT_TRUE(dlg.makeGenString(true).startsWith(QLatin1String("<gefahr fgcolor=")));
}

// Pins the choice lists and the start values that every page shares. Adding a list entry means
// updating the counts here.
TEST(TfrmTZAssistent, ChoiceListsAndDefaults) {
  TfrmTZAssistent dlg;
  // The list is sorted alphabetically, so the default "Ohne Fahrzeugart" is not the first entry.
  EXPECT_EQ(dlg.fahrzeug.fahrzeugart->currentText(), QStringLiteral("Ohne Fahrzeugart"));
  EXPECT_EQ(Eintraege(dlg.fahrzeug.fahrzeugart),
            QStringList({"Abrollbehälter, Container", "Hubschrauber", "Kettenfahrzeug", "Kfz. Geländefähig",
                         "Kraftfahrzeug", "Ohne Fahrzeugart", "Schienenfahrzeug"}));
  EXPECT_EQ(dlg.fahrzeug.symbol->count(), 19);
  EXPECT_EQ(dlg.einheit.symbol->count(), 19);
  EXPECT_EQ(dlg.gebaeude.symbol->count(), 12);
  EXPECT_EQ(dlg.person.symbol->count(), 11);
  EXPECT_EQ(dlg.stelle.symbol->count(), 7);
  EXPECT_EQ(Eintraege(dlg.einheit.s.schriftgroesse),
            QStringList({"Sehr klein", "Klein", "Kleiner", "Normal", "Größer", "Groß", "Sehr groß"}));
  // The seven size labels map to 25 through 85 in steps of 10. "Normal" at index 3 gives 55, the
  // value most expected strings carry.
  const QStringList werte = {"25", "35", "45", "55", "65", "75", "85"};
  for (int i = 0; i < werte.size(); ++i)
    EXPECT_EQ(getFontSizeFromString(dlg.einheit.s.schriftgroesse->itemText(i)), werte[i]);
  // Every page has its own settings block `s`, and each one must start with the same size, text
  // colour and button captions.
  for (const auto *s : {&dlg.fahrzeug.s, &dlg.einheit.s, &dlg.fuehrungsstelle.s, &dlg.stelle.s, &dlg.gebaeude.s,
                        &dlg.gefahr.s, &dlg.massnahme.s, &dlg.wasserfahrzeug.s, &dlg.person.s}) {
    EXPECT_EQ(s->schriftgroesse->currentText(), QStringLiteral("Normal"));
    EXPECT_EQ(s->textfarbe->farbe(), QColor(Qt::black));
    EXPECT_EQ(s->hintergrundfarbe->text(), QStringLiteral("Hintergrundfarbe"));
    EXPECT_EQ(s->fertig->text(), QStringLiteral("Fertig stellen"));
    EXPECT_EQ(s->abbrechen->text(), QStringLiteral("Abbrechen"));
  }
  // Colours are written as lowercase #rrggbb.
  EXPECT_EQ(convert_color(QColor(255, 0, 0)), QStringLiteral("#ff0000"));
  EXPECT_EQ(convert_color(QColor(0, 0, 0)), QStringLiteral("#000000"));
}

// Krankenhaus writes two symbols, and both must appear in the drawn preview.
TEST(TfrmTZAssistent, HospitalPreviewDrawsBothSymbols) {
  TfrmTZAssistent dlg;
  dlg.waehleGrundform(QStringLiteral("Gebäude"));
  Waehle(dlg.gebaeude.symbol, QStringLiteral("Krankenhaus"));
  EXPECT_EQ(dlg.makeGenString().count(QLatin1String("iconbig=")), 2);
  // krankenhaus: the two short bars; rettung: the long cross lines (W 150, H 115, t 35)
  EXPECT_TRUE(dlg.sVorschauSVG.contains(QLatin1String("<line x1=\"39\" y1=\"62\" x2=\"39\" y2=\"88\"")));
  EXPECT_TRUE(dlg.sVorschauSVG.contains(QLatin1String("<line x1=\"1\" y1=\"75\" x2=\"149\" y2=\"75\"")));
}

// A preview already exists before cancelling, yet cancelling must leave no result and reject the
// dialog.
TEST(TfrmTZAssistent, CancelAfterPreviewGivesNothing) {
  TfrmTZAssistent dlg;
  dlg.waehleGrundform(QStringLiteral("Einheit"));
  dlg.einheit.haupttext->setText(QStringLiteral("A"));
  EXPECT_FALSE(dlg.sVorschauSVG.isEmpty());
  dlg.einheit.s.abbrechen->click();
  EXPECT_TRUE(dlg.rvalue.isEmpty());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Runs GetTZFromGenerator and works the modal dialog once it is shown.
QString MitDialog(bool kodiert, const std::function<void(TfrmTZAssistent &)> &bedienung) {
  // A zero timer fires only once an event loop runs, which here is the modal loop inside
  // GetTZFromGenerator, so the dialog exists by then.
  QTimer::singleShot(0, [bedienung]() {
    QWidget *modal = QApplication::activeModalWidget();
    auto *dlg = qobject_cast<TfrmTZAssistent *>(modal);
    if (dlg) {
      bedienung(*dlg);
      return;
    }
    // without the assistant on top nothing would end exec(): fail instead of hanging
    ADD_FAILURE() << "the assistant is not the active modal widget";
    // Closing whatever other modal window is on top lets that exec() return, so the failure above
    // is reported.
    if (modal)
      modal->close();
  });
  // This call blocks until the queued lambda ends the dialog.
  return GetTZFromGenerator(kodiert);
}

// Runs four times: cancel, closing the window, finishing unencoded and finishing encoded. Only
// finishing yields a string.
TEST(TfrmTZAssistent, GetTZFromGeneratorReturnsTheResult) {
  const QString abgebrochen = MitDialog(true, [](TfrmTZAssistent &d) {
    d.waehleGrundform(QStringLiteral("Einheit"));
    d.einheit.s.abbrechen->click();
  });
  EXPECT_TRUE(abgebrochen.isEmpty());

  // Closing the window without either button must also give an empty result.
  const QString geschlossen = MitDialog(false, [](TfrmTZAssistent &d) {
    d.waehleGrundform(QStringLiteral("Einheit"));
    d.close();
  });
  EXPECT_TRUE(geschlossen.isEmpty());

  const QString klar = MitDialog(false, [](TfrmTZAssistent &d) {
    d.waehleGrundform(QStringLiteral("Gebäude"));
    d.gebaeude.s.fertig->click();
  });
  EXPECT_EQ(klar, QStringLiteral("<gebäude fgcolor=\"#000000\" bgcolor=\"#ffffff\" fontsize=\"55\">"));

  const QString kodiert = MitDialog(true, [](TfrmTZAssistent &d) {
    d.waehleGrundform(QStringLiteral("Gebäude"));
    d.gebaeude.s.fertig->click();
  });
  // The encoded result must be exactly EncodeTZ of the plain one, and must decode back to it.
  EXPECT_EQ(kodiert, TOPXTZGen::EncodeTZ(klar));
  EXPECT_EQ(TOPXTZGen::DecodeTZ(kodiert), klar);
}

} // namespace
