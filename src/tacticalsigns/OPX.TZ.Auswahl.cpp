/*
 * Turns a tactical-sign selection into the opening tag of a sign's property string, and supplies
 * the caption lists its dialog offers. Each choice list pairs a caption with the value it writes.
 * BuildPropertyString looks up each chosen caption, picks the tag name from the basic form and
 * sometimes from the kind, and collects name/value pairs, dropping empty values. Colours and font
 * size are appended for every basic form except gfKeine, which yields an empty string. Liste and
 * GefahrDetails hand out the captions of the same tables, so every caption offered is one the
 * lookup recognises.
 */
#include "OPX.TZ.Auswahl.h"

#include "OPX.TZ.Xml.h"

#include <QList>
#include <QPair>
#include <iterator>

namespace {

using TListe = QList<QPair<QString, QString>>;

// Choice lists: caption and the value written into the property string ("" writes nothing).
const TListe &FahrzeugArten() {
  // Abrollbehälter and Hubschrauber write no fztyp, because BuildPropertyString expresses them
  // through the tag name instead (container, hubschrauber).
  static const TListe l = {{QStringLiteral("Abrollbehälter, Container"), QString()},
                           {QStringLiteral("Hubschrauber"), QString()},
                           {QStringLiteral("Kettenfahrzeug"), QStringLiteral("kette")},
                           {QStringLiteral("Kfz. Geländefähig"), QStringLiteral("gelände")},
                           {QStringLiteral("Kraftfahrzeug"), QStringLiteral("land")},
                           {QStringLiteral("Ohne Fahrzeugart"), QString()},
                           {QStringLiteral("Schienenfahrzeug"), QStringLiteral("schiene")}};
  return l;
}

const TListe &FahrzeugSymbole() {
  // Schlauchwagen (SW) and Brandbekämpfung + TH get a second iconbig of brandbekaempfung in
  // BuildPropertyString, after their own value.
  static const TListe l = {{QStringLiteral("Kein Symbol"), QString()},
                           {QStringLiteral("Bergrettung"), QStringLiteral("bergrettung")},
                           {QStringLiteral("Betreuung"), QStringLiteral("fzg_betreuung")},
                           {QStringLiteral("Brandbekämpfung"), QStringLiteral("brandbekaempfung")},
                           {QStringLiteral("Brandbekämpfung + TH"), QStringLiteral("th-tlf")},
                           {QStringLiteral("Drehleiter / Korb"), QStringLiteral("leiter_korb")},
                           {QStringLiteral("Gerätewagen (A/S, Öl, Gefahren)"), QStringLiteral("gabc-fzg")},
                           {QStringLiteral("Information / Kommunikation (IUK)"), QStringLiteral("iuk")},
                           {QStringLiteral("Messen, Spüren"), QStringLiteral("messen-fzg")},
                           {QStringLiteral("Rettung"), QStringLiteral("fzg_rettung")},
                           {QStringLiteral("Rettung mit Arzt"), QStringLiteral("fzg_rettungna")},
                           {QStringLiteral("Rüstwagen/-Container"), QStringLiteral("th")},
                           {QStringLiteral("Schlauchwagen (SW)"), QStringLiteral("schlauchwagen")},
                           {QStringLiteral("Sprengmittelentschärfen"), QStringLiteral("entschaerfen")},
                           {QStringLiteral("Such- / Rettungshunde"), QStringLiteral("suchhunde")},
                           {QStringLiteral("Technik/Sicherheit (TeSi)"), QStringLiteral("tesi")},
                           {QStringLiteral("Unterkunft"), QStringLiteral("unterkunft")},
                           {QStringLiteral("Verpflegung"), QStringLiteral("verpflegung")},
                           {QStringLiteral("Wasserrettung"), QStringLiteral("tauchen")}};
  return l;
}

const TListe &EinheitSymbole() {
  static const TListe l = {{QStringLiteral("Kein Symbol"), QString()},
                           {QStringLiteral("Brandbekämpfung"), QStringLiteral("brandbekaempfung")},
                           {QStringLiteral("Technische Hilfeleistung"), QStringLiteral("th")},
                           {QStringLiteral("(G)ABC"), QStringLiteral("gabc")},
                           {QStringLiteral("ABC-Erkundung / Messen"), QStringLiteral("messen")},
                           {QStringLiteral("ABC-Dekontamination"), QStringLiteral("dekon")},
                           {QStringLiteral("Sprengmittelentschärfen"), QStringLiteral("entschaerfen_small")},
                           {QStringLiteral("Höhenrettung"), QStringLiteral("rettunghoehe")},
                           {QStringLiteral("Wasserrettung"), QStringLiteral("tauchen")},
                           {QStringLiteral("Technik/Sicherheit (TeSi)"), QStringLiteral("tesi")},
                           // the value depends on the further property, see BuildPropertyString
                           {QStringLiteral("Verpflegung"), QStringLiteral("verpflegung_alleinstehend")},
                           {QStringLiteral("Information / Kommunikation (IUK)"), QStringLiteral("iuk")},
                           {QStringLiteral("Unterkunft"), QStringLiteral("unterkunft")},
                           {QStringLiteral("Rettung"), QStringLiteral("rettung")},
                           {QStringLiteral("Rettung mit Arzt"), QStringLiteral("rettungna")},
                           {QStringLiteral("Rettungshunde"), QStringLiteral("suchhunde")},
                           {QStringLiteral("Räumen"), QStringLiteral("raeumen")},
                           {QStringLiteral("Bergrettung"), QStringLiteral("bergrettung")},
                           {QStringLiteral("Krad"), QStringLiteral("krad")}};
  return l;
}

const TListe &EinheitTypen() {
  static const TListe l = {{QStringLiteral("Kein Einheitstyp"), QString()},
                           {QStringLiteral("Trupp"), QStringLiteral("trupp")},
                           {QStringLiteral("Gruppe"), QStringLiteral("gruppe")},
                           {QStringLiteral("Zug"), QStringLiteral("zug")},
                           {QStringLiteral("Staffel"), QStringLiteral("staffel")},
                           {QStringLiteral("Verband (I)"), QStringLiteral("verband1")},
                           {QStringLiteral("Verband (II)"), QStringLiteral("verband2")},
                           {QStringLiteral("Verband (III)"), QStringLiteral("verband3")}};
  return l;
}

// Held once so that the EinheitWeitere entry and the Verpflegung check in BuildPropertyString
// compare exactly the same caption.
const QString kBetreuung = QStringLiteral("Betreuung / Verpflegung / Unterkunft");

// The value of the chosen entry is written as a further iconbig after the unit's symbol, not as an
// attribute of its own.
const TListe &EinheitWeitere() {
  static const TListe l = {{QStringLiteral("Standard"), QString()},
                           {QStringLiteral("Führungskraft / Führungseinheit"), QStringLiteral("fuehrung")},
                           {kBetreuung, QStringLiteral("betreuung")},
                           {QStringLiteral("Transport"), QStringLiteral("transport")}};
  return l;
}

const TListe &GebaeudeSymbole() {
  static const TListe l = {{QStringLiteral("Kein Symbol"), QString()},
                           {QStringLiteral("Brandbekämpfung"), QStringLiteral("brandbekaempfung")},
                           {QStringLiteral("ABC"), QStringLiteral("gabc")},
                           {QStringLiteral("ABC-Dekontamination"), QStringLiteral("dekon")},
                           {QStringLiteral("Technik/Sicherheit (TeSi)"), QStringLiteral("tesi")},
                           {QStringLiteral("Verpflegung"), QStringLiteral("verpflegung_alleinstehend")},
                           {QStringLiteral("Unterkunft"), QStringLiteral("unterkunft")},
                           {QStringLiteral("Betreuung"), QStringLiteral("betreuung")},
                           {QStringLiteral("Rettung"), QStringLiteral("rettung")},
                           {QStringLiteral("Rettung mit Arzt"), QStringLiteral("rettungna")},
                           {QStringLiteral("Krankenhaus"), QStringLiteral("krankenhaus")},
                           {QStringLiteral("Bergrettung"), QStringLiteral("bergrettung")}};
  return l;
}

const TListe &StelleArten() {
  // Neither entry is empty, so a post's tag is always kreis or stelledach. Standard comes first
  // and is therefore what Typ falls back to.
  static const TListe l = {{QStringLiteral("Standard"), QStringLiteral("kreis")},
                           {QStringLiteral("Ortsfest"), QStringLiteral("stelledach")}};
  return l;
}

const TListe &StelleSymbole() {
  static const TListe l = {{QStringLiteral("Kein Symbol"), QString()},
                           {QStringLiteral("Verpflegung"), QStringLiteral("verpflegung_stelle")},
                           {QStringLiteral("Technik und Sicherheit (TeSi)"), QStringLiteral("tesi")},
                           {QStringLiteral("Information / Kommunikation (IUK)"), QStringLiteral("iuk")},
                           {QStringLiteral("Unterkunft"), QStringLiteral("unterkunft")},
                           {QStringLiteral("Bereitstellungsraum"), QStringLiteral("bereitstellung")},
                           {QStringLiteral("Hubschrauber"), QStringLiteral("hubschrauber")}};
  return l;
}

// The value is the name of the upper or lower half; "dach" is inserted for a fixed post.
const TListe &StelleWeitere() {
  // For example, Ortsfest with Halbkreis (Oben) gives iconbig="stelledach_oben", and Standard with
  // Halbkreis (Unten) gives iconbig="stelle_unten".
  static const TListe l = {{QStringLiteral("Keine weiteren Eigenschaften"), QString()},
                           {QStringLiteral("Halbkreis (Oben)"), QStringLiteral("_oben")},
                           {QStringLiteral("Halbkreis (Unten)"), QStringLiteral("_unten")}};
  return l;
}

const TListe &PersonSymbole() {
  static const TListe l = {{QStringLiteral("Kein Symbol"), QString()},
                           {QStringLiteral("Verletzt"), QStringLiteral("personverletzt")},
                           {QStringLiteral("Tot"), QStringLiteral("persontot")},
                           {QStringLiteral("Vermisst"), QStringLiteral("personvermisst")},
                           {QStringLiteral("Verschüttet"), QStringLiteral("personverschüttet")},
                           {QStringLiteral("Verschüttet + Verletzt"), QStringLiteral("personverschüttet_verletzt")},
                           {QStringLiteral("Gerettet"), QStringLiteral("persongerettet")},
                           {QStringLiteral("Zu Transportieren"), QStringLiteral("ptransport")},
                           {QStringLiteral("Bereits Transportiert"), QStringLiteral("ptransportiert")},
                           {QStringLiteral("Fachberater"), QStringLiteral("personfachberater")},
                           {QStringLiteral("Führungskraft"), QStringLiteral("personfuehrung")}};
  return l;
}

// Kinds of hazard: caption and the sign type written.
const TListe &GefahrArten() {
  // Several kinds share the tag cleared and differ only by the details they write. The same
  // caption also selects the detail table in GefahrDetailTabelle, so both functions must spell it
  // identically.
  static const TListe l = {{QStringLiteral("Gefahr"), QStringLiteral("gefahr")},
                           {QStringLiteral("Veterinärschaden (Tier)"), QStringLiteral("cleared")},
                           {QStringLiteral("Beschädigung / Zerstörung"), QStringLiteral("cleared")},
                           {QStringLiteral("(Teil-) Blockade"), QStringLiteral("cleared")},
                           {QStringLiteral("Überschwemmung"), QStringLiteral("ellipse")},
                           {QStringLiteral("Brand"), QStringLiteral("cleared")}};
  return l;
}

// Hazard details per kind; the value holds the attributes as "name=value" lines.
TListe GefahrDetailTabelle(const QString &art) {
  // Builds a new list on each call instead of keeping a static one. An unknown kind yields an
  // empty list, so GefahrDetails offers nothing and no detail attributes are written.
  if (art == QLatin1String("Gefahr"))
    return {{QStringLiteral("Leer"), QString()},
            {QStringLiteral("Elektrische Energie"), QStringLiteral("schaden=elektro")},
            {QStringLiteral("Wassereinbruch"), QStringLiteral("schaden=wasser")},
            {QStringLiteral("Feuer / Brände"), QStringLiteral("iconbig=brand")},
            {QStringLiteral("Kampfmittel / Explosivstoffe"), QStringLiteral("iconbig=entschaerfen_small")}};
  if (art == QStringLiteral("Veterinärschaden (Tier)"))
    return {{QStringLiteral("Verletztes Tier"), QStringLiteral("schaden=tierverletzt")},
            {QStringLiteral("Totes Tier"), QStringLiteral("schaden=tiertot")}};
  if (art == QStringLiteral("Beschädigung / Zerstörung"))
    return {{QStringLiteral("Angeschlagen / Beschädigt"), QStringLiteral("schaden=angeschlagen")},
            {QStringLiteral("Teilzerstört"), QStringLiteral("schaden=teilzerstört")},
            {QStringLiteral("Total zerstört"), QStringLiteral("schaden=zerstört")}};
  if (art == QLatin1String("(Teil-) Blockade"))
    return {{QStringLiteral("Teilblockiert"), QStringLiteral("schaden=teilblockiert")},
            {QStringLiteral("Blockiert"), QStringLiteral("schaden=blockiert")}};
  if (art == QStringLiteral("Überschwemmung"))
    return {{QStringLiteral("Überschwemmtes Gebiet"),
             QStringLiteral("schaden=gebiet_ueberschwemmt\ntext_high=W\nfontsize=30")}};
  if (art == QLatin1String("Brand"))
    return {{QStringLiteral("Entstehungsbrand"), QStringLiteral("schaden=entstehungsbrand")},
            {QStringLiteral("Fortentwickelter Brand"), QStringLiteral("schaden=fortentwickelterbrand")},
            {QStringLiteral("Vollbrand"), QStringLiteral("schaden=vollbrand")}};
  return {};
}

const TListe &GefahrStatus() {
  // Bekannte Gefahr writes nothing; the other two write ! or ? as text_gefahr_typ.
  static const TListe l = {{QStringLiteral("Bekannte Gefahr"), QString()},
                           {QStringLiteral("Akute Gefahr"), QStringLiteral("!")},
                           {QStringLiteral("Vermutete/Fragliche Gefahr"), QStringLiteral("?")}};
  return l;
}

const TListe &SchriftGroessen() {
  // The values are written as fontsize. getFontSizeFromString falls back to 55, the Normal entry,
  // for any caption this list does not hold.
  static const TListe l = {
      {QStringLiteral("Sehr klein"), QStringLiteral("25")}, {QStringLiteral("Klein"), QStringLiteral("35")},
      {QStringLiteral("Kleiner"), QStringLiteral("45")},    {QStringLiteral("Normal"), QStringLiteral("55")},
      {QStringLiteral("Größer"), QStringLiteral("65")},     {QStringLiteral("Groß"), QStringLiteral("75")},
      {QStringLiteral("Sehr groß"), QStringLiteral("85")}};
  return l;
}

// The value of a caption in a list; empty (nothing written) for a caption the list does not hold.
QString Wert(const TListe &liste, const QString &caption) {
  // The first matching entry wins, and the comparison is exact and case-sensitive.
  for (const auto &e : liste)
    if (e.first == caption)
      return e.second;
  return QString();
}

// The kind lists decide the sign type: a kind no list holds counts as the first one, the kind the
// dialog preselects, so that the string always names a type.
QString Typ(const TListe &arten, const QString &caption) {
  for (const auto &e : arten)
    if (e.first == caption)
      return e.second;
  // arten must not be empty; each kind list passed here holds at least one entry.
  return arten.first().second;
}

// Keeps the table order, so the dialog lists entries exactly in the order the tables define, the
// "none" entries first where they exist.
QStringList Captions(const TListe &liste) {
  QStringList l;
  l.reserve(liste.size());
  for (const auto &e : liste)
    l << e.first;
  return l;
}

// Indexed by the numeric value of TTZGrundform in both directions, so this order must match the
// enum's order. Index 0 stays empty so that no name maps back to it.
const QString kGrundformNamen[] = {QString(),
                                   QStringLiteral("Fahrzeug"),
                                   QStringLiteral("Einheit"),
                                   QStringLiteral("Führungsstelle"),
                                   QStringLiteral("Stelle"),
                                   QStringLiteral("Gebäude"),
                                   QStringLiteral("Gefahr"),
                                   QStringLiteral("Maßnahme"),
                                   QStringLiteral("Wasserfahrzeug"),
                                   QStringLiteral("Person")};

} // namespace

// Returns a tag such as <einheit iconbig="th" text="…" fgcolor="#ff0000" bgcolor="#ffffff"
// fontsize="55">. Only attribute values pass through TZXmlEscape; the tag name and attribute names
// are written as they stand.
QString BuildPropertyString(const TTZAuswahl &a) {
  QString typ;
  QList<QPair<QString, QString>> attribute;
  // Dropping empty values here is what makes a list's empty entry mean "write nothing", and it
  // also leaves out texts the user left blank. The same name may be added more than once and then
  // appears more than once in the tag.
  auto attr = [&attribute](const QString &name, const QString &wert) {
    if (!wert.isEmpty())
      attribute.append({name, wert});
  };

  switch (a.grundform) {
  // No sign gives an empty string, without even the colour and font attributes.
  case gfKeine: return QString();
  case gfFahrzeug: {
    // The kind decides the tag name: Abrollbehälter gives container, Hubschrauber gives
    // hubschrauber, and every other kind gives fahrzeug.
    const bool container = a.art == QStringLiteral("Abrollbehälter, Container");
    typ = container                                ? QStringLiteral("container")
          : a.art == QLatin1String("Hubschrauber") ? QStringLiteral("hubschrauber")
                                                   : QStringLiteral("fahrzeug");
    attr(QStringLiteral("iconbig"), Wert(FahrzeugSymbole(), a.symbol));
    // These two symbols carry a second iconbig after their own. For example, Schlauchwagen (SW)
    // yields iconbig="schlauchwagen" iconbig="brandbekaempfung".
    if (a.symbol == QLatin1String("Schlauchwagen (SW)") || a.symbol == QStringLiteral("Brandbekämpfung + TH"))
      attr(QStringLiteral("iconbig"), QStringLiteral("brandbekaempfung"));
    attr(QStringLiteral("fztyp"), Wert(FahrzeugArten(), a.art));
    attr(QStringLiteral("text_fzg"), a.haupttext);
    attr(QStringLiteral("text_funktion_fzg"), a.funktion);
    // A container's call name is written as text_container instead of text_rufname.
    attr(container ? QStringLiteral("text_container") : QStringLiteral("text_rufname"), a.rufname);
    attr(QStringLiteral("text_traeger"), a.traeger);
    break;
  }
  case gfEinheit: {
    typ = QStringLiteral("einheit");
    QString symbol = Wert(EinheitSymbole(), a.symbol);
    // Verpflegung normally writes verpflegung_alleinstehend. With the further property kBetreuung
    // it writes verpflegung instead, and the further property then adds iconbig="betreuung" as
    // well.
    if (a.symbol == QLatin1String("Verpflegung") && a.weitere == kBetreuung)
      symbol = QStringLiteral("verpflegung");
    attr(QStringLiteral("iconbig"), symbol);
    attr(QStringLiteral("einheitstyp"), Wert(EinheitTypen(), a.einheitstyp));
    attr(QStringLiteral("iconbig"), Wert(EinheitWeitere(), a.weitere));
    attr(QStringLiteral("text"), a.haupttext);
    attr(QStringLiteral("text_dekon"), a.bodentext);
    attr(QStringLiteral("text_funktion"), a.funktion);
    attr(QStringLiteral("text_rufname"), a.rufname);
    attr(QStringLiteral("text_traeger"), a.traeger);
    break;
  }
  case gfGefahr: {
    // An unknown kind counts as Gefahr, the first list entry, so the tag is gefahr. Its details
    // come from the empty table of that unknown caption and write nothing.
    typ = Typ(GefahrArten(), a.art);
    // Only Brand sets width=120, and it is written before its details.
    if (a.art == QLatin1String("Brand"))
      attr(QStringLiteral("width"), QStringLiteral("120"));
    // Each non-empty line of the detail value becomes one attribute, split at its first '='. For
    // example, Überschwemmtes Gebiet gives schaden="gebiet_ueberschwemmt", text_high="W" and
    // fontsize="30".
    for (const QString &zeile :
         Wert(GefahrDetailTabelle(a.art), a.details).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const qsizetype gleich = zeile.indexOf(QLatin1Char('='));
      attr(zeile.left(gleich), zeile.mid(gleich + 1));
    }
    attr(QStringLiteral("text_gefahr_typ"), Wert(GefahrStatus(), a.status));
    attr(QStringLiteral("text_gefahr"), a.haupttext);
    break;
  }
  case gfPerson:
    // Only the two transport symbols change the tag to persontransport; every other symbol, Kein
    // Symbol included, keeps the tag person.
    typ = (a.symbol == QLatin1String("Zu Transportieren") || a.symbol == QLatin1String("Bereits Transportiert"))
              ? QStringLiteral("persontransport")
              : QStringLiteral("person");
    attr(QStringLiteral("schaden"), Wert(PersonSymbole(), a.symbol));
    attr(QStringLiteral("text_person"), a.haupttext);
    break;
  case gfStelle: {
    typ = Typ(StelleArten(), a.art);
    attr(QStringLiteral("iconbig"), Wert(StelleSymbole(), a.symbol));
    // Only a chosen half adds a second iconbig; its prefix follows the tag already chosen from the
    // kind.
    const QString halb = Wert(StelleWeitere(), a.weitere);
    if (!halb.isEmpty())
      attr(QStringLiteral("iconbig"),
           (typ == QLatin1String("stelledach") ? QStringLiteral("stelledach") : QStringLiteral("stelle")) + halb);
    attr(QStringLiteral("text_stelle"), a.haupttext);
    break;
  }
  case gfWasserfahrzeug:
    typ = QStringLiteral("wasserfz");
    attr(QStringLiteral("text_wasserfz"), a.haupttext);
    break;
  case gfMassnahme:
    typ = QStringLiteral("massnahme");
    attr(QStringLiteral("text_fzg"), a.haupttext);
    break;
  case gfGebaeude:
    typ = QStringLiteral("gebäude");
    attr(QStringLiteral("iconbig"), Wert(GebaeudeSymbole(), a.symbol));
    // Krankenhaus adds a second iconbig of rettung after krankenhaus.
    if (a.symbol == QLatin1String("Krankenhaus"))
      attr(QStringLiteral("iconbig"), QStringLiteral("rettung"));
    attr(QStringLiteral("text"), a.haupttext);
    attr(QStringLiteral("text_traeger"), a.traeger);
    break;
  case gfFuehrungsstelle:
    typ = QStringLiteral("befehlsstelle");
    attr(QStringLiteral("text"), a.haupttext);
    break;
  }

  // Appended without attr, so these three attributes are present whenever a tag is built;
  // convert_color and getFontSizeFromString never return an empty string.
  attribute.append({QStringLiteral("fgcolor"), convert_color(a.textfarbe)});
  attribute.append({QStringLiteral("bgcolor"), convert_color(a.hintergrundfarbe)});
  attribute.append({QStringLiteral("fontsize"), getFontSizeFromString(a.schriftgroesse)});

  // The tag is left open, with no closing slash. Attributes follow in the order collected, each
  // written as name="value" and separated by single spaces.
  QString s = QLatin1Char('<') + typ;
  for (const auto &p : attribute)
    s += QLatin1Char(' ') + p.first + QLatin1String("=\"") + TZXmlEscape(p.second) + QLatin1Char('"');
  return s + QLatin1Char('>');
}

// Each enumerator has its own return; a value outside the enum falls past the switch to an empty
// list.
QStringList Liste(TTZListe liste) {
  switch (liste) {
  case lstFahrzeugArt: return Captions(FahrzeugArten());
  case lstFahrzeugSymbol: return Captions(FahrzeugSymbole());
  case lstEinheitSymbol: return Captions(EinheitSymbole());
  case lstEinheitTyp: return Captions(EinheitTypen());
  case lstEinheitWeitere: return Captions(EinheitWeitere());
  case lstStelleArt: return Captions(StelleArten());
  case lstStelleSymbol: return Captions(StelleSymbole());
  case lstStelleWeitere: return Captions(StelleWeitere());
  case lstGebaeudeSymbol: return Captions(GebaeudeSymbole());
  case lstGefahrArt: return Captions(GefahrArten());
  case lstGefahrStatus: return Captions(GefahrStatus());
  case lstPersonSymbol: return Captions(PersonSymbole());
  case lstSchriftgroesse: return Captions(SchriftGroessen());
  }
  return QStringList();
}

// Returns the detail captions of one hazard kind, empty for a kind GefahrDetailTabelle does not
// know. The caption chosen from it is looked up again through a.details in BuildPropertyString.
QStringList GefahrDetails(const QString &art) { return Captions(GefahrDetailTabelle(art)); }

// Values outside the array give an empty string, just as index 0 does.
QString GrundformName(TTZGrundform g) {
  const int i = static_cast<int>(g);
  return i >= 0 && i < static_cast<int>(std::size(kGrundformNamen)) ? kGrundformNamen[i] : QString();
}

TTZGrundform GrundformAusName(const QString &name) {
  // Empty and unknown names both give gfKeine. The search starts at 1, so the empty entry at index
  // 0 is never matched.
  if (name.isEmpty())
    return gfKeine;
  for (int i = 1; i < static_cast<int>(std::size(kGrundformNamen)); ++i)
    if (kGrundformNamen[i] == name)
      return static_cast<TTZGrundform>(i);
  return gfKeine;
}

QString convert_color(const QColor &c) {
  // Writes #rrggbb with two lowercase hex digits per channel and drops alpha. For example, red
  // 255, green 0, blue 16 gives #ff0010.
  return QStringLiteral("#%1%2%3")
      .arg(c.red(), 2, 16, QLatin1Char('0'))
      .arg(c.green(), 2, 16, QLatin1Char('0'))
      .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

QString getFontSizeFromString(const QString &auswahl) {
  // An unknown or empty caption falls back to 55, the value of Normal.
  const QString v = Wert(SchriftGroessen(), auswahl);
  return v.isEmpty() ? QStringLiteral("55") : v;
}
