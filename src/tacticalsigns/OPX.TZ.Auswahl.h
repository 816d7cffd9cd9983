#pragma once
// What a user chooses in the sign assistant, and the property string those choices make.
//
// The assistant dialog (ui/ufrmTZAssistent) only copies its widgets into a TTZAuswahl; which
// attributes each base shape writes, in which order, is decided here, without any widget.
// Choices are held by the captions the dialog's lists show ("Rettung", "Zug", "Kraftfahrzeug");
// Liste() and GefahrDetails() give those lists in the order the dialog offers them.
#include <QColor>
#include <QString>
#include <QStringList>

// The base shape whose page makes up the string; gfKeine until the user picks one.
enum TTZGrundform {
  gfKeine,
  gfFahrzeug,
  gfEinheit,
  gfFuehrungsstelle,
  gfStelle,
  gfGebaeude,
  gfGefahr,
  gfMassnahme,
  gfWasserfahrzeug,
  gfPerson
};

// The choices of one detail page. A field a page does not have stays empty; an empty text or a
// caption no list knows writes nothing, except that an unknown kind of post or hazard counts as
// the first of its list.
struct TTZAuswahl {
  TTZGrundform grundform = gfKeine;
  // "Fahrzeugart" (vehicle), "Art der Stelle" (post) or "Art der Gefahr" (hazard)
  QString art{};
  // "Symbol" of the vehicle, unit, post, building and person pages
  QString symbol{};
  QString einheitstyp{};
  // "Weitere Eigenschaften" of the unit and post pages
  QString weitere{};
  // hazard "Details" and "Status"; the status counts even while its list is disabled
  QString details{}, status{};
  // Texts as typed. haupttext is the page's main text: "Haupttext", the "Aufschrift" of a command
  // post, hazard or measure, or "Haupttext / Träger" of a watercraft.
  QString haupttext{}, bodentext{}, funktion{}, rufname{}, traeger{};
  QColor hintergrundfarbe = Qt::white;
  QColor textfarbe = Qt::black;
  // the caption of "Schriftgröße"
  QString schriftgroesse = QStringLiteral("Normal");
};

// The property string of the choices: "<", the sign type, each attribute as a blank, name="value",
// then ">" (a start tag without end tag). Values are escaped with TZXmlEscape, so that a typed
// quote, "&" or "<" reads back as typed; characters beyond ASCII stay as they are. Colours and
// font size are always written last. Empty for gfKeine.
QString BuildPropertyString(const TTZAuswahl &a);

// The lists of the detail pages, by caption in the order offered.
enum TTZListe {
  lstFahrzeugArt,
  lstFahrzeugSymbol,
  lstEinheitSymbol,
  lstEinheitTyp,
  lstEinheitWeitere,
  lstStelleArt,
  lstStelleSymbol,
  lstStelleWeitere,
  lstGebaeudeSymbol,
  lstGefahrArt,
  lstGefahrStatus,
  lstPersonSymbol,
  lstSchriftgroesse
};
QStringList Liste(TTZListe liste);
// The hazard details offered for a kind of hazard (empty for an unknown kind).
QStringList GefahrDetails(const QString &art);

// The recorded name of a base shape ("Fahrzeug", "Gefahr", "Führungsstelle", ...) and back;
// an unknown name gives gfKeine.
QString GrundformName(TTZGrundform g);
TTZGrundform GrundformAusName(const QString &name);

// A colour as the string writes it: "#" and six lower-case hexadecimal digits.
QString convert_color(const QColor &c);
// The "fontsize" value of a font-size caption; "55" (Normal) for an unknown one.
QString getFontSizeFromString(const QString &auswahl);
