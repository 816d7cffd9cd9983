// Contact sheet of the tactical signs: every base shape, every unit-size and vehicle-kind mark,
// and every catalogue symbol on the base it is typically drawn on, each labelled with its name.
//   tzsheet [output.png]      (default: docs/taktische-zeichen.png of the source tree)
#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Generator.h"
#include "OPX.TZ.Katalog.h"

#include <QGuiApplication>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

// One sheet cell: the label printed under the picture and the tag string that is rendered into the
// picture.
struct TZelle {
  QString name;
  QString tz;
};

// Attribute suffix for a black-on-red colouring, appended to unit and vehicle bases so that their
// marks appear on a coloured body.
const QString kRot = QStringLiteral(" fgcolor=\"#000000\" bgcolor=\"#ff0000\"");

// The base a symbol is usually seen on (what the assistant writes for it, or the unit rectangle
// the symbol is laid out for when the assistant does not offer it).
QString IconBasis(const QString &name) {
  // Explicit bases, looked up before the name rules below, so these names never fall into the
  // vehicle or unit defaults. Every value is an opened but unclosed tag; the caller adds
  // attributes and the closing ">".
  static const QHash<QString, QString> basis = {
      {QStringLiteral("brand"), QStringLiteral("<gefahr")},
      {QStringLiteral("krankenhaus"), QStringLiteral("<gebäude iconbig=\"krankenhaus\" iconbig=\"rettung\"")},
      {QStringLiteral("betreuungkreis"), QStringLiteral("<kreis")},
      {QStringLiteral("verpflegung_stelle"), QStringLiteral("<kreis")},
      {QStringLiteral("stelle_oben"), QStringLiteral("<kreis")},
      {QStringLiteral("stelle_unten"), QStringLiteral("<kreis")},
      {QStringLiteral("bereitstellung"), QStringLiteral("<kreis")},
      {QStringLiteral("hubschrauber"), QStringLiteral("<kreis")},
      {QStringLiteral("stelledach_oben"), QStringLiteral("<stelledach")},
      {QStringLiteral("stelledach_unten"), QStringLiteral("<stelledach")},
  };
  if (basis.contains(name))
    return basis.value(name);
  // Names starting with "fzg_", ending in "-fzg", or one of the listed names get a land-vehicle
  // body. Everything else lands on a plain unit rectangle.
  if (name.startsWith(QLatin1String("fzg_")) || name.endsWith(QLatin1String("-fzg")) ||
      name == QLatin1String("th-tlf") || name == QLatin1String("schlauchwagen") ||
      name == QLatin1String("leiter_korb") || name == QLatin1String("entschaerfen"))
    return QStringLiteral("<fahrzeug fztyp=\"land\"") + kRot;
  return QStringLiteral("<einheit") + kRot;
}

// Returns an unclosed base tag for a damage symbol, chosen by name prefix or suffix. For example,
// "personverletzt" would give "<person" and "gasbrand" would give the wider cleared base.
QString SchadenBasis(const QString &name) {
  if (name.startsWith(QLatin1String("person")))
    return QStringLiteral("<person");
  if (name.startsWith(QLatin1String("ptransport")))
    return QStringLiteral("<persontransport");
  if (name == QLatin1String("elektro") || name == QLatin1String("wasser"))
    return QStringLiteral("<gefahr");
  if (name == QLatin1String("gebiet_ueberschwemmt"))
    return QStringLiteral("<ellipse text_high=\"W\" fontsize=\"30\"");
  if (name.endsWith(QLatin1String("brand")))
    return QStringLiteral("<cleared width=\"120\"");
  return QStringLiteral("<cleared");
}

// Builds the four sheet sections in drawing order, each as a title and its cells. The cell lists
// come from the generator's and catalogue's name lists, so the sheet grows with them without edits
// here.
QList<QPair<QString, QList<TZelle>>> Abschnitte() {
  QList<QPair<QString, QList<TZelle>>> a;
  QList<TZelle> grund;
  for (const QString &typ : TOPXTZGen::GrundformNamen())
    grund << TZelle{typ, QStringLiteral("<%1 text=\"Aa\">").arg(typ)};
  a << qMakePair(QStringLiteral("Grundformen (mit \"text\")"), grund);

  QList<TZelle> marken;
  for (const QString &et : TOPXTZGen::EinheitTypNamen())
    marken << TZelle{QStringLiteral("einheitstyp ") + et,
                     QStringLiteral("<einheit einheitstyp=\"%1\"%2>").arg(et, kRot)};
  for (const QString &fz : TOPXTZGen::FzTypNamen())
    marken << TZelle{QStringLiteral("fztyp ") + fz, QStringLiteral("<fahrzeug fztyp=\"%1\"%2>").arg(fz, kRot)};
  marken << TZelle{QStringLiteral("Texte"),
                   QStringLiteral("<einheit text=\"TX\" text_funktion=\"Fkt\" text_rufname=\"Ruf 1\" "
                                  "text_traeger=\"Tr\">")};
  marken << TZelle{QStringLiteral("text_gefahr_typ"),
                   QStringLiteral("<gefahr text_gefahr=\"Gas\" text_gefahr_typ=\"!\">")};
  a << qMakePair(QStringLiteral("Einheitstypen, Fahrzeugarten, Texte"), marken);

  QList<TZelle> schaden;
  for (const QString &n : TZKatalog::SchadenNamen())
    schaden << TZelle{n, SchadenBasis(n) + QStringLiteral(" schaden=\"%1\">").arg(n)};
  a << qMakePair(QStringLiteral("Schaden (\"schaden\")"), schaden);

  QList<TZelle> icons;
  for (const QString &n : TZKatalog::IconBigNamen()) {
    const QString basis = IconBasis(n);
    // Bases that already name their own iconbig (the hospital entry) are only closed. All others
    // get the symbol's own name as iconbig.
    icons << TZelle{n, basis.contains(QLatin1String("iconbig")) ? basis + QLatin1Char('>')
                                                               : basis + QStringLiteral(" iconbig=\"%1\">").arg(n)};
  }
  a << qMakePair(QStringLiteral("Symbole (\"iconbig\")"), icons);
  return a;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString ziel = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                : QStringLiteral(WACHTAFEL_SOURCE_DIR "/docs/taktische-zeichen.png");

  // Nine columns of 210×150 cells. Pictures are requested 100 px high, and each section title
  // takes 34 px.
  const int spalten = 9, zellB = 210, zellH = 150, bildH = 100, kopf = 34;
  const auto abschnitte = Abschnitte();
  int hoehe = 10;
  // The height is computed in advance with a ceiling division of rows. A section of 20 cells needs
  // (20+8)/9 = 3 rows, so 34 + 3·150 + 10 = 494 px. The same formula advances y below, so drawing
  // stays inside the image.
  for (const auto &ab : abschnitte)
    hoehe += kopf + ((ab.second.size() + spalten - 1) / spalten) * zellH + 10;

  // The width is 9·210 + 20 = 1910 px, with a 10 px margin on each side.
  QImage blatt(spalten * zellB + 20, hoehe, QImage::Format_ARGB32);
  blatt.fill(Qt::white);
  QPainter p(&blatt);
  p.setRenderHint(QPainter::Antialiasing);
  QFont titel = p.font();
  titel.setPixelSize(20);
  titel.setBold(true);
  QFont schrift = p.font();
  schrift.setPixelSize(13);

  int fehler = 0;
  int y = 10;
  for (const auto &ab : abschnitte) {
    p.setFont(titel);
    p.setPen(Qt::black);
    p.drawText(QRect(10, y, blatt.width() - 20, kopf), Qt::AlignLeft | Qt::AlignVCenter, ab.first);
    y += kopf;
    for (int i = 0; i < ab.second.size(); ++i) {
      const TZelle &z = ab.second[i];
      // The cell index maps to column i%9 and row i/9. For i = 10 that is column 1, row 1, at x =
      // 220, y + 150, size 204×144; the 6 px trimmed off leaves gaps between cells.
      const QRect zelle(10 + (i % spalten) * zellB, y + (i / spalten) * zellH, zellB - 6, zellH - 6);
      p.setPen(QColor(210, 210, 210));
      p.setBrush(Qt::NoBrush);
      p.drawRect(zelle);
      try {
        const QImage bild = TOPXTZGen::GetPNGfromString(z.tz, bildH);
        // Pictures wider than the cell's inner 196 px are shrunk to fit 196×100 with the aspect
        // ratio kept. Narrower ones are drawn unscaled and centred.
        const QImage passend = bild.width() > zelle.width() - 8
                                   ? bild.scaled(zelle.width() - 8, bildH, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : bild;
        p.drawImage(zelle.left() + (zelle.width() - passend.width()) / 2, zelle.top() + 6, passend);
      } catch (const std::exception &e) {
        // A symbol the generator rejects is counted and reported on stderr, and its message is
        // drawn in red inside the cell. The loop goes on, so one bad tag does not stop the sheet.
        ++fehler;
        std::fprintf(stderr, "%s: %s\n", qPrintable(z.name), qPrintable(ErrorMessage(e)));
        p.setPen(Qt::red);
        // The bottom is trimmed by 30 px so the error text stays clear of the name label drawn in
        // the cell's lowest 34 px.
        p.drawText(zelle.adjusted(4, 4, -4, -30), Qt::AlignCenter | Qt::TextWordWrap, ErrorMessage(e));
      }
      p.setFont(schrift);
      p.setPen(Qt::black);
      p.drawText(QRect(zelle.left() + 2, zelle.bottom() - 34, zelle.width() - 4, 32),
                 Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, z.name);
    }
    y += ((ab.second.size() + spalten - 1) / spalten) * zellH + 10;
  }
  p.end();
  // A failed save returns 1 before anything is printed to stdout.
  if (!blatt.save(ziel, "PNG")) {
    std::fprintf(stderr, "tzsheet: %s kann nicht geschrieben werden\n", qPrintable(ziel));
    return 1;
  }
  std::printf("tzsheet: %s (%dx%d)\n", qPrintable(ziel), blatt.width(), blatt.height());
  // Exit code 2 means the sheet was written but at least one symbol failed to render.
  return fehler ? 2 : 0;
}
