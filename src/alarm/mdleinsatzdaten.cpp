/*
 * Reads the deployment number from an option value and the fields of one EINSAETZE row into
 * TEinsatzDaten, keeping the defaults where a field is null or the row is missing. Coordinates are
 * taken only when both parse as numbers; otherwise their text goes to koordFehler for the log and
 * the position stays empty.
 */
#include "mdleinsatzdaten.h"

#include <QRegularExpression>

#include "BravikSys.Firedac.h"

namespace {

QString Text(const TOPXQuery &q, int column) {
  const QVariant v = q.Field(column);
  return v.isNull() ? QString() : VariantAsText(v).trimmed();
}

// Decimal degrees with "." (as the dispatch system writes them) or ","; 0 when empty.
double Degrees(QString t, bool &ok) {
  ok = true;
  if (t.isEmpty())
    return 0.0;
  // `t` is a copy, so replacing the comma touches only it: "8,25" and "8.25" both give 8.25.
  return t.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
}

} // namespace

QDateTime EinsatzNullDatum() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

std::optional<int> EinsatznummerAusOption(const QString &wert, std::optional<QString> *bad) {
  if (bad)
    bad->reset();
  const QString t = wert.trimmed();
  if (t.isEmpty() || t == QLatin1String(KeinEinsatzText))
    return std::nullopt;
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  bool ok = false;
  // The pattern rejects signs, inner blanks and decimals; toInt still fails on a digit run too
  // long for an int, such as "99999999999", which then ends up in `bad`.
  if (digits.match(t).hasMatch()) {
    const int n = t.toInt(&ok);
    if (ok)
      return n;
  }
  // `bad` gets the value untrimmed, as it was read.
  if (bad)
    *bad = wert;
  return std::nullopt;
}

TEinsatzDaten ReadEinsatzDaten(const QSqlDatabase &db, int nummer) {
  TEinsatzDaten d;
  d.nummer = nummer;
  d.eroeffnet = EinsatzNullDatum();
  // The number is an int: nothing else reaches the statement.
  auto q = OpenQuery(db, QStringLiteral("SELECT EROEFF, KOORDX, KOORDY, EINSATZART, STICHWORT FROM EINSAETZE "
                                        "WHERE EINSATZNUMMER = %1")
                             .arg(nummer));
  if (q->Eof())
    return d;
  const QVariant eroeff = q->Field(0);
  // A null or invalid EROEFF keeps the zero date set above.
  const QDateTime dt = eroeff.isNull() ? QDateTime() : VariantAsDateTime(eroeff);
  if (dt.isValid())
    d.eroeffnet = dt;
  const QString koordx = Text(*q, 1), koordy = Text(*q, 2);
  d.einsatzart = q->Field(3).isNull() ? QString() : VariantAsText(q->Field(3));
  d.stichwort = q->Field(4).isNull() ? QString() : VariantAsText(q->Field(4));
  // Only KOORDY is checked against the markers for no coordinates (empty, "-1", "0").
  const bool has = !koordy.isEmpty() && koordy != QLatin1String("-1") && koordy != QLatin1String("0");
  if (!has)
    return d;
  bool okX = true, okY = true;
  // KOORDY is passed first and KOORDX second.
  const TMapPosition p(Degrees(koordy, okY), Degrees(koordx, okX));
  if (okX && okY)
    d.position = p;
  else
    d.koordFehler = QStringLiteral("Koordinaten des Einsatzes %1 sind keine Zahlen: %2 / %3").arg(nummer).arg(koordy, koordx);
  return d;
}
