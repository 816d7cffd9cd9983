/*
 * A modal dialog that builds the property string of a tactical sign from form pages and shows a
 * live preview of it. The "Grundzeichen" tab offers nine base shapes. Choosing one reveals that
 * shape's hidden tab and records the shape in the hidden label lblGrundform, and that label alone
 * decides the active page. Every list, text field, colour button and font-size change calls
 * makeVorschau, which builds the string through makeGenString, renders it through TOpxTaktZeichen
 * and shows it large and small. "Fertig stellen" stores the string in rvalue and accepts;
 * "Abbrechen" clears rvalue and rejects. The flag bFuelleGefahr suppresses previews while the
 * hazard details are being refilled.
 */
#include "ufrmTZAssistent.h"

#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Generator.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using TListe = QList<QPair<QString, QString>>;

// Choice lists: caption and the value written into the property string ("" writes nothing).
const TListe &FahrzeugArten() {
  // Three kinds carry no value because makeGenString decides on their captions: container and
  // helicopter select their own sign type, and "Ohne Fahrzeugart" writes no fztyp.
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
                           // the value depends on the further property, see makeGenString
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

// Shared by the list below and the comparison in makeGenString, so the caption cannot differ
// between the two.
const QString kBetreuung = QStringLiteral("Betreuung / Verpflegung / Unterkunft");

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
  // Several kinds share one sign type; the attributes from GefahrDetails tell them apart.
  static const TListe l = {{QStringLiteral("Gefahr"), QStringLiteral("gefahr")},
                           {QStringLiteral("Veterinärschaden (Tier)"), QStringLiteral("cleared")},
                           {QStringLiteral("Beschädigung / Zerstörung"), QStringLiteral("cleared")},
                           {QStringLiteral("(Teil-) Blockade"), QStringLiteral("cleared")},
                           {QStringLiteral("Überschwemmung"), QStringLiteral("ellipse")},
                           {QStringLiteral("Brand"), QStringLiteral("cleared")}};
  return l;
}

// Hazard details per kind; the value holds the attributes as "name=value" lines.
QList<QPair<QString, QString>> GefahrDetails(const QString &art) {
  // The art is compared with the captions of GefahrArten; an unknown caption gives an empty list
  // and so an empty details box. "Leer" has an empty value, which writes no attribute.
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
  static const TListe l = {{QStringLiteral("Bekannte Gefahr"), QString()},
                           {QStringLiteral("Akute Gefahr"), QStringLiteral("!")},
                           {QStringLiteral("Vermutete/Fragliche Gefahr"), QStringLiteral("?")}};
  return l;
}

const TListe &SchriftGroessen() {
  // Caption to font-size value; "Normal" (55) is the preselection of each page and the fallback of
  // getFontSizeFromString.
  static const TListe l = {{QStringLiteral("Sehr klein"), QStringLiteral("25")},
                           {QStringLiteral("Klein"), QStringLiteral("35")},
                           {QStringLiteral("Kleiner"), QStringLiteral("45")},
                           {QStringLiteral("Normal"), QStringLiteral("55")},
                           {QStringLiteral("Größer"), QStringLiteral("65")},
                           {QStringLiteral("Groß"), QStringLiteral("75")},
                           {QStringLiteral("Sehr groß"), QStringLiteral("85")}};
  return l;
}

// Base-shape buttons: caption, recorded shape, and the bare type that draws the button picture.
struct TGrundformKnopf {
  const char *caption;
  const char *form;
  const char *typ;
};
// The form column must match the names in seiteFuer and makeGenString; the typ column only draws
// the button picture.
const TGrundformKnopf kGrundformen[] = {
    {"Fahrzeug", "Fahrzeug", "fahrzeug"},
    {"Einheit", "Einheit", "einheit"},
    {"Führungsstelle", "Führungsstelle", "befehlsstelle"},
    {"Stelle", "Stelle", "kreis"},
    {"Gebäude", "Gebäude", "gebäude"},
    {"Gefahr / Schaden", "Gefahr", "gefahr"},
    {"Maßnahme", "Maßnahme", "massnahme"},
    {"Wasserfahrzeug", "Wasserfahrzeug", "wasserfz"},
    {"Person", "Person", "person"},
};

// The data of the current entry as text, empty when the entry has no value or the box is empty.
QString Wert(const QComboBox *c) { return c->currentData().toString(); }

// Renders a parsed SVG document into a picture of at most the given size, aspect kept.
QPixmap Bild(QSvgRenderer &r, const QSize &max) {
  // An unreadable document or one without a size gives an empty picture, which clears the label it
  // is set on.
  if (!r.isValid() || r.defaultSize().isEmpty())
    return QPixmap();
  // The default size is fitted into max with its aspect kept: 200×100 into 110×80 becomes 110×55.
  QSize groesse = r.defaultSize().scaled(max, Qt::KeepAspectRatio);
  QImage bild(groesse, QImage::Format_ARGB32_Premultiplied);
  // Starts transparent so that areas the SVG leaves empty do not show as black.
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  r.render(&p, QRectF(QPointF(0, 0), QSizeF(groesse)));
  p.end();
  return QPixmap::fromImage(bild);
}

QPixmap Bild(const QString &svg, const QSize &max) {
  QSvgRenderer r(svg.toLatin1());
  return Bild(r, max);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFarbKnopf::TFarbKnopf(const QString &caption, const QColor &farbe, QWidget *parent)
    : QPushButton(caption, parent) {
  // Set before the click handler is connected; the signal this emits reaches no preview yet,
  // because neueSeite connects it only afterwards.
  setFarbe(farbe);
  connect(this, &QPushButton::clicked, this, [this]() {
    // A cancelled dialog returns an invalid colour, which leaves the current one unchanged.
    const QColor c = QColorDialog::getColor(cFarbe, this, text());
    if (c.isValid())
      setFarbe(c);
  });
}

void TFarbKnopf::setFarbe(const QColor &c) {
  cFarbe = c;
  QPixmap muster(16, 16);
  muster.fill(c);
  setIcon(QIcon(muster));
  // Emitted on every call, even when the colour is the same, and each emission triggers a preview.
  emit farbeGeaendert();
}

// ---------------------------------------------------------------------------------------------

TfrmTZAssistent::TfrmTZAssistent(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Taktisches Zeichen erstellen "));
  setModal(true);
  auto *haupt = new QVBoxLayout(this);

  pcSeiten = new QTabWidget(this);
  haupt->addWidget(pcSeiten, 1);

  // "Grundzeichen": nine large buttons, pictures drawn from the bare types.
  tsGrundzeichen = new QWidget(pcSeiten);
  auto *raster = new QGridLayout(tsGrundzeichen);
  int i = 0;
  // The nine buttons fill a 3×3 grid row by row through i/3 and i%3.
  for (const TGrundformKnopf &k : kGrundformen) {
    auto *b = new QToolButton(tsGrundzeichen);
    b->setText(QString::fromUtf8(k.caption));
    b->setObjectName(QStringLiteral("btn") + QString::fromUtf8(k.typ));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(110, 80));
    b->setMinimumSize(150, 120);
    try {
      // The picture comes from the bare start tag "<typ>". A failure is only logged, and the
      // button then stays without an icon.
      const QString svg =
          TOPXTZGen::GetSVGfromString(QLatin1Char('<') + QString::fromUtf8(k.typ) + QLatin1Char('>'));
      b->setIcon(QIcon(Bild(svg, QSize(110, 80))));
    } catch (const std::exception &e) {
      qWarning("%s", qUtf8Printable(QStringLiteral("Assistent: Bild für \"%1\" fehlt: %2")
                                        .arg(QString::fromUtf8(k.caption), ErrorMessage(e))));
    }
    const QString form = QString::fromUtf8(k.form);
    connect(b, &QToolButton::clicked, this, [this, form]() { waehleGrundform(form); });
    raster->addWidget(b, i / 3, i % 3);
    btnGrundform << b;
    ++i;
  }
  pcSeiten->addTab(tsGrundzeichen, QStringLiteral("Grundzeichen"));

  const QColor rot(Qt::red), gelb(Qt::yellow), weiss(Qt::white);
  QWidget *f = nullptr;

  // Each page is created hidden and receives its fields in the form created by neueSeite; f is
  // reassigned by each neueSeite call.
  fahrzeug.s = neueSeite(QStringLiteral("Fahrzeug"), rot, f);
  fahrzeug.fahrzeugart = neueListe(f, QStringLiteral("Fahrzeugart"), FahrzeugArten(), QStringLiteral("Ohne Fahrzeugart"));
  fahrzeug.symbol = neueListe(f, QStringLiteral("Symbol"), FahrzeugSymbole());
  fahrzeug.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));
  fahrzeug.funktion = neuesFeld(f, QStringLiteral("Funktion"));
  fahrzeug.rufname = neuesFeld(f, QStringLiteral("Rufname"));
  fahrzeug.traeger = neuesFeld(f, QStringLiteral("Träger"));

  einheit.s = neueSeite(QStringLiteral("Einheit"), rot, f);
  einheit.symbol = neueListe(f, QStringLiteral("Symbol"), EinheitSymbole());
  einheit.einheitstyp = neueListe(f, QStringLiteral("Einheitstyp"), EinheitTypen());
  einheit.weitere = neueListe(f, QStringLiteral("Weitere Eigenschaften"), EinheitWeitere());
  einheit.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));
  einheit.bodentext = neuesFeld(f, QStringLiteral("Bodentext"));
  einheit.funktion = neuesFeld(f, QStringLiteral("Funktion"));
  einheit.rufname = neuesFeld(f, QStringLiteral("Rufname"));
  einheit.traeger = neuesFeld(f, QStringLiteral("Träger"));

  fuehrungsstelle.s = neueSeite(QStringLiteral("Führungsstelle"), gelb, f);
  fuehrungsstelle.aufschrift = neuesFeld(f, QStringLiteral("Aufschrift der Führungsstelle:"));

  stelle.s = neueSeite(QStringLiteral("Stelle"), weiss, f);
  stelle.art = neueListe(f, QStringLiteral("Art der Stelle"), StelleArten());
  stelle.symbol = neueListe(f, QStringLiteral("Symbol"), StelleSymbole());
  stelle.weitere = neueListe(f, QStringLiteral("Weitere Eigenschaften"), StelleWeitere());
  stelle.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));

  gebaeude.s = neueSeite(QStringLiteral("Gebäude"), weiss, f);
  gebaeude.symbol = neueListe(f, QStringLiteral("Symbol"), GebaeudeSymbole());
  gebaeude.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));
  gebaeude.traeger = neuesFeld(f, QStringLiteral("Träger"));

  gefahr.s = neueSeite(QStringLiteral("Gefahr / Schaden"), weiss, f);
  // Only the hazard kind passes true, so that changing it refills the details before the preview
  // is built.
  gefahr.art = neueListe(f, QStringLiteral("Art der Gefahr"), GefahrArten(), {}, true);
  gefahr.details = neueListe(f, QStringLiteral("Details"), {});
  gefahr.status = neueListe(f, QStringLiteral("Status"), GefahrStatus());
  gefahr.aufschrift = neuesFeld(f, QStringLiteral("Aufschrift der Gefahr"));
  // Fills the details of the preselected kind during construction; the guard in makeVorschau keeps
  // this from producing a preview.
  fuelleGefahrDetails();

  massnahme.s = neueSeite(QStringLiteral("Maßnahme"), gelb, f);
  massnahme.aufschrift = neuesFeld(f, QStringLiteral("Aufschrift der Maßnahme:"));

  wasserfahrzeug.s = neueSeite(QStringLiteral("Wasserfahrzeug"), rot, f);
  wasserfahrzeug.haupttext = neuesFeld(f, QStringLiteral("Haupttext / Träger"));

  person.s = neueSeite(QStringLiteral("Person"), weiss, f);
  person.symbol = neueListe(f, QStringLiteral("Symbol"), PersonSymbole());
  person.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));

  // Preview: a large and a small picture of the same document.
  auto *vorschau = new QHBoxLayout();
  lblVorschau = new QLabel(QStringLiteral("Vorschau:"), this);
  imgVorschauGross = new QLabel(this);
  imgVorschauGross->setFixedSize(260, 170);
  imgVorschauGross->setAlignment(Qt::AlignCenter);
  imgVorschauKlein = new QLabel(this);
  imgVorschauKlein->setFixedSize(80, 48);
  imgVorschauKlein->setAlignment(Qt::AlignCenter);
  vorschau->addWidget(lblVorschau);
  vorschau->addWidget(imgVorschauGross);
  vorschau->addWidget(imgVorschauKlein);
  vorschau->addStretch(1);
  haupt->addLayout(vorschau);

  // Never shown; its text holds the chosen base shape and is read by aktiveSeite and
  // makeGenString.
  lblGrundform = new QLabel(this);
  lblGrundform->setVisible(false);

  setFixedSize(760, 680);
}

TfrmTZAssistent::TSeite TfrmTZAssistent::neueSeite(const QString &titel, const QColor &hintergrund,
                                                   QWidget *&formular) {
  TSeite s;
  s.seite = new QWidget(pcSeiten);
  auto *lay = new QVBoxLayout(s.seite);
  formular = new QWidget(s.seite);
  // The form widget gets a QFormLayout here, which neueListe and neuesFeld cast to and therefore
  // need.
  new QFormLayout(formular);
  lay->addWidget(formular);

  auto *gemeinsam = new QHBoxLayout();
  s.hintergrundfarbe = new TFarbKnopf(QStringLiteral("Hintergrundfarbe"), hintergrund, s.seite);
  s.textfarbe = new TFarbKnopf(QStringLiteral("Textfarbe"), Qt::black, s.seite);
  gemeinsam->addWidget(s.hintergrundfarbe);
  gemeinsam->addWidget(s.textfarbe);
  gemeinsam->addWidget(new QLabel(QStringLiteral("Schriftgröße"), s.seite));
  s.schriftgroesse = new QComboBox(s.seite);
  for (const auto &g : SchriftGroessen())
    s.schriftgroesse->addItem(g.first, g.second);
  // Set before the change signal is connected below, so it triggers no preview.
  s.schriftgroesse->setCurrentText(QStringLiteral("Normal"));
  gemeinsam->addWidget(s.schriftgroesse);
  gemeinsam->addStretch(1);
  lay->addLayout(gemeinsam);
  lay->addStretch(1);

  auto *knoepfe = new QHBoxLayout();
  knoepfe->addStretch(1);
  s.fertig = new QPushButton(QStringLiteral("Fertig stellen"), s.seite);
  s.abbrechen = new QPushButton(QStringLiteral("Abbrechen"), s.seite);
  knoepfe->addWidget(s.fertig);
  knoepfe->addWidget(s.abbrechen);
  lay->addLayout(knoepfe);

  connect(s.hintergrundfarbe, &TFarbKnopf::farbeGeaendert, this, [this]() { makeVorschau(true, false); });
  connect(s.textfarbe, &TFarbKnopf::farbeGeaendert, this, [this]() { makeVorschau(true, false); });
  connect(s.schriftgroesse, &QComboBox::currentIndexChanged, this, [this]() { makeVorschau(true, false); });
  connect(s.fertig, &QPushButton::clicked, this, &TfrmTZAssistent::fertigStellen);
  connect(s.abbrechen, &QPushButton::clicked, this, &TfrmTZAssistent::abbrechen);

  const int index = pcSeiten->addTab(s.seite, titel);
  // The tab stays hidden until waehleGrundform picks its shape.
  pcSeiten->setTabVisible(index, false);
  return s;
}

QComboBox *TfrmTZAssistent::neueListe(QWidget *formular, const QString &beschriftung,
                                      const QList<QPair<QString, QString>> &eintraege,
                                      const QString &vorauswahl, bool aktualisiereGefahr) {
  auto *c = new QComboBox(formular);
  for (const auto &e : eintraege)
    c->addItem(e.first, e.second);
  // The preselection is applied before connecting, so it causes no preview; Fahrzeugart starts on
  // "Ohne Fahrzeugart".
  if (!vorauswahl.isEmpty())
    c->setCurrentText(vorauswahl);
  static_cast<QFormLayout *>(formular->layout())->addRow(beschriftung, c);
  connect(c, &QComboBox::currentIndexChanged, this,
          [this, aktualisiereGefahr]() { makeVorschau(true, aktualisiereGefahr); });
  return c;
}

QLineEdit *TfrmTZAssistent::neuesFeld(QWidget *formular, const QString &beschriftung) {
  auto *e = new QLineEdit(formular);
  static_cast<QFormLayout *>(formular->layout())->addRow(beschriftung, e);
  connect(e, &QLineEdit::textChanged, this, [this]() { makeVorschau(true, false); });
  return e;
}

void TfrmTZAssistent::waehleGrundform(const QString &form) {
  const TSeite *s = seiteFuer(form);
  // An unknown shape name changes nothing.
  if (!s || !s->seite)
    return;
  // Earlier chosen tabs remain visible, but only the shape named last is the active page.
  pcSeiten->setTabVisible(pcSeiten->indexOf(s->seite), true);
  pcSeiten->setCurrentWidget(s->seite);
  lblGrundform->setText(form);
  makeVorschau(true, form == QLatin1String("Gefahr"));
}

void TfrmTZAssistent::fuelleGefahrDetails() {
  if (!gefahr.details)
    return;
  const QString art = gefahr.art->currentText();
  // Clearing and refilling emit index changes on the details box. With the flag set, makeVorschau
  // ignores them instead of rendering each half-filled state.
  bFuelleGefahr = true;
  gefahr.details->clear();
  for (const auto &d : GefahrDetails(art))
    gefahr.details->addItem(d.first, d.second);
  gefahr.details->setCurrentIndex(0);
  bFuelleGefahr = false;
  // "Überschwemmung" has a single detail entry, so the box is disabled; the status list is only
  // enabled for the kind "Gefahr".
  gefahr.details->setEnabled(art != QStringLiteral("Überschwemmung"));
  gefahr.status->setEnabled(art == QLatin1String("Gefahr"));
}

// Returns a pointer into a member of the dialog, valid as long as the dialog exists; names outside
// kGrundformen give nullptr.
const TfrmTZAssistent::TSeite *TfrmTZAssistent::seiteFuer(const QString &form) const {
  if (form == QLatin1String("Fahrzeug"))
    return &fahrzeug.s;
  if (form == QLatin1String("Einheit"))
    return &einheit.s;
  if (form == QStringLiteral("Führungsstelle"))
    return &fuehrungsstelle.s;
  if (form == QLatin1String("Stelle"))
    return &stelle.s;
  if (form == QStringLiteral("Gebäude"))
    return &gebaeude.s;
  if (form == QLatin1String("Gefahr"))
    return &gefahr.s;
  if (form == QStringLiteral("Maßnahme"))
    return &massnahme.s;
  if (form == QLatin1String("Wasserfahrzeug"))
    return &wasserfahrzeug.s;
  if (form == QLatin1String("Person"))
    return &person.s;
  return nullptr;
}

const TfrmTZAssistent::TSeite *TfrmTZAssistent::aktiveSeite() const { return seiteFuer(lblGrundform->text()); }

QString TfrmTZAssistent::convert_color(const QColor &c) {
  // Two lowercase hex digits per channel with alpha dropped: Qt::red gives "#ff0000".
  return QStringLiteral("#%1%2%3")
      .arg(c.red(), 2, 16, QLatin1Char('0'))
      .arg(c.green(), 2, 16, QLatin1Char('0'))
      .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

QString TfrmTZAssistent::getFontSizeFromString(const QString &auswahl) {
  for (const auto &g : SchriftGroessen())
    if (g.first == auswahl)
      return g.second;
  return QStringLiteral("55");
}

QString TfrmTZAssistent::makeGenString(bool replace_uml, bool aktualisiere_gefahr) {
  // The hazard details are refilled first, so they belong to the currently selected kind when read
  // below.
  if (aktualisiere_gefahr)
    fuelleGefahrDetails();
  const TSeite *seite = aktiveSeite();
  // Before any shape is chosen there is no page and the result is empty; makeVorschau then shows
  // nothing and fertigStellen stores an empty string.
  if (!seite)
    return QString();
  const QString form = lblGrundform->text();

  QString typ;
  QList<QPair<QString, QString>> a;
  // Empty values are skipped, so entries whose value is "" write no attribute at all.
  auto attr = [&a](const QString &name, const QString &wert) {
    if (!wert.isEmpty())
      a.append({name, wert});
  };
  auto text = [&](const QString &name, const QLineEdit *e) {
    // The preview passes the text through replace_umlaute, while the string stored on finish keeps
    // the text as typed.
    attr(name, replace_uml ? replace_umlaute(e->text()) : e->text());
  };

  if (form == QLatin1String("Fahrzeug")) {
    const QString art = fahrzeug.fahrzeugart->currentText();
    const bool container = art == QStringLiteral("Abrollbehälter, Container");
    // The sign type follows the caption of the vehicle kind, while fztyp below takes its value,
    // which is empty for these three captions.
    typ = container ? QStringLiteral("container")
          : art == QLatin1String("Hubschrauber") ? QStringLiteral("hubschrauber")
                                                  : QStringLiteral("fahrzeug");
    attr(QStringLiteral("iconbig"), Wert(fahrzeug.symbol));
    const QString sym = fahrzeug.symbol->currentText();
    // These two symbols get a second iconbig attribute, so the string carries two "iconbig"
    // attributes.
    if (sym == QLatin1String("Schlauchwagen (SW)") || sym == QStringLiteral("Brandbekämpfung + TH"))
      attr(QStringLiteral("iconbig"), QStringLiteral("brandbekaempfung"));
    attr(QStringLiteral("fztyp"), Wert(fahrzeug.fahrzeugart));
    text(QStringLiteral("text_fzg"), fahrzeug.haupttext);
    text(QStringLiteral("text_funktion_fzg"), fahrzeug.funktion);
    // The call-name field is written as text_container when a container is chosen.
    text(container ? QStringLiteral("text_container") : QStringLiteral("text_rufname"), fahrzeug.rufname);
    text(QStringLiteral("text_traeger"), fahrzeug.traeger);
  } else if (form == QLatin1String("Einheit")) {
    typ = QStringLiteral("einheit");
    QString sym = Wert(einheit.symbol);
    // Verpflegung combined with "Betreuung / Verpflegung / Unterkunft" replaces the stand-alone
    // symbol value with "verpflegung".
    if (einheit.symbol->currentText() == QLatin1String("Verpflegung") &&
        einheit.weitere->currentText() == kBetreuung)
      sym = QStringLiteral("verpflegung");
    attr(QStringLiteral("iconbig"), sym);
    attr(QStringLiteral("einheitstyp"), Wert(einheit.einheitstyp));
    // The further property is written as another iconbig after the unit type, e.g. "fuehrung" or
    // "betreuung".
    attr(QStringLiteral("iconbig"), Wert(einheit.weitere));
    text(QStringLiteral("text"), einheit.haupttext);
    text(QStringLiteral("text_dekon"), einheit.bodentext);
    text(QStringLiteral("text_funktion"), einheit.funktion);
    text(QStringLiteral("text_rufname"), einheit.rufname);
    text(QStringLiteral("text_traeger"), einheit.traeger);
  } else if (form == QLatin1String("Gefahr")) {
    const QString art = gefahr.art->currentText();
    typ = Wert(gefahr.art);
    if (art == QLatin1String("Brand"))
      attr(QStringLiteral("width"), QStringLiteral("120"));
    // The details value holds "name=value" lines. For "Überschwemmung" this yields schaden,
    // text_high and fontsize=30; the page's fontsize is appended later, so the string then carries
    // fontsize twice with the detail's value first.
    for (const QString &zeile : Wert(gefahr.details).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const int gleich = zeile.indexOf(QLatin1Char('='));
      attr(zeile.left(gleich), zeile.mid(gleich + 1));
    }
    attr(QStringLiteral("text_gefahr_typ"), Wert(gefahr.status));
    text(QStringLiteral("text_gefahr"), gefahr.aufschrift);
  } else if (form == QLatin1String("Person")) {
    const QString sym = person.symbol->currentText();
    // The two transport states use their own sign type, while the chosen value still goes into
    // schaden.
    typ = (sym == QLatin1String("Zu Transportieren") || sym == QLatin1String("Bereits Transportiert"))
              ? QStringLiteral("persontransport")
              : QStringLiteral("person");
    attr(QStringLiteral("schaden"), Wert(person.symbol));
    text(QStringLiteral("text_person"), person.haupttext);
  } else if (form == QLatin1String("Stelle")) {
    typ = Wert(stelle.art);
    attr(QStringLiteral("iconbig"), Wert(stelle.symbol));
    const QString halb = Wert(stelle.weitere);
    if (!halb.isEmpty())
      attr(QStringLiteral("iconbig"),
           (typ == QLatin1String("stelledach") ? QStringLiteral("stelledach") : QStringLiteral("stelle")) + halb);
    text(QStringLiteral("text_stelle"), stelle.haupttext);
  } else if (form == QLatin1String("Wasserfahrzeug")) {
    typ = QStringLiteral("wasserfz");
    text(QStringLiteral("text_wasserfz"), wasserfahrzeug.haupttext);
  } else if (form == QStringLiteral("Maßnahme")) {
    typ = QStringLiteral("massnahme");
    text(QStringLiteral("text_fzg"), massnahme.aufschrift);
  } else if (form == QStringLiteral("Gebäude")) {
    typ = QStringLiteral("gebäude");
    attr(QStringLiteral("iconbig"), Wert(gebaeude.symbol));
    // A hospital carries "rettung" as a second iconbig after "krankenhaus".
    if (gebaeude.symbol->currentText() == QLatin1String("Krankenhaus"))
      attr(QStringLiteral("iconbig"), QStringLiteral("rettung"));
    text(QStringLiteral("text"), gebaeude.haupttext);
    text(QStringLiteral("text_traeger"), gebaeude.traeger);
  } else if (form == QStringLiteral("Führungsstelle")) {
    typ = QStringLiteral("befehlsstelle");
    text(QStringLiteral("text"), fuehrungsstelle.aufschrift);
  }

  // Colours and font size are always written, even when every other field is empty.
  a.append({QStringLiteral("fgcolor"), convert_color(seite->textfarbe->farbe())});
  a.append({QStringLiteral("bgcolor"), convert_color(seite->hintergrundfarbe->farbe())});
  a.append({QStringLiteral("fontsize"), getFontSizeFromString(seite->schriftgroesse->currentText())});

  // A typed quote, "&" or "<" would make the string unreadable: written as references.
  QString s = QLatin1Char('<') + typ;
  for (const auto &p : a) {
    QString v = p.second;
    // '&' is replaced first; replacing it later would turn the "&quot;" and "&lt;" just inserted
    // into "&amp;quot;" and "&amp;lt;". Attribute names are not escaped, since they come from the
    // code and the detail lines.
    v.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s += QLatin1Char(' ') + p.first + QLatin1String("=\"") + v + QLatin1Char('"');
  }
  return s + QLatin1Char('>');
}

void TfrmTZAssistent::makeVorschau(bool replace_uml, bool aktualisiere_gefahr) {
  // Returns while the hazard details are being refilled and for calls that arrive before
  // lblGrundform is created.
  if (bFuelleGefahr || !lblGrundform)
    return;
  try {
    const QString s = makeGenString(replace_uml, aktualisiere_gefahr);
    if (s.isEmpty())
      return;
    // Any failure in building or rendering the sign is caught below, logged, and leaves an empty
    // preview instead of an error.
    TOpxTaktZeichen tz(s, 100);
    zeigeVorschau(tz.getSVG().join(QStringLiteral("\r\n")));
  } catch (const std::exception &e) {
    qWarning("%s", qUtf8Printable(QStringLiteral("Assistent: Vorschau nicht möglich: %1").arg(ErrorMessage(e))));
    zeigeVorschau(QString());
  }
}

void TfrmTZAssistent::zeigeVorschau(const QString &svg) {
  // The last preview document is kept, and an empty text clears both pictures.
  sVorschauSVG = svg;
  if (svg.isEmpty()) {
    imgVorschauGross->clear();
    imgVorschauKlein->clear();
    return;
  }
  // one parse for both pictures
  QSvgRenderer r(svg.toLatin1());
  imgVorschauGross->setPixmap(Bild(r, imgVorschauGross->size()));
  imgVorschauKlein->setPixmap(Bild(r, imgVorschauKlein->size()));
}

void TfrmTZAssistent::fertigStellen() {
  // Built without umlaut replacement and without refilling the details, so the current selections
  // are stored as they stand.
  rvalue = makeGenString(false, false);
  accept();
}

void TfrmTZAssistent::abbrechen() {
  // Cleared so a cancelled dialog never leaves an earlier string in rvalue.
  rvalue.clear();
  reject();
}
