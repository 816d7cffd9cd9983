// The property strings of the assistant's choices, without any widget: which attributes every
// base shape writes in which order, escaping of typed texts, characters beyond ASCII, and that
// every choice offered names something the generator draws.
#include "OPX.TZ.Auswahl.h"
#include "OPX.TZ.Generator.h"
#include "OPX.TZ.Katalog.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// One parameterised case: name becomes the test's suffix and failure label, auswahl is the choice,
// and erwartet is the exact string BuildPropertyString must return.
struct TFall {
  const char *name;
  TTZAuswahl auswahl;
  const char *erwartet;
};

// GoogleTest calls this overload to print a parameter, so a failing case is shown by its name
// instead of as a byte dump of the struct.
void PrintTo(const TFall &f, std::ostream *os) { *os << f.name; }

// Colours and font size as the assistant writes them for black text on white, "Normal".
#define SW " fgcolor=\"#000000\" bgcolor=\"#ffffff\" fontsize=\"55\">"

class BuildPropertyStringFall : public ::testing::TestWithParam<TFall> {};

// The string is compared exactly, so a change to the order or spelling of attributes in
// BuildPropertyString breaks these cases even when the drawing stays the same.
TEST_P(BuildPropertyStringFall, WritesTheAttributesOfTheShapeInOrder) {
  const TFall &f = GetParam();
  const QString s = BuildPropertyString(f.auswahl);
  EXPECT_EQ(s.toStdString(), f.erwartet);
  // the generator reads it back with every typed text as it was typed
  const TTZElement e = ReadTZElement(s);
  // Empty texts are skipped because most cases leave them unset. A text counts as found when any
  // attribute holds exactly it, whatever the attribute's name. In the special-character case the
  // value read back must equal the text before escaping, so the written &amp;amp; must come back
  // as the typed &amp;.
  for (const QString &text :
       {f.auswahl.haupttext, f.auswahl.bodentext, f.auswahl.funktion, f.auswahl.rufname, f.auswahl.traeger}) {
    if (text.isEmpty())
      continue;
    const bool gefunden =
        std::any_of(e.attributes.begin(), e.attributes.end(), [&](const TTZAttribut &a) { return a.value == text; });
    EXPECT_TRUE(gefunden) << text.toStdString();
  }
  // Only the absence of an exception is checked; the SVG produced is not compared.
  EXPECT_NO_THROW(TOPXTZGen::GetSVGfromString(s));
  EXPECT_NO_THROW(TOPXTZGen::GetSVGfromString(TOPXTZGen::EncodeTZ(s)));
  // The round trip must also keep non-ASCII text, such as the umlaut, dash, euro sign and emoji of
  // the Umlaute_und_mehr case.
  EXPECT_EQ(TOPXTZGen::DecodeTZ(TOPXTZGen::EncodeTZ(s)), s) << "the encoded form carries the string unchanged";
}

// The cases use C++20 designated initialisers, which must name TTZAuswahl's fields in their
// declaration order, so a field added to a case has to be placed to match. The name generator
// turns each case into a suffix such as Fahrzeug_TLF; gtest accepts only letters, digits and
// underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(
    Auswahl, BuildPropertyStringFall,
    ::testing::Values(
        TFall{"Fahrzeug_TLF",
              {.grundform = gfFahrzeug,
               .art = QStringLiteral("Kraftfahrzeug"),
               .symbol = QStringLiteral("Brandbekämpfung + TH"),
               .haupttext = QStringLiteral("3000"),
               .funktion = QStringLiteral("TLF"),
               .rufname = QStringLiteral("Florian 2/23"),
               .traeger = QStringLiteral("FF"),
               .hintergrundfarbe = Qt::red,
               .textfarbe = QColor(0x12, 0xab, 0xef),
               .schriftgroesse = QStringLiteral("Größer")},
              "<fahrzeug iconbig=\"th-tlf\" iconbig=\"brandbekaempfung\" fztyp=\"land\" text_fzg=\"3000\" "
              "text_funktion_fzg=\"TLF\" text_rufname=\"Florian 2/23\" text_traeger=\"FF\" fgcolor=\"#12abef\" "
              "bgcolor=\"#ff0000\" fontsize=\"65\">"},
        TFall{
            "Fahrzeug_ohne_Art", {.grundform = gfFahrzeug, .art = QStringLiteral("Ohne Fahrzeugart")}, "<fahrzeug" SW},
        TFall{
            "Fahrzeug_Kette",
            {.grundform = gfFahrzeug, .art = QStringLiteral("Kettenfahrzeug"), .symbol = QStringLiteral("Kein Symbol")},
            "<fahrzeug fztyp=\"kette\"" SW},
        TFall{"Fahrzeug_Schiene",
              {.grundform = gfFahrzeug,
               .art = QStringLiteral("Schienenfahrzeug"),
               .symbol = QStringLiteral("Schlauchwagen (SW)")},
              "<fahrzeug iconbig=\"schlauchwagen\" iconbig=\"brandbekaempfung\" fztyp=\"schiene\"" SW},
        // the call name of a container goes to its own slot; no vehicle-kind mark
        TFall{"Container",
              {.grundform = gfFahrzeug,
               .art = QStringLiteral("Abrollbehälter, Container"),
               .rufname = QStringLiteral("AB-G")},
              "<container text_container=\"AB-G\"" SW},
        TFall{"Hubschrauber",
              {.grundform = gfFahrzeug,
               .art = QStringLiteral("Hubschrauber"),
               .symbol = QStringLiteral("Rettung mit Arzt")},
              "<hubschrauber iconbig=\"fzg_rettungna\"" SW},
        // the unit of the documented example, default colours of the unit page
        TFall{"Einheit_Beispiel",
              {.grundform = gfEinheit,
               .symbol = QStringLiteral("Rettung"),
               .einheitstyp = QStringLiteral("Zug"),
               .weitere = QStringLiteral("Standard"),
               .haupttext = QStringLiteral("RTW 1"),
               .hintergrundfarbe = Qt::red},
              "<einheit iconbig=\"rettung\" einheitstyp=\"zug\" text=\"RTW 1\" fgcolor=\"#000000\" bgcolor=\"#ff0000\" "
              "fontsize=\"55\">"},
        TFall{"Einheit_Verpflegung_Betreuung",
              {.grundform = gfEinheit,
               .symbol = QStringLiteral("Verpflegung"),
               .einheitstyp = QStringLiteral("Staffel"),
               .weitere = QStringLiteral("Betreuung / Verpflegung / Unterkunft"),
               .bodentext = QStringLiteral("B"),
               .funktion = QStringLiteral("V"),
               .rufname = QStringLiteral("Rotkreuz 1"),
               .traeger = QStringLiteral("DRK")},
              "<einheit iconbig=\"verpflegung\" einheitstyp=\"staffel\" iconbig=\"betreuung\" text_dekon=\"B\" "
              "text_funktion=\"V\" text_rufname=\"Rotkreuz 1\" text_traeger=\"DRK\"" SW},
        TFall{"Einheit_Verpflegung_allein",
              {.grundform = gfEinheit, .symbol = QStringLiteral("Verpflegung"), .weitere = QStringLiteral("Transport")},
              "<einheit iconbig=\"verpflegung_alleinstehend\" iconbig=\"transport\"" SW},
        TFall{"Fuehrungsstelle",
              {.grundform = gfFuehrungsstelle, .haupttext = QStringLiteral("EL"), .hintergrundfarbe = Qt::yellow},
              "<befehlsstelle text=\"EL\" fgcolor=\"#000000\" bgcolor=\"#ffff00\" fontsize=\"55\">"},
        TFall{"Stelle_Standard_oben",
              {.grundform = gfStelle, .art = QStringLiteral("Standard"), .weitere = QStringLiteral("Halbkreis (Oben)")},
              "<kreis iconbig=\"stelle_oben\"" SW},
        TFall{"Stelle_Ortsfest_unten",
              {.grundform = gfStelle,
               .art = QStringLiteral("Ortsfest"),
               .symbol = QStringLiteral("Bereitstellungsraum"),
               .weitere = QStringLiteral("Halbkreis (Unten)"),
               .haupttext = QStringLiteral("BR")},
              "<stelledach iconbig=\"bereitstellung\" iconbig=\"stelledach_unten\" text_stelle=\"BR\"" SW},
        TFall{"Gebaeude_Krankenhaus",
              {.grundform = gfGebaeude,
               .symbol = QStringLiteral("Krankenhaus"),
               .haupttext = QStringLiteral("KH"),
               .traeger = QStringLiteral("Stadt")},
              "<gebäude iconbig=\"krankenhaus\" iconbig=\"rettung\" text=\"KH\" text_traeger=\"Stadt\"" SW},
        TFall{"Gefahr_akut",
              {.grundform = gfGefahr,
               .art = QStringLiteral("Gefahr"),
               .details = QStringLiteral("Elektrische Energie"),
               .status = QStringLiteral("Akute Gefahr"),
               .haupttext = QStringLiteral("20 kV")},
              "<gefahr schaden=\"elektro\" text_gefahr_typ=\"!\" text_gefahr=\"20 kV\"" SW},
        TFall{"Gefahr_Kampfmittel_bekannt",
              {.grundform = gfGefahr,
               .art = QStringLiteral("Gefahr"),
               .details = QStringLiteral("Kampfmittel / Explosivstoffe"),
               .status = QStringLiteral("Bekannte Gefahr")},
              "<gefahr iconbig=\"entschaerfen_small\"" SW},
        // the status chosen before counts, though its list is disabled for a fire
        TFall{"Brand",
              {.grundform = gfGefahr,
               .art = QStringLiteral("Brand"),
               .details = QStringLiteral("Vollbrand"),
               .status = QStringLiteral("Vermutete/Fragliche Gefahr")},
              "<cleared width=\"120\" schaden=\"vollbrand\" text_gefahr_typ=\"?\"" SW},
        TFall{"Zerstoerung",
              {.grundform = gfGefahr,
               .art = QStringLiteral("Beschädigung / Zerstörung"),
               .details = QStringLiteral("Total zerstört")},
              "<cleared schaden=\"zerstört\"" SW},
        TFall{"Tier",
              {.grundform = gfGefahr,
               .art = QStringLiteral("Veterinärschaden (Tier)"),
               .details = QStringLiteral("Totes Tier")},
              "<cleared schaden=\"tiertot\"" SW},
        TFall{
            "Blockade",
            {.grundform = gfGefahr, .art = QStringLiteral("(Teil-) Blockade"), .details = QStringLiteral("Blockiert")},
            "<cleared schaden=\"blockiert\"" SW},
        // the flood writes its own font size first, so the choice written after it has no effect
        TFall{"Ueberschwemmung",
              {.grundform = gfGefahr,
               .art = QStringLiteral("Überschwemmung"),
               .details = QStringLiteral("Überschwemmtes Gebiet"),
               .schriftgroesse = QStringLiteral("Sehr groß")},
              "<ellipse schaden=\"gebiet_ueberschwemmt\" text_high=\"W\" fontsize=\"30\" fgcolor=\"#000000\" "
              "bgcolor=\"#ffffff\" fontsize=\"85\">"},
        TFall{"Massnahme",
              {.grundform = gfMassnahme, .haupttext = QStringLiteral("Sperre")},
              "<massnahme text_fzg=\"Sperre\"" SW},
        TFall{"Wasserfahrzeug",
              {.grundform = gfWasserfahrzeug, .haupttext = QStringLiteral("MZB / DLRG")},
              "<wasserfz text_wasserfz=\"MZB / DLRG\"" SW},
        TFall{"Person_Transport",
              {.grundform = gfPerson,
               .symbol = QStringLiteral("Bereits Transportiert"),
               .haupttext = QStringLiteral("P1")},
              "<persontransport schaden=\"ptransportiert\" text_person=\"P1\"" SW},
        TFall{"Person_verschuettet",
              {.grundform = gfPerson, .symbol = QStringLiteral("Verschüttet + Verletzt")},
              "<person schaden=\"personverschüttet_verletzt\"" SW},
        TFall{"Person_ohne_Symbol", {.grundform = gfPerson, .symbol = QStringLiteral("Kein Symbol")}, "<person" SW},
        // quotes, "&", "<" and ">" become references and read back as typed; an apostrophe may stay
        TFall{"Sonderzeichen",
              {.grundform = gfFuehrungsstelle, .haupttext = QStringLiteral("\"A\" & <B> 'C' &amp;")},
              "<befehlsstelle text=\"&quot;A&quot; &amp; &lt;B&gt; 'C' &amp;amp;\"" SW},
        // characters beyond ASCII stay as typed (the encoded form carries them as UTF-8)
        TFall{"Umlaute_und_mehr",
              {.grundform = gfEinheit,
               .haupttext = QStringLiteral("Übung"),
               .traeger = QStringLiteral("Stadtwerke Öhringen – €, 🚒")},
              "<einheit text=\"Übung\" text_traeger=\"Stadtwerke Öhringen – €, 🚒\"" SW},
        // captions no list holds write nothing; an unknown font size gives "Normal"
        TFall{"Unbekannte_Auswahl",
              {.grundform = gfEinheit,
               .symbol = QStringLiteral("Gibt es nicht"),
               .einheitstyp = QStringLiteral("Kompanie"),
               .weitere = QString(),
               .schriftgroesse = QStringLiteral("Riesig")},
              "<einheit" SW},
        // an unknown kind of post or hazard counts as the first of its list, so a type is always written
        TFall{"Unbekannte_Gefahrenart", {.grundform = gfGefahr, .details = QStringLiteral("Vollbrand")}, "<gefahr" SW},
        TFall{"Unbekannte_Stellenart", {.grundform = gfStelle, .art = QStringLiteral("Mobil")}, "<kreis" SW}),
    [](const ::testing::TestParamInfo<TFall> &i) { return std::string(i.param.name); });

// A choice with only a text set and no base shape chosen yields an empty string, not an element
// without a name.
TEST(BuildPropertyString, NothingBeforeABaseShapeIsChosen) {
  TTZAuswahl a;
  a.haupttext = QStringLiteral("A");
  EXPECT_TRUE(BuildPropertyString(a).isEmpty());
}

// Every choice a list offers writes a type, symbol, mark or size the generator knows, so a typo in
// one of the tables cannot reach a sign that silently draws nothing.
TEST(BuildPropertyString, EveryChoiceNamesWhatTheGeneratorDraws) {
  // cleared is accepted besides the base shape names because the fire, destruction, animal and
  // blockade cases write a cleared element.
  const QStringList typen = TOPXTZGen::GrundformNamen() << QStringLiteral("cleared");
  // Only these four attribute names are checked against known names; text attributes, colours and
  // font size pass unchecked, and each of two repeated iconbig attributes is checked on its own.
  const QHash<QString, QStringList> bekannt = {{QStringLiteral("iconbig"), TZKatalog::IconBigNamen()},
                                               {QStringLiteral("schaden"), TZKatalog::SchadenNamen()},
                                               {QStringLiteral("einheitstyp"), TOPXTZGen::EinheitTypNamen()},
                                               {QStringLiteral("fztyp"), TOPXTZGen::FzTypNamen()}};
  // Builds the string for one choice and fails when its element name or any checked attribute
  // value is unknown; SCOPED_TRACE adds the string to each failure raised inside.
  auto pruefe = [&](const TTZAuswahl &a) {
    const QString s = BuildPropertyString(a);
    SCOPED_TRACE(s.toStdString());
    const TTZElement e = ReadTZElement(s);
    EXPECT_TRUE(typen.contains(e.name));
    for (const TTZAttribut &at : e.attributes) {
      if (bekannt.contains(at.name)) {
        // The failure message names the value, so a misspelt table entry shows directly.
        EXPECT_TRUE(bekannt[at.name].contains(at.value)) << at.value.toStdString();
      }
    }
  };
  // The pointer to member lets one helper fill whichever field a list belongs to, starting from an
  // otherwise default choice of base shape g.
  auto jede = [&](TTZGrundform g, TTZListe liste, QString TTZAuswahl::*feld) {
    // An empty list would make the loop below check nothing and pass, so it fails here first.
    EXPECT_FALSE(Liste(liste).isEmpty()) << liste;
    for (const QString &c : Liste(liste)) {
      TTZAuswahl a;
      a.grundform = g;
      // Only this one field is set besides the base shape, so each entry is checked alone, without
      // choices from the other lists.
      a.*feld = c;
      pruefe(a);
    }
  };
  jede(gfFahrzeug, lstFahrzeugArt, &TTZAuswahl::art);
  jede(gfFahrzeug, lstFahrzeugSymbol, &TTZAuswahl::symbol);
  jede(gfEinheit, lstEinheitSymbol, &TTZAuswahl::symbol);
  jede(gfEinheit, lstEinheitTyp, &TTZAuswahl::einheitstyp);
  jede(gfEinheit, lstEinheitWeitere, &TTZAuswahl::weitere);
  jede(gfGebaeude, lstGebaeudeSymbol, &TTZAuswahl::symbol);
  jede(gfPerson, lstPersonSymbol, &TTZAuswahl::symbol);
  // Post choices are checked as the whole product of kind, shape and symbol, since the three
  // combine into one string; lists of 2, 3 and 4 entries would give 24 strings.
  for (const QString &art : Liste(lstStelleArt))
    for (const QString &weitere : Liste(lstStelleWeitere))
      for (const QString &symbol : Liste(lstStelleSymbol))
        pruefe({.grundform = gfStelle, .art = art, .symbol = symbol, .weitere = weitere});
  // Hazard details depend on the kind, so each kind's own detail list is walked, and a kind that
  // offers no detail fails.
  for (const QString &art : Liste(lstGefahrArt)) {
    EXPECT_FALSE(GefahrDetails(art).isEmpty()) << art.toStdString();
    for (const QString &detail : GefahrDetails(art))
      pruefe({.grundform = gfGefahr, .art = art, .details = detail});
  }
}

TEST(BuildPropertyString, ColourTextsAndBaseShapeNames) {
  // Each channel is padded to two hex digits, so 0x0a is written as 0a, not a.
  EXPECT_EQ(convert_color(QColor(0x0a, 0xbc, 0x0d)), QStringLiteral("#0abc0d")) << "two digits each";
  // The loop relies on the base shapes from gfFahrzeug to gfPerson being consecutive enum values;
  // each name must map back to its own shape.
  for (int g = gfFahrzeug; g <= gfPerson; ++g)
    EXPECT_EQ(GrundformAusName(GrundformName(static_cast<TTZGrundform>(g))), g);
  EXPECT_EQ(GrundformName(gfFuehrungsstelle), QStringLiteral("Führungsstelle"));
  // Only the exact names GrundformName returns map back; another caption, such as this one, does
  // not.
  EXPECT_EQ(GrundformAusName(QStringLiteral("Gefahr / Schaden")), gfKeine) << "the button caption is not the name";
  // An empty name also maps to gfKeine.
  EXPECT_EQ(GrundformAusName(QString()), gfKeine);
}

} // namespace
