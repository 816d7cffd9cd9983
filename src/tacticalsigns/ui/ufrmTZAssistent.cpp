/*
 * Runs a modal assistant that builds a tactical sign from one page of choices and texts and shows
 * it live. The dialog has a "Grundzeichen" page with one button per base shape, plus one hidden
 * detail tab per shape that a button reveals. Every change to a control calls makeVorschau.
 * makeVorschau copies the chosen page into a TTZAuswahl through auswahl(), turns it into a
 * property string with BuildPropertyString, has TOPXTZGen render it as SVG and paints it at two
 * sizes. eGrundform picks the page that is read, and bFuelleGefahr mutes previews while the hazard
 * details are being refilled.
 */
#include "ufrmTZAssistent.h"

#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Auswahl.h"
#include "OPX.TZ.Generator.h"

#include <QApplication>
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
#include <memory>

namespace {

// Base-shape buttons: caption, recorded shape, and the bare type that draws the button picture.
struct TGrundformKnopf {
  const char *caption;
  TTZGrundform form;
  const char *typ;
};
// The order of the entries sets the grid order: entry i goes to row i / 3, column i % 3, so the
// fifth entry (i = 4) lands in row 1, column 1.
const TGrundformKnopf kGrundformen[] = {
    {"Fahrzeug", gfFahrzeug, "fahrzeug"},
    {"Einheit", gfEinheit, "einheit"},
    {"Führungsstelle", gfFuehrungsstelle, "befehlsstelle"},
    {"Stelle", gfStelle, "kreis"},
    {"Gebäude", gfGebaeude, "gebäude"},
    {"Gefahr / Schaden", gfGefahr, "gefahr"},
    {"Maßnahme", gfMassnahme, "massnahme"},
    {"Wasserfahrzeug", gfWasserfahrzeug, "wasserfz"},
    {"Person", gfPerson, "person"},
};

// Renders a parsed SVG document into a picture of at most the given size, aspect kept.
QPixmap Bild(QSvgRenderer &r, const QSize &max) {
  // An unparsable or sizeless document yields a null pixmap, so the label shows nothing instead of
  // failing.
  if (!r.isValid() || r.defaultSize().isEmpty())
    return QPixmap();
  // Fits the default size into max and keeps its aspect. A 200x100 document becomes 260x130 in the
  // large 260x170 label (factor 1.3) and 80x40 in the small 80x48 label (factor 0.4).
  QSize groesse = r.defaultSize().scaled(max, Qt::KeepAspectRatio);
  QImage bild(groesse, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared to transparent before drawing.
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  r.render(&p, QRectF(QPointF(0, 0), QSizeF(groesse)));
  // The painter is ended before the image is converted, so every drawing step is finished in it.
  p.end();
  return QPixmap::fromImage(bild);
}

QPixmap Bild(const QString &svg, const QSize &max) {
  // Parses on every call; zeigeVorschau uses the renderer overload instead because it needs two
  // sizes.
  QSvgRenderer r(svg.toLatin1());
  return Bild(r, max);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFarbKnopf::TFarbKnopf(const QString &caption, const QColor &farbe, QWidget *parent)
    : QPushButton(caption, parent) {
  // Emits farbeGeaendert during construction, before neueSeite connects it, so building a page
  // triggers no preview.
  setFarbe(farbe);
  connect(this, &QPushButton::clicked, this, [this]() {
    // getColor returns an invalid colour when the user cancels, and then the old colour is kept.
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
  // Emitted on every set, even when the colour is unchanged, so the preview is rebuilt each time.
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
  for (const TGrundformKnopf &k : kGrundformen) {
    auto *b = new QToolButton(tsGrundzeichen);
    b->setText(QString::fromUtf8(k.caption));
    // Gives each button an object name such as "btnfahrzeug", so hosting code and tests can find
    // it.
    b->setObjectName(QStringLiteral("btn") + QString::fromUtf8(k.typ));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(110, 80));
    b->setMinimumSize(150, 120);
    // A missing picture is only logged; the button still works without an icon.
    try {
      const QString svg =
          TOPXTZGen::GetSVGfromString(QLatin1Char('<') + QString::fromUtf8(k.typ) + QLatin1Char('>'));
      b->setIcon(QIcon(Bild(svg, QSize(110, 80))));
    } catch (const std::exception &e) {
      qWarning("%s", qUtf8Printable(QStringLiteral("Assistent: Bild für \"%1\" fehlt: %2")
                                        .arg(QString::fromUtf8(k.caption), ErrorMessage(e))));
    }
    // The lambda captures the shape's name, not the enum; waehleGrundform turns it back into a
    // shape with GrundformAusName.
    const QString form = GrundformName(k.form);
    connect(b, &QToolButton::clicked, this, [this, form]() { waehleGrundform(form); });
    raster->addWidget(b, i / 3, i % 3);
    btnGrundform << b;
    ++i;
  }
  pcSeiten->addTab(tsGrundzeichen, QStringLiteral("Grundzeichen"));

  const QColor rot(Qt::red), gelb(Qt::yellow), weiss(Qt::white);
  // neueSeite sets f to its page's form widget. The neueListe and neuesFeld calls that follow add
  // rows to it, so their order is the row order on the page.
  QWidget *f = nullptr;

  fahrzeug.s = neueSeite(QStringLiteral("Fahrzeug"), rot, f);
  fahrzeug.fahrzeugart =
      neueListe(f, QStringLiteral("Fahrzeugart"), Liste(lstFahrzeugArt), QStringLiteral("Ohne Fahrzeugart"));
  fahrzeug.symbol = neueListe(f, QStringLiteral("Symbol"), Liste(lstFahrzeugSymbol));
  fahrzeug.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));
  fahrzeug.funktion = neuesFeld(f, QStringLiteral("Funktion"));
  fahrzeug.rufname = neuesFeld(f, QStringLiteral("Rufname"));
  fahrzeug.traeger = neuesFeld(f, QStringLiteral("Träger"));

  einheit.s = neueSeite(QStringLiteral("Einheit"), rot, f);
  einheit.symbol = neueListe(f, QStringLiteral("Symbol"), Liste(lstEinheitSymbol));
  einheit.einheitstyp = neueListe(f, QStringLiteral("Einheitstyp"), Liste(lstEinheitTyp));
  einheit.weitere = neueListe(f, QStringLiteral("Weitere Eigenschaften"), Liste(lstEinheitWeitere));
  einheit.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));
  einheit.bodentext = neuesFeld(f, QStringLiteral("Bodentext"));
  einheit.funktion = neuesFeld(f, QStringLiteral("Funktion"));
  einheit.rufname = neuesFeld(f, QStringLiteral("Rufname"));
  einheit.traeger = neuesFeld(f, QStringLiteral("Träger"));

  fuehrungsstelle.s = neueSeite(QStringLiteral("Führungsstelle"), gelb, f);
  fuehrungsstelle.aufschrift = neuesFeld(f, QStringLiteral("Aufschrift der Führungsstelle:"));

  stelle.s = neueSeite(QStringLiteral("Stelle"), weiss, f);
  stelle.art = neueListe(f, QStringLiteral("Art der Stelle"), Liste(lstStelleArt));
  stelle.symbol = neueListe(f, QStringLiteral("Symbol"), Liste(lstStelleSymbol));
  stelle.weitere = neueListe(f, QStringLiteral("Weitere Eigenschaften"), Liste(lstStelleWeitere));
  stelle.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));

  gebaeude.s = neueSeite(QStringLiteral("Gebäude"), weiss, f);
  gebaeude.symbol = neueListe(f, QStringLiteral("Symbol"), Liste(lstGebaeudeSymbol));
  gebaeude.haupttext = neuesFeld(f, QStringLiteral("Haupttext"));
  gebaeude.traeger = neuesFeld(f, QStringLiteral("Träger"));

  gefahr.s = neueSeite(QStringLiteral("Gefahr / Schaden"), weiss, f);
  // Only the hazard kind list passes true, so changing it refills the details before the preview;
  // {} keeps its first entry selected.
  gefahr.art = neueListe(f, QStringLiteral("Art der Gefahr"), Liste(lstGefahrArt), {}, true);
  // Starts empty and is filled by fuelleGefahrDetails below.
  gefahr.details = neueListe(f, QStringLiteral("Details"), {});
  gefahr.status = neueListe(f, QStringLiteral("Status"), Liste(lstGefahrStatus));
  gefahr.aufschrift = neuesFeld(f, QStringLiteral("Aufschrift der Gefahr"));
  // Must come after the status list is created, because fuelleGefahrDetails enables or disables
  // gefahr.status.
  fuelleGefahrDetails();

  massnahme.s = neueSeite(QStringLiteral("Maßnahme"), gelb, f);
  massnahme.aufschrift = neuesFeld(f, QStringLiteral("Aufschrift der Maßnahme:"));

  wasserfahrzeug.s = neueSeite(QStringLiteral("Wasserfahrzeug"), rot, f);
  wasserfahrzeug.haupttext = neuesFeld(f, QStringLiteral("Haupttext / Träger"));

  person.s = neueSeite(QStringLiteral("Person"), weiss, f);
  person.symbol = neueListe(f, QStringLiteral("Symbol"), Liste(lstPersonSymbol));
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

  // Created last on purpose: makeVorschau ignores every signal while lblGrundform is null. This
  // keeps the preview from running before the preview labels it paints into exist.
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
  // The layout is owned by formular; neueListe and neuesFeld cast formular->layout() to
  // QFormLayout and rely on this.
  new QFormLayout(formular);
  lay->addWidget(formular);

  auto *gemeinsam = new QHBoxLayout();
  s.hintergrundfarbe = new TFarbKnopf(QStringLiteral("Hintergrundfarbe"), hintergrund, s.seite);
  s.textfarbe = new TFarbKnopf(QStringLiteral("Textfarbe"), Qt::black, s.seite);
  gemeinsam->addWidget(s.hintergrundfarbe);
  gemeinsam->addWidget(s.textfarbe);
  gemeinsam->addWidget(new QLabel(QStringLiteral("Schriftgröße"), s.seite));
  s.schriftgroesse = new QComboBox(s.seite);
  s.schriftgroesse->addItems(Liste(lstSchriftgroesse));
  // The preset is made before the connect below, so it triggers no preview.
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

  // Colour and font size changes on any page refresh the preview just like the page's own
  // controls.
  connect(s.hintergrundfarbe, &TFarbKnopf::farbeGeaendert, this, [this]() { makeVorschau(); });
  connect(s.textfarbe, &TFarbKnopf::farbeGeaendert, this, [this]() { makeVorschau(); });
  connect(s.schriftgroesse, &QComboBox::currentIndexChanged, this, [this]() { makeVorschau(); });
  connect(s.fertig, &QPushButton::clicked, this, &TfrmTZAssistent::fertigStellen);
  connect(s.abbrechen, &QPushButton::clicked, this, &TfrmTZAssistent::abbrechen);

  const int index = pcSeiten->addTab(s.seite, titel);
  // The tab stays hidden until waehleGrundform shows it.
  pcSeiten->setTabVisible(index, false);
  return s;
}

QComboBox *TfrmTZAssistent::neueListe(QWidget *formular, const QString &beschriftung, const QStringList &eintraege,
                                      const QString &vorauswahl, bool aktualisiereGefahr) {
  auto *c = new QComboBox(formular);
  c->addItems(eintraege);
  // With an empty preset the box keeps the first entry, which QComboBox selects when items are
  // added to an empty box.
  if (!vorauswahl.isEmpty())
    c->setCurrentText(vorauswahl);
  static_cast<QFormLayout *>(formular->layout())->addRow(beschriftung, c);
  // Connected after the preset, so building the list triggers no preview.
  connect(c, &QComboBox::currentIndexChanged, this,
          [this, aktualisiereGefahr]() { makeVorschau(aktualisiereGefahr); });
  return c;
}

QLineEdit *TfrmTZAssistent::neuesFeld(QWidget *formular, const QString &beschriftung) {
  auto *e = new QLineEdit(formular);
  static_cast<QFormLayout *>(formular->layout())->addRow(beschriftung, e);
  connect(e, &QLineEdit::textChanged, this, [this]() { makeVorschau(); });
  return e;
}

void TfrmTZAssistent::waehleGrundform(const QString &form) {
  const TTZGrundform g = GrundformAusName(form);
  const TSeite *s = seiteFuer(g);
  // When the name gives no shape with a page (gfKeine), the tabs, the recorded shape and the
  // preview stay as they were.
  if (!s || !s->seite)
    return;
  // Pages shown earlier stay visible; only eGrundform decides which page auswahl() reads.
  pcSeiten->setTabVisible(pcSeiten->indexOf(s->seite), true);
  pcSeiten->setCurrentWidget(s->seite);
  eGrundform = g;
  lblGrundform->setText(form);
  // Choosing the hazard page refills its details, so they match the kind selected at that moment.
  makeVorschau(g == gfGefahr);
}

void TfrmTZAssistent::fuelleGefahrDetails() {
  // Guards against a call before the details list exists.
  if (!gefahr.details)
    return;
  const QString art = gefahr.art->currentText();
  // clear, addItems and setCurrentIndex each emit currentIndexChanged on the details list; the
  // flag makes those previews return at once, and the caller draws one preview afterwards.
  bFuelleGefahr = true;
  gefahr.details->clear();
  gefahr.details->addItems(GefahrDetails(art));
  gefahr.details->setCurrentIndex(0);
  bFuelleGefahr = false;
  // Details are disabled for "Überschwemmung" and status is enabled only for "Gefahr". auswahl()
  // still reads the text of a disabled list.
  gefahr.details->setEnabled(art != QStringLiteral("Überschwemmung"));
  gefahr.status->setEnabled(art == QLatin1String("Gefahr"));
}

const TfrmTZAssistent::TSeite *TfrmTZAssistent::seiteFuer(TTZGrundform form) const {
  switch (form) {
  case gfFahrzeug: return &fahrzeug.s;
  case gfEinheit: return &einheit.s;
  case gfFuehrungsstelle: return &fuehrungsstelle.s;
  case gfStelle: return &stelle.s;
  case gfGebaeude: return &gebaeude.s;
  case gfGefahr: return &gefahr.s;
  case gfMassnahme: return &massnahme.s;
  case gfWasserfahrzeug: return &wasserfahrzeug.s;
  case gfPerson: return &person.s;
  case gfKeine: break;
  }
  return nullptr;
}

TTZAuswahl TfrmTZAssistent::auswahl() const {
  TTZAuswahl a;
  const TSeite *seite = seiteFuer(eGrundform);
  // Before any base shape is chosen, the default TTZAuswahl is returned untouched.
  if (!seite)
    return a;
  a.grundform = eGrundform;
  a.hintergrundfarbe = seite->hintergrundfarbe->farbe();
  a.textfarbe = seite->textfarbe->farbe();
  a.schriftgroesse = seite->schriftgroesse->currentText();
  // Each case reads only the controls of its own page, and fields it does not set keep their
  // defaults. Führungsstelle and Maßnahme put their inscription into haupttext.
  switch (eGrundform) {
  case gfFahrzeug:
    a.art = fahrzeug.fahrzeugart->currentText();
    a.symbol = fahrzeug.symbol->currentText();
    a.haupttext = fahrzeug.haupttext->text();
    a.funktion = fahrzeug.funktion->text();
    a.rufname = fahrzeug.rufname->text();
    a.traeger = fahrzeug.traeger->text();
    break;
  case gfEinheit:
    a.symbol = einheit.symbol->currentText();
    a.einheitstyp = einheit.einheitstyp->currentText();
    a.weitere = einheit.weitere->currentText();
    a.haupttext = einheit.haupttext->text();
    a.bodentext = einheit.bodentext->text();
    a.funktion = einheit.funktion->text();
    a.rufname = einheit.rufname->text();
    a.traeger = einheit.traeger->text();
    break;
  case gfFuehrungsstelle:
    a.haupttext = fuehrungsstelle.aufschrift->text();
    break;
  case gfStelle:
    a.art = stelle.art->currentText();
    a.symbol = stelle.symbol->currentText();
    a.weitere = stelle.weitere->currentText();
    a.haupttext = stelle.haupttext->text();
    break;
  case gfGebaeude:
    a.symbol = gebaeude.symbol->currentText();
    a.haupttext = gebaeude.haupttext->text();
    a.traeger = gebaeude.traeger->text();
    break;
  case gfGefahr:
    a.art = gefahr.art->currentText();
    a.details = gefahr.details->currentText();
    a.status = gefahr.status->currentText();
    a.haupttext = gefahr.aufschrift->text();
    break;
  case gfMassnahme:
    a.haupttext = massnahme.aufschrift->text();
    break;
  case gfWasserfahrzeug:
    a.haupttext = wasserfahrzeug.haupttext->text();
    break;
  case gfPerson:
    a.symbol = person.symbol->currentText();
    a.haupttext = person.haupttext->text();
    break;
  case gfKeine:
    break;
  }
  return a;
}

QString TfrmTZAssistent::makeGenString(bool aktualisiere_gefahr) {
  // The refill happens before auswahl() reads the lists, so the details belong to the newly chosen
  // kind.
  if (aktualisiere_gefahr)
    fuelleGefahrDetails();
  return BuildPropertyString(auswahl());
}

void TfrmTZAssistent::makeVorschau(bool aktualisiere_gefahr) {
  // Returns while the hazard details are being refilled, and during construction while
  // lblGrundform is still null.
  if (bFuelleGefahr || !lblGrundform)
    return;
  try {
    const QString s = makeGenString(aktualisiere_gefahr);
    // An empty string leaves the previous preview on screen rather than clearing it.
    if (s.isEmpty())
      return;
    zeigeVorschau(TOPXTZGen::GetSVGfromString(s));
  } catch (const std::exception &e) {
    qWarning("%s", qUtf8Printable(QStringLiteral("Assistent: Vorschau nicht möglich: %1").arg(ErrorMessage(e))));
    zeigeVorschau(QString());
  }
}

void TfrmTZAssistent::zeigeVorschau(const QString &svg) {
  sVorschauSVG = svg;
  if (svg.isEmpty()) {
    imgVorschauGross->clear();
    imgVorschauKlein->clear();
    return;
  }
  // one parse for both pictures
  QSvgRenderer r(svg.toLatin1());
  // The labels' fixed sizes (260x170 and 80x48) are the bounds that Bild scales into.
  imgVorschauGross->setPixmap(Bild(r, imgVorschauGross->size()));
  imgVorschauKlein->setPixmap(Bild(r, imgVorschauKlein->size()));
}

void TfrmTZAssistent::fertigStellen() {
  // Builds the string without refilling the hazard details, then accept() ends exec().
  rvalue = makeGenString();
  accept();
}

void TfrmTZAssistent::abbrechen() {
  // Emptying rvalue is how GetTZFromGenerator recognises a cancel.
  rvalue.clear();
  reject();
}

QString GetTZFromGenerator(bool bEncodeBase64) {
  // a dialog needs a widget application; without one there is nothing to ask
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return QString();
  try {
    // The unique_ptr frees the dialog when the function returns, on every path including
    // exceptions.
    auto dlg = std::make_unique<TfrmTZAssistent>();
    // The result code of exec() is not used; only rvalue decides the outcome, so closing the
    // window without a button also counts as a cancel.
    dlg->exec();
    const QString r = dlg->rvalue;
    if (r.isEmpty())
      return QString();
    // Only a non-empty string is encoded.
    return bEncodeBase64 ? TOPXTZGen::EncodeTZ(r) : r;
  } catch (...) {
    return QString();
  }
}
