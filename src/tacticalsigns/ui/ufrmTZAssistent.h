#pragma once
// The sign assistant: a modal dialog in which a user composes a tactical sign from choices and
// texts, sees it live, and gets its property string (rvalue). The dialog only copies its widgets
// into a TTZAuswahl; the string itself is made by BuildPropertyString of the sign engine.
//
// Life of the dialog: created for one use by GetTZFromGenerator, shown modally, read
// (rvalue) and freed. The first page "Grundzeichen" has one button per base shape; a button shows
// the base shape's detail page, which stays visible afterwards. The last base shape chosen
// decides which page's controls make up the string.
//
// The controls are public members, as on a designer form, so that hosting code and tests can
// fill them.
#include "OPX.TZ.Auswahl.h"

#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

// A button that shows a colour and lets the user pick another one.
class TFarbKnopf : public QPushButton {
  Q_OBJECT
public:
  TFarbKnopf(const QString &caption, const QColor &farbe, QWidget *parent = nullptr);
  QColor farbe() const { return cFarbe; }
  void setFarbe(const QColor &c);
signals:
  void farbeGeaendert();

private:
  QColor cFarbe;
};

class TfrmTZAssistent : public QDialog {
  Q_OBJECT
public:
  explicit TfrmTZAssistent(QWidget *parent = nullptr);

  // The dialog's result: empty until "Fertig stellen", emptied again by "Abbrechen".
  QString rvalue;

  // The choices of the page of the last base shape chosen (grundform gfKeine before any).
  TTZAuswahl auswahl() const;
  // The property string of the current choices; aktualisiere_gefahr refills the hazard details
  // first. Empty before a base shape is chosen.
  QString makeGenString(bool aktualisiere_gefahr = false);
  // Builds the string and shows the sign in the large and the small preview.
  void makeVorschau(bool aktualisiere_gefahr = false);

  // What a base-shape button does: shows its page, records the shape and refreshes the preview.
  // form is the recorded caption ("Fahrzeug", "Einheit", "Führungsstelle", "Stelle", "Gebäude",
  // "Gefahr", "Maßnahme", "Wasserfahrzeug", "Person").
  void waehleGrundform(const QString &form);
  // Refills the hazard details for the chosen kind and selects the first.
  void fuelleGefahrDetails();

  // The controls every detail page has.
  struct TSeite {
    QWidget *seite = nullptr;
    TFarbKnopf *hintergrundfarbe = nullptr;
    TFarbKnopf *textfarbe = nullptr;
    QComboBox *schriftgroesse = nullptr;
    QPushButton *fertig = nullptr;
    QPushButton *abbrechen = nullptr;
  };

  QTabWidget *pcSeiten = nullptr;
  QWidget *tsGrundzeichen = nullptr;
  QList<QToolButton *> btnGrundform; // the nine buttons, in the order of the page
  QLabel *lblGrundform = nullptr;    // hidden: the chosen base shape
  QLabel *lblVorschau = nullptr;
  QLabel *imgVorschauGross = nullptr;
  QLabel *imgVorschauKlein = nullptr;
  QString sVorschauSVG; // the document shown in the preview

  struct {
    TSeite s;
    QComboBox *fahrzeugart, *symbol;
    QLineEdit *haupttext, *funktion, *rufname, *traeger;
  } fahrzeug{};
  struct {
    TSeite s;
    QComboBox *symbol, *einheitstyp, *weitere;
    QLineEdit *haupttext, *bodentext, *funktion, *rufname, *traeger;
  } einheit{};
  struct {
    TSeite s;
    QLineEdit *aufschrift;
  } fuehrungsstelle{};
  struct {
    TSeite s;
    QComboBox *art, *symbol, *weitere;
    QLineEdit *haupttext;
  } stelle{};
  struct {
    TSeite s;
    QComboBox *symbol;
    QLineEdit *haupttext, *traeger;
  } gebaeude{};
  struct {
    TSeite s;
    QComboBox *art, *details, *status;
    QLineEdit *aufschrift;
  } gefahr{};
  struct {
    TSeite s;
    QLineEdit *aufschrift;
  } massnahme{};
  struct {
    TSeite s;
    QLineEdit *haupttext;
  } wasserfahrzeug{};
  struct {
    TSeite s;
    QComboBox *symbol;
    QLineEdit *haupttext;
  } person{};

private:
  TSeite neueSeite(const QString &titel, const QColor &hintergrund, QWidget *&formular);
  // aktualisiereGefahr: a change refills the hazard details before the preview (the hazard kind)
  QComboBox *neueListe(QWidget *formular, const QString &beschriftung, const QStringList &eintraege,
                       const QString &vorauswahl = {}, bool aktualisiereGefahr = false);
  QLineEdit *neuesFeld(QWidget *formular, const QString &beschriftung);
  void zeigeVorschau(const QString &svg);
  void fertigStellen();
  void abbrechen();
  // The detail page of a base shape; nullptr for gfKeine.
  const TSeite *seiteFuer(TTZGrundform form) const;
  TTZGrundform eGrundform = gfKeine;
  bool bFuelleGefahr = false;
};

// Opens the sign assistant modally and returns its property string, "OPXTZ_" encoded when
// bEncodeBase64; empty when cancelled, without a widget application, or on any failure.
QString GetTZFromGenerator(bool bEncodeBase64);
