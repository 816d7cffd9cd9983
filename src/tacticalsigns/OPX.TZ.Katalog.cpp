/*
 * Turns two tables of drawing texts, written in the notation of OPX.TZ.Formel.h, into name-keyed
 * lookups for damage marks and large symbols. Each table is a function-local static vector of
 * name/text pairs. Kompiliere walks a table in order, expands every "wie NAME" element into the
 * already expanded text of that earlier entry, and stores the result of TZFormel::Zeichnung under
 * the entry's name. Schaden and IconBig each build their own hash on the first call and then hand
 * out pointers into it. SchadenNamen and IconBigNamen list the names in table order without
 * compiling anything.
 */
#include "OPX.TZ.Katalog.h"

#include "BravikSys.Exceptions.h"

#include <QHash>
#include <vector>

// The catalogue of damage marks ("schaden") and large symbols ("iconbig"): one entry per name,
// written in the drawing notation of OPX.TZ.Formel.h exactly as the catalogue tables give it.
// "wie NAME" stands for all elements of an earlier entry of the same table.

namespace TZKatalog {

namespace {

// One catalogue row. name is a narrow literal read as UTF-8, because names such as "teilzerstört"
// hold non-ASCII letters. zeichnung holds ';'-separated drawing elements and may begin an element
// with "wie NAME".
struct TEintrag {
  const char *name;
  QString zeichnung;
};

// "wasser": two cubic waves, the second 0.12 D lower (k = 0.03 and k = 0.15).
QString Wellen() {
  // Template for one wave, in which every 'k' is a placeholder for the vertical shift factor. No
  // other letter k occurs in the template, so a plain character replace only touches the
  // placeholders.
  const QString welle = QStringLiteral(
      "path M R(W*0.33) t+R(D*k)+R(D*0.2) C R(W*0.44) t+R(D*k)+R(D*0.4) R(W*0.55) t+R(D*k) "
      "R(W*0.66) t+R(D*k)+R(D*0.25), w5");
  // Each copy is replaced separately, so the two waves differ only in their shift. With D = 100,
  // the first wave starts at t+R(3)+R(20) and the second at t+R(15)+R(20), which puts it 12 pixels
  // lower. Joining the copies with ';' makes them two drawing elements.
  return QString(welle).replace(QLatin1Char('k'), QStringLiteral("0.03")) + QLatin1Char(';') +
         QString(welle).replace(QLatin1Char('k'), QStringLiteral("0.15"));
}

// "gebiet_ueberschwemmt": four groups of three quadratic half-waves around the centres
// (W/2, D/4), (W/2, 3D/4), (W/4, D/2), (3W/4, D/2), the centre written into the formulas.
QString Ueberschwemmt() {
  // Three half-waves around the placeholder centre (X, Y), written as three elements. The middle
  // arc bends by D/10 and the outer two by 3D/10, all measured against D/5. X and Y occur nowhere
  // else in the template.
  const QString gruppe = QStringLiteral(
      "path M R(X+W/20) t+R(Y) Q R(X+W/10) t+R(Y+D/5-D/10*3) R(X+W/20*3) t+R(Y), w5;"
      "path M R(X-W/20) t+R(Y) Q R(X) t+R(Y+D/5-D/10) R(X+W/20) t+R(Y), w5;"
      "path M R(X-W/20) t+R(Y) Q R(X-W/10) t+R(Y+D/5-D/10*3) R(X-W/20*3) t+R(Y), w5");
  // Centres as formula text rather than numbers, so they are evaluated later against each sign's
  // own W and D.
  const char *zentren[4][2] = {{"W/2", "D/4"}, {"W/2", "D/4*3"}, {"W/4", "D/2"}, {"W/4*3", "D/2"}};
  QStringList teile;
  // X is replaced before Y. This order is harmless because no centre text contains an X or a Y.
  // The result is four groups of three paths, twelve elements in all.
  for (const auto &z : zentren)
    teile << QString(gruppe)
                 .replace(QLatin1Char('X'), QLatin1String(z[0]))
                 .replace(QLatin1Char('Y'), QLatin1String(z[1]));
  // The groups are joined with ';', so the catalogue entry is twelve separate elements.
  return teile.join(QLatin1Char(';'));
}

// Damage and person-state marks, drawn in the first attribute pass where the attribute stands.
const std::vector<TEintrag> &SchadenTabelle() {
  // Built once, on the first call. Order inside the table matters: a "wie" element can only name
  // an entry that stands earlier. Chains work because Kompiliere stores expanded text. For
  // example, "vollbrand" → "fortentwickelterbrand" → "entstehungsbrand" yields three triangle
  // paths.
  static const std::vector<TEintrag> t = {
    {"teilblockiert",
     QStringLiteral(
         "line (5, 0)-(5, H), w8;"
         "line (20, 0)-(20, H), w8")},
    {"blockiert",
     QStringLiteral(
         "wie teilblockiert;"
         "line (35, 0)-(35, H), w8;"
         "line (50, 0)-(50, H), w8")},
    {"angeschlagen",
     QStringLiteral(
         "line (2, 2)-(W-2, H-t-2), w6;"
         "line (2, H-t-2)-(W-2, 2), w6")},
    {"teilzerstört",
     QStringLiteral(
         "line (25, 2)-(W-2, H-R(H*0.25)), w6;"
         "line (2, R(H*0.25))-(W-25, H-2), w6;"
         "line (25, H-2)-(W-2, R(H*0.25)), w6;"
         "line (2, H-R(H*0.25))-(W-25, 2), w6")},
    {"zerstört",
     QStringLiteral(
         "line (35, 2)-(W-2, H-R(H*0.35)), w6;"
         "line (2, R(H*0.35))-(W-35, H-2), w6;"
         "line (35, H-2)-(W-2, R(H*0.35)), w6;"
         "line (2, H-R(H*0.35))-(W-35, 2), w6;"
         "line (17, 17)-(W-17, H-17), w6;"
         "line (17, H-17)-(W-17, 17), w6")},
    {"entstehungsbrand",
     QStringLiteral(
         "path M 3 H-4 L 37 H-4 L 37 0 Z, stroke red, fill white, w6")},
    {"fortentwickelterbrand",
     QStringLiteral(
         "wie entstehungsbrand;"
         "path M 40 H-4 L 74 H-4 L 74 0 Z, stroke red, fill white, w6")},
    {"vollbrand",
     QStringLiteral(
         "wie fortentwickelterbrand;"
         "path M 78 H-4 L 111 H-4 L 111 0 Z, stroke red, fill white, w6")},
    {"elektro",
     QStringLiteral(
         "path M R(W/2) t+15 L R(W/2-D/16) t+R(D/4.5)+15 L R(W/2+D/16) t+R(D/4.5-D/14)+15 L R(W/2) t+R(D/4.5*2-D/14)+15, fill bg, w5;"
         "polygon R(W/2-D/32),t+R(D/4.5*2-D/14-D/32*0.273)+15 R(W/2+D/32),t+R(D/4.5*2-D/14+D/32*0.273)+15 R(W/2-D/16*0.273),t+R(D/4.5*2-D/14+D/16)+15, fill fg, w5, joins miter")},
    {"wasser", Wellen()},
    {"gebiet_ueberschwemmt", Ueberschwemmt()},
    {"tierverletzt",
     QStringLiteral(
         "path M 0 20 L 15 20 L 50 H L 85 20 L 100 20, w4;"
         "line (50, 5)-(50, 65), w5")},
    {"tiertot",
     QStringLiteral(
         "wie tierverletzt;"
         "line (40, 20)-(60, 20), w5")},
    {"ptransport",
     QStringLiteral(
         "line (5, H-10)-(93, H-10), w4;"
         "polygon 93,H-10 88,R(H-15) 88,R(H-5), fill fg, w4;"
         "line (96, H-20)-(96, H), stroke none, w6")},
    {"ptransportiert",
     QStringLiteral(
         "line (5, H-10)-(93, H-10), w4;"
         "polygon 93,H-10 85,R(H-15) 85,R(H-5), fill fg, w4;"
         "line (96, H-20)-(96, H), w6")},
    {"personverletzt",
     QStringLiteral(
         "line (50, 5)-(50, 95), w4")},
    {"persontot",
     QStringLiteral(
         "line (50, 5)-(50, 95), w4;"
         "line (25, 30)-(75, 30), w4")},
    {"personverschüttet",
     QStringLiteral(
         "line (2, 2)-(98, 2), w4")},
    {"personverschüttet_verletzt",
     QStringLiteral(
         "line (2, 2)-(98, 2), w4;"
         "line (50, 5)-(50, 95), w4")},
    {"persongerettet",
     QStringLiteral(
         "line (2, 98)-(98, 98), w4")},
    {"personvermisst",
     QStringLiteral(
         "line (2, 41)-(41, 2), w5;"
         "line (59, 98)-(98, 59), w5")},
    {"personfuehrung",
     QStringLiteral(
         "path M R(W/2) t+3 L W-25 t+R((H-t)/2)-25 L 25 t+R((H-t)/2)-25, fill fg, w0")},
    {"personfachberater",
     QStringLiteral(
         "line (27, t+R((H-t)/2)-25)-(W-27, t+R((H-t)/2)-25), w5")},
  };
  // Returns a reference to the static vector, so Kompiliere and Namen read the same rows without
  // copying the table.
  return t;
}

// Large symbols, drawn in the second attribute pass after all texts and marks.
const std::vector<TEintrag> &IconBigTabelle() {
  // Same layout and ordering rule as the damage table. Some entries scale with E, others with D or
  // H; all are evaluated by TZFormel against the sign being built.
  static const std::vector<TEintrag> t = {
    {"fuehrung",
     QStringLiteral(
         "rect at (5, t+5) size W-10 by R(H/25), fill fg, w5, id rechteck")},
    {"brandbekaempfung",
     QStringLiteral(
         "line (1, R((H-b)/2)+R(t/2)+1)-(W, R((H-b)/2)+R(t/2)+1), w6;"
         "line (R(W*0.7)+1, R((H-b)/2)+R(t/2)+1)-(W-2, t+2), w5;"
         "line (R(W*0.7)+1, R((H-b)/2)+R(t/2)+1)-(W-2, H-b-2), w5")},
    {"bergrettung",
     QStringLiteral(
         "path M R(W/10)+1 H-b-5 C 2*R(W/10)+1 H-b-40 3*R(W/10)+1 H-b-40 4*R(W/10)+1 H-b-5, w6;"
         "line (4*R(W/10)+1, H-b-5)-(R(W/2)+1, H-b-R(D/1.3)-5), w6;"
         "line (R(W/2)+1, H-b-R(D/1.3)-5)-(6*R(W/10)+1, H-b-5), w6;"
         "path M 6*R(W/10)+1 H-b-5 C 7*R(W/10)+1 H-b-40 8*R(W/10)+1 H-b-40 9*R(W/10)+1 H-b-5, w6")},
    {"krad",
     QStringLiteral(
         "path M 3*R(W/10)+1 t+36 C 4*R(W/10)+1 t+1 6*R(W/10)+1 t+1 7*R(W/10)+1 t+36, w6;"
         "line (R(W/2)+1, t+7)-(R(W/2)+1, H-b-4), w6;"
         "line (4*R(W/10)+1, t+R(D/1.6)+1)-(6*R(W/10)+1, t+R(D/1.6)+1), w6")},
    {"brand",
     QStringLiteral(
         "path M R(W/2-W/12) t+R((H-b)/2) L R(W/2+W/12) t+R((H-b)/2) L R(W/2+W/12) t+R((H-b)/2-W/4) Z, fill bg, w4")},
    {"tesi",
     QStringLiteral(
         "line (R(W/3), t+R(D/2))-(R(W-W/3), t+R(D/2)), w5;"
         "path M R(W/3-D/10) t+R(D/2-D/10) Q R(W/3+D/15) t+R(D/2) R(W/3-D/10) t+R(D/2+D/10), w5, joins miter, id fahrzeug;"
         "path M R(W-W/3+D/10) t+R(D/2-D/10) Q R(W-W/3-D/15) t+R(D/2) R(W-W/3+D/10) t+R(D/2+D/10), w5, joins miter, id fahrzeug")},
    {"iuk",
     QStringLiteral(
         "path M R(W/5.7) t+R(D/5), R(W/2) t+3*R(D/5), R(W/2) t+2*R(D/5), W-R(W/5.7) t+4*R(D/5), w7, joins miter")},
    {"rettunghoehe",
     QStringLiteral(
         "line (R(W*0.3), t+R(H*0.6))-(R(W*0.6), t+R(H*0.15+H/8)), w5;"
         "rect at (R(W*0.6), t+R(H*0.15)) size R(H/8) by R(H/8), w5;"
         "line (R(W*0.6)-2, t+R(H*0.6))-(R(W*0.6+H/8)+2, t+R(H*0.6)), w5;"
         "line (R(W*0.6+H/16), t+R(H*0.6))-(R(W*0.6+H/16), t+R(H*0.15+H/4.5)), w5;"
         "polyline R(W*0.6),t+R(H*0.15+H/3) R(W*0.6+H/16),t+R(H*0.15+H/4.5) R(W*0.6+H/8),t+R(H*0.15+H/3), w5")},
    {"rettung",
     QStringLiteral(
         "line (1, t+R(D/2))-(W-1, t+R(D/2)), w5;"
         "line (R(W/2), t+1)-(R(W/2), t+R(D)-1), w5")},
    {"rettungna",
     QStringLiteral(
         "line (1, t+R(D/2))-(W-1, t+R(D/2)), w5;"
         "line (R(W/2), t+1)-(R(W/2), t+R(D)-1), w5;"
         "line (R(W/2.6), t+R(D*0.75)-2)-(W-R(W/2.6), t+R(D*0.75)-2), w5")},
    {"fzg_rettung",
     QStringLiteral(
         "line (0, t+R(D/2))-(W, t+R(D/2)), w5;"
         "line (R(W/2), t+21)-(R(W/2), t+R(D)), w5")},
    {"fzg_rettungna",
     QStringLiteral(
         "line (0, t+R(D/2))-(W, t+R(D/2)), w5;"
         "line (R(W/2), t+21)-(R(W/2), t+R(D)), w5;"
         "line (R(W/2.6), t+R(D*0.75)-2)-(W-R(W/2.6), t+R(D*0.75)-2), w5")},
    {"betreuung",
     QStringLiteral(
         "line (2, H-b)-(R(W/2), t+3), w5;"
         "line (R(W/2), t+3)-(W-3, H-b), w5")},
    {"fzg_betreuung",
     QStringLiteral(
         "line (2, H-b-2)-(R(W/2), t+23), w5;"
         "line (R(W/2), t+23)-(W-3, H-b-2), w5")},
    {"betreuungkreis",
     QStringLiteral(
         "line (W-R((W-3)*0.89), R(t+D*0.75))-(R(W/2), t), w5;"
         "line (R(W/2), t)-(R((W-3)*0.89), R(t+D*0.75)), w5")},
    {"th",
     QStringLiteral(
         "line (24, t+R(H/4)+6)-(R((W-16)/3)+8, t+R((D-R(H/2))/3)+R(H/4)+1), w5;"
         "line (24, H+R(H/4)-b-R(H/2)-4)-(R((W-16)/3)+8, t+R((D-R(H/2))*0.66)+R(H/4)+1), w5;"
         "rect at (R((W-16)/3)+8, t+R(H/4)+1) size R((W-16)/3) by D-R(H/2), w5;"
         "path M R((W-16)*0.66)+8 t+R((D-R(H/2))*0.2)+R(H/4)+1 C R((W-16)*0.84) t+R((D-R(H/2))*0.8)+R(H/4)+1 R((W-16)*0.91) t+R(H/4)-R((D-R(H/2))*0.5)+1 W-16 t+R((D-R(H/2))*0.4)+R(H/4)+1, w5;"
         "path M R((W-16)*0.66)+8 t+R((D-R(H/2))*0.5)+R(H/4)+1 C R((W-16)*0.84) t+R((D-R(H/2))*1.1)+R(H/4)+1 R((W-16)*0.91) t+R(H/4)-R((D-R(H/2))*0.2)+1 W-16 t+R((D-R(H/2))*0.7)+R(H/4)+1, w5")},
    {"th-tlf",
     QStringLiteral(
         "line (R(W*0.05), t+R(H/4-H/20))-(R(W/8), t+R(H/4-H/36)), w3;"
         "line (R(W*0.05), t+R(H/4+H/20))-(R(W/8), t+R(H/4+H/36)), w3;"
         "rect at (R(W/8), t+R(H/4-H/20)) size R(W/8) by R(H/10), w3;"
         "path M R(W/4) t+R(H/4-H/36) C R(W/4+W/25) t+R(H/4-H/20*2) R(W/4+W/25*2) t+R(H/4) R(W/4+W/25*3) t+R(H/4-H/36), w3;"
         "path M R(W/4) t+R(H/4+H/36) C R(W/4+W/25) t+R(H/4-H/20) R(W/4+W/25*2) t+R(H/4+H/20) R(W/4+W/25*3) t+R(H/4+H/36), w3")},
    {"schlauchwagen",
     QStringLiteral(
         "path M R(W/20) t+R(H/4) Q 2*R(W/20) t+R(H/4-H/9) 3*R(W/20) t+R(H/4), w5;"
         "path M 3*R(W/20) t+R(H/4) Q 4*R(W/20) t+R(H/4+H/9) 5*R(W/20) t+R(H/4), w5;"
         "path M 5*R(W/20) t+R(H/4) Q 6*R(W/20) t+R(H/4-H/9) 7*R(W/20) t+R(H/4), w5")},
    {"ablage",
     QStringLiteral(
         "line (R(W/2.8), t+R(D*0.25)-2)-(W-R(W/2.8), t+R(D*0.25)-2), w5;"
         "polygon R(W/2-D/5),R(t+D*0.25)-2 R(W/2-D/8),R(t+D*0.25-D/20)-2 R(W/2-D/8),R(t+D*0.25+D/20)-2, fill fg, w5;"
         "polygon R(W/2+D/5),R(t+D*0.25)-2 R(W/2+D/8),R(t+D*0.25-D/20)-2 R(W/2+D/8),R(t+D*0.25+D/20)-2, fill fg, w5")},
    {"sammelplatz",
     QStringLiteral(
         "line (R(W/2), t)-(W-R(W/2), t+4*R(D/5)), w5;"
         "line (R(W/2-W/8), t+H)-(W-R(W/2), t+4*R(D/5)), w5;"
         "line (R(W/2+W/8), t+H)-(W-R(W/2), t+4*R(D/5)), w5")},
    {"krankenhaus",
     QStringLiteral(
         "line (R(W/4)+1, t+R(D/3))-(R(W/4)+1, t+R(D/3*2)), w5;"
         "line (W-R(W/4)-1, t+R(D/3))-(W-R(W/4)-1, t+R(D/3*2)), w5")},
    {"unterkunft",
     QStringLiteral(
         "line (W-R(W/4), t+R(D/2+D/8))-(R(W/4), t+R(D/2+D/8)), w5;"
         "line (W-R(W/4), t+R(D/4*3))-(W-R(W/4), t+R(D/4)), w5;"
         "line (R(W/4), t+R(D/4*3))-(R(W/4), t+R(D/4)), w5;"
         "path M W-R(W/4) t+R(D/2+D/8) Q R(W/2) t+R(D/2-D/4) R(W/4) t+R(D/2+D/8), w5, joins miter")},
    {"unterkunft_small",
     QStringLiteral(
         "line (W-R(W/3), t+R(D/6*4.4))-(R(W/3), t+R(D/6*4.4)), w5;"
         "line (W-R(W/3), t+R(D/6*5))-(W-R(W/3), t+R(D/2)), w5;"
         "line (R(W/3), t+R(D/6*5))-(R(W/3), t+R(D/2)), w5;"
         "path M W-R(W/3) t+R(D/6*4.4) Q R(W/2) t+R(D/2) R(W/3) t+R(D/6*4.4), w5, joins miter")},
    {"sammelstelle",
     QStringLiteral(
         "line (R(W/6), t+R(D*0.5))-(R(W/2+D/8-3), t+R(D*0.5)), w5;"
         "polygon R(W/2+D/5-D/10),R(t+D/2) R(W/2+D/8-D/10),R(t+D/2-D/20) R(W/2+D/8-D/10),R(t+D/2+D/20), fill fg, w5;"
         "circle (R(W/2+D/4), t+R(H/2)) r R(D/15), w5")},
    {"verpflegung",
     QStringLiteral(
         "path M R(W*0.5) t+R(D*0.65)-2 L R(W*0.5+D/6) t+R(D*0.65+D/6) A R(D/6)+7 R(D/6)+7 0 1 1 R(W*0.5+D/6) t+R(D*0.65-D/6) L R(W*0.5) t+R(D*0.65)+1, w5")},
    {"verpflegung_alleinstehend",
     QStringLiteral(
         "path M R(W*0.5) t+R(D*0.5)-2 L R(W*0.5+D/6) t+R(D*0.5+D/6) A R(D/6)+7 R(D/6)+7 0 1 1 R(W*0.5+D/6) t+R(D*0.5-D/6) L R(W*0.5) t+R(D*0.5)+1, w5")},
    {"verpflegung_stelle",
     QStringLiteral(
         "path M R(W*0.525) t+R((D+28)*0.4)-2 L R(W*0.525+(D+28)/8) t+R((D+28)*0.4+(D+28)/8) A R((D+28)/8)+7 R((D+28)/8)+7 0 1 1 R(W*0.525+(D+28)/8) t+R((D+28)*0.4-(D+28)/8) Z, w5, joins arcs")},
    {"tauchen",
     QStringLiteral(
         "polyline R(W/2)-1,t+R(D/2) R(W/2+D/5),t+R(D/2+D/5) R(W/2),t+R(D/2+D/2.5) R(W/2-D/5),t+R(D/2+D/5) R(W/2)+2,t+R(D/2), w5;"
         "path M R(W/2+W/14) t+R(D/2-D/10) Q R(W/2+W/7) t+R(D/2-D/5) R(W/2+W/14*3) t+R(D/2-D/10), w5;"
         "path M R(W/2-W/14) t+R(D/2-D/10) Q R(W/2) t+R(D/2) R(W/2+W/14) t+R(D/2-D/10), w5;"
         "path M R(W/2-W/14) t+R(D/2-D/10) Q R(W/2-W/7) t+R(D/2-D/5) R(W/2-W/14*3) t+R(D/2-D/10), w5;"
         "path M R(W/2+W/14) t+R(D/2-D/5) Q R(W/2+W/7) t+R(D/2-D/10*3) R(W/2+W/14*3) t+R(D/2-D/5), w5;"
         "path M R(W/2-W/14) t+R(D/2-D/5) Q R(W/2) t+R(D/2-D/10) R(W/2+W/14) t+R(D/2-D/5), w5;"
         "path M R(W/2-W/14) t+R(D/2-D/5) Q R(W/2-W/7) t+R(D/2-D/10*3) R(W/2-W/14*3) t+R(D/2-D/5), w5")},
    {"leiter_korb",
     QStringLiteral(
         "line (R(W*0.42), t+R(D*0.6))-(R(W*0.58), t+R(D*0.3+D/8)), w5;"
         "rect at (R(W*0.58), t+R(D*0.3)) size R(D/8) by R(D/8), w5")},
    {"heben",
     QStringLiteral(
         "line (R(W*0.4)+1, t+15)-(R(W*0.4)+1, H-b-10), w5;"
         "line (R(W*0.4)+1, t+18)-(R(W*0.5)+1, t+18), w5;"
         "path M R(W*0.5)-2, t+17 A 10 15 0 0 0 R(W*0.6)+1,t+17, w5")},
    {"bergen",
     QStringLiteral(
         "line (R(W*0.2)+1, t+R(E*0.2)+15)-(R(W*0.35)+1, t+R(E*0.2)+15), w5;"
         "line (R(W*0.65)+1, t+R(E*0.2)+15)-(R(W*0.8)+1, t+R(E*0.2)+15), w5;"
         "path M R(W*0.35)-2, t+R(E*0.2)+15 A 15 20 0 0 0 R(W*0.66)+1,t+R(E*0.2)+15, w5")},
    {"raeumen",
     QStringLiteral(
         "line (16, t+R(E*0.45)+15)-(R(W*0.7)+1, t+R(E*0.45)+15), w5;"
         "path M R(W*0.7)+1 t+R(E*0.15)+15, R(W*0.7)+1 t+R(E*0.7)+18, R(W*0.86)+1 t+R(E*0.85)+15, w5")},
    {"suchhunde",
     QStringLiteral(
         "line (R(W*0.37)+1, t+R(E*0.5)+15)-(R(W*0.32)+1, t+R(E*0.75)+15), w5;"
         "line (R(W*0.57)+1, t+R(E*0.75)+15)-(R(W*0.68)+1, t+R(E*0.25)+15), w5;"
         "path M R(W*0.43)+1 t+R(E*0.75)+15, R(W*0.32)+1 t+R(E*0.25)+15, R(W*0.25)+1 t+R(E*0.5)+15, R(W*0.63)+1 t+R(E*0.5)+15, R(W*0.68)+1 t+R(E*0.75)+15, w5, joins miter")},
    {"entschaerfen",
     QStringLiteral(
         "circle (R(W*0.5)+1, t+R(E*0.5)+15) r R(E*0.35), fill bg, w5;"
         "circle (R(W*0.5)+1, t+R(E*0.5)+15) r R(E*0.15), fill fg, w5;"
         "line (R(W*0.6)+1, t+R(E*0.3)+15)-(R(W*0.65)+1, t+R(E*0.12)+15), w5;"
         "line (R(W*0.4)+1, t+R(E*0.3)+15)-(R(W*0.35)+1, t+R(E*0.12)+15), w5")},
    {"entschaerfen_small",
     QStringLiteral(
         "circle (R(W*0.5)+1, t+R(E*0.35)+15) r R(E*0.2), fill bg, w4;"
         "circle (R(W*0.5)+1, t+R(E*0.35)+15) r R(E*0.08), fill fg, w3;"
         "line (R(W*0.6)+1, t+R(E*0.21)+15)-(R(W*0.65)+1, t+R(E*0.12)+15), w5;"
         "line (R(W*0.4)+1, t+R(E*0.21)+15)-(R(W*0.35)+1, t+R(E*0.12)+15), w5")},
    {"sprengen",
     QStringLiteral(
         "path M R(W*0.4)+1, t+R(E*0.15)+15 A 15 50 0 0 0 R(W*0.6)+1,t+R(E*0.15)+15 L R(W*0.4)+1, t+R(E*0.15)+15, fill fg, w1")},
    {"transport",
     QStringLiteral(
         "circle (R(W*0.5), t+R(D*0.5)) r R(D*0.33), w5;"
         "line (R(W*0.5)-R(D*0.21)-2, t+R(D/2)-R(D*0.21)-2)-(R(D*0.21)+R(W*0.5)+2, t+R(D/2+D*0.21)+2), w5;"
         "line (R(W*0.5)-R(D*0.21)-2, t+R(D*0.21)+R(D/2)+2)-(R(D*0.21)+R(W*0.5)+2, t+R(D/2)-R(D*0.21)-2), w5")},
    {"gabc",
     QStringLiteral(
         "circle (R(W*0.3)+1, t+R(E*0.15)+19) r R(E*0.13), fill fg, w1;"
         "circle (R(W*0.7)+1, t+R(E*0.15)+19) r R(E*0.13), fill fg, w1;"
         "line (R(W*0.31)+1, t+R(E*0.1)+14)-(R(W*0.7)+1, t+R(E*0.85)+19), w5;"
         "line (R(W*0.69)+1, t+R(E*0.1)+14)-(R(W*0.3)+1, t+R(E*0.85)+19), w5")},
    {"messen",
     QStringLiteral(
         "circle (R(W*0.3)+1, t+R(E*0.1)+19) r R(E*0.13), fill fg, w1;"
         "circle (R(W*0.7)+1, t+R(E*0.1)+19) r R(E*0.13), fill fg, w1;"
         "line (R(W*0.31)+1, t+R(E*0.08)+14)-(R(W*0.7)+1, t+R(E*0.8)+19), w5;"
         "line (R(W*0.69)+1, t+R(E*0.08)+14)-(R(W*0.3)+1, t+R(E*0.8)+19), w5;"
         "line (1, H-b)-(W-2, t+3), w5")},
    {"dekon",
     QStringLiteral(
         "circle (R(W*0.3)+1, t+R(E*0.15)+19) r R(E*0.13), fill fg, w1;"
         "circle (R(W*0.7)+1, t+R(E*0.15)+19) r R(E*0.13), fill fg, w1;"
         "line (R(W*0.31)+1, t+R(E*0.1)+14)-(R(W*0.7)+1, t+R(E*0.85)+19), w5;"
         "line (R(W*0.69)+1, t+R(E*0.1)+14)-(R(W*0.3)+1, t+R(E*0.85)+19), w5;"
         "line (R(W*0.7)+1, t+R(E*0.85)-R(W*0.1)+19)-(R(W*0.7)+1, t+R(E*0.85)+21), w5;"
         "line (R(W*0.7)+3, t+R(E*0.85)+19)-(R(W*0.6)+1, t+R(E*0.85)+19), w5;"
         "line (R(W*0.3)+1, t+R(E*0.85)-R(W*0.1)+19)-(R(W*0.3)+1, t+R(E*0.85)+21), w5;"
         "line (R(W*0.3)-1, t+R(E*0.85)+19)-(R(W*0.4)+1, t+R(E*0.85)+19), w5")},
    {"gabc-fzg",
     QStringLiteral(
         "circle (R(W*0.35)+1, t+R(E*0.18)+19) r R(E*0.13), fill fg, w1;"
         "circle (R(W*0.65)+1, t+R(E*0.18)+19) r R(E*0.13), fill fg, w1;"
         "line (R(W*0.36)+1, t+R(E*0.18)+14)-(R(W*0.64)+1, t+R(E*0.7)+19), w5;"
         "line (R(W*0.64)+1, t+R(E*0.18)+14)-(R(W*0.36)+1, t+R(E*0.7)+19), w5")},
    {"messen-fzg",
     QStringLiteral(
         "circle (R(W*0.35)+1, t+R(E*0.18)+19) r R(E*0.13), fill fg, w1;"
         "circle (R(W*0.65)+1, t+R(E*0.18)+19) r R(E*0.13), fill fg, w1;"
         "line (R(W*0.36)+1, t+R(E*0.18)+14)-(R(W*0.64)+1, t+R(E*0.7)+19), w5;"
         "line (R(W*0.64)+1, t+R(E*0.18)+14)-(R(W*0.36)+1, t+R(E*0.7)+19), w5;"
         "line (R(W/4), R(H/2+H/20))-(3*R(W/4), R(H/2-H/10)), w5")},
    {"stelle_oben",
     QStringLiteral(
         "path M R(W/6.4) R(H/2-E/2.7) Q R(W/2) -10 R(W/6*5) R(H/2-E/2.7) Z, fill fg, w7, joins miter")},
    {"stelledach_oben",
     QStringLiteral(
         "path M R(W/5.3) R(H/2-E/3.4) Q R(W/2) 10 R(W/6*4.8) R(H/2-E/3.4) Z, fill fg, w7, joins miter")},
    {"stelle_unten",
     QStringLiteral(
         "path M R(W/4.8) R(H/2+E/2.3) Q R(W/2) H+5 R(W/6*4.7) R(H/2+E/2.3) Z, fill fg, w7, joins miter")},
    {"stelledach_unten",
     QStringLiteral(
         "path M R(W/5.9) R(H/2+E/2.3) Q R(W/2) H+5 R(W/6*4.9) R(H/2+E/2.3) Z, fill fg, w7, joins miter")},
    {"bereitstellung",
     QStringLiteral(
         "path M R(W/5*1.5) R(H/5*3) L R(W/5*3.5) R(H/5*3) L R(W/5*3.5) R(H/5*2) Q R(W/2) R(H/5*2+10) R(W/5*1.5) R(H/5*2) Z, w4, joins miter")},
    {"hubschrauber",
     QStringLiteral(
         "line (R(W/2), R(H*0.35))-(R(W/2), H-20), w6;"
         "line (R(W*0.3), H-20)-(R(W*0.7), H-20), w6;"
         "ellipse (R(W*0.3), R(H*0.35)) r R(W*0.19), R(W/12), fill bg, w6;"
         "ellipse (R(W*0.7), R(H*0.35)) r R(W*0.19), R(W/12), fill bg, w6")},
  };
  // Returns a reference to the static vector; the compiled lookup in IconBig is built from this
  // once.
  return t;
}

using TKompiliert = QHash<QString, TZFormel::TZeichnung>;

// Expands and compiles a table in row order. Every element is trimmed. An element starting with
// "wie " is replaced by the full expanded text of the named earlier row. The expanded text is then
// passed to TZFormel::Zeichnung and stored under the row's name. Example: "blockiert" expands to
// the two "teilblockiert" lines plus its own two lines, four elements in all. A reference to a
// later row, to the row itself or to an unknown name throws EOPXError. If a name is repeated, the
// later row replaces the earlier one in both hashes.
TKompiliert Kompiliere(const std::vector<TEintrag> &tabelle) {
  TKompiliert k;
  // Expanded text per name, filled only after a row is finished. Because of that, a row can never
  // see itself, and a chained reference inserts already flat text.
  QHash<QString, QString> texte;
  for (const TEintrag &e : tabelle) {
    QStringList teile;
    // SkipEmptyParts drops the empty pieces that a trailing or doubled ';' would produce. Such
    // pieces would otherwise reach TZFormel as empty elements.
    for (const QString &teil : e.zeichnung.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString s = teil.trimmed();
      // The test is case-sensitive and needs the space, so "wie" must be lower case and followed
      // by a blank. An element like "wiefoo" is passed on unchanged as drawing text.
      if (s.startsWith(QLatin1String("wie "))) {
        const QString ref = s.mid(4).trimmed();
        // Called from the static initialisers in Schaden and IconBig, so this exception leaves the
        // first lookup. Under the C++ rules the static is then not marked as initialised, and the
        // next call tries to build it again.
        if (!texte.contains(ref))
          throw EOPXError(QStringLiteral("Zeichenkatalog: \"%1\" verweist auf unbekanntes \"%2\"")
                              .arg(QString::fromUtf8(e.name), ref));
        // The inserted text may itself hold several ';'-separated elements. Joining below keeps
        // them as separate elements.
        teile << texte.value(ref);
      } else
        teile << s;
    }
    // The same UTF-8 reading as in Namen, so lookup keys and listed names match byte for byte.
    const QString name = QString::fromUtf8(e.name);
    // Stored before compiling, so the expanded form is available to later rows even though it is
    // also kept compiled.
    texte.insert(name, teile.join(QLatin1Char(';')));
    // The hash keeps the compiled result by value. Schaden and IconBig hand out pointers to these
    // stored values.
    k.insert(name, TZFormel::Zeichnung(texte.value(name)));
  }
  return k;
}

// Names exactly as the rows give them, in table order, with any duplicates kept. No "wie"
// expansion or compilation happens here, so this cannot throw the catalogue error.
QStringList Namen(const std::vector<TEintrag> &tabelle) {
  QStringList n;
  for (const TEintrag &e : tabelle)
    n << QString::fromUtf8(e.name);
  return n;
}

} // namespace

// The first call compiles the whole damage table, so an error in any row surfaces here even when a
// valid name is asked for. The lookup is exact and case-sensitive. An unknown name gives nullptr.
// The returned pointer addresses a value inside a const static hash that is never modified
// afterwards, so it stays usable until static destruction at program exit.
const TZFormel::TZeichnung *Schaden(const QString &name) {
  static const TKompiliert k = Kompiliere(SchadenTabelle());
  auto it = k.constFind(name);
  return it == k.constEnd() ? nullptr : &it.value();
}

// Works like Schaden, but with its own hash built from the large-symbol table. A "wie" element
// here can only refer to rows of this table, and a name found in both tables resolves
// independently in each.
const TZFormel::TZeichnung *IconBig(const QString &name) {
  static const TKompiliert k = Kompiliere(IconBigTabelle());
  auto it = k.constFind(name);
  return it == k.constEnd() ? nullptr : &it.value();
}

// Builds a fresh list on every call rather than caching one; callers get names in the order the
// drawing tables define.
QStringList SchadenNamen() { return Namen(SchadenTabelle()); }
QStringList IconBigNamen() { return Namen(IconBigTabelle()); }

} // namespace TZKatalog
