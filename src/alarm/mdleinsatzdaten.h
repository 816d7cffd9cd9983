#pragma once
// The deployment as the workflow reads it: the number assigned to this display (from OPTIONEN)
// and the few fields of its EINSAETZE row that the alarm needs, read in one statement.
//
// Glossary: EINSATZART = deployment type ("Brand", "RD"), STICHWORT = alarm keyword ("B3"),
// EROEFF = opening time, KOORDX/KOORDY = longitude/latitude in decimal degrees.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "BravikMap.MapMath.h"

// The context's text for "no deployment" (page engines read "{EINSATZ}" from it).
inline constexpr const char *KeinEinsatzText = "-1";

struct TEinsatzDaten {
  int nummer = 0;
  QDateTime eroeffnet;                // the zero date 30.12.1899 when the row has none
  std::optional<TMapPosition> position; // none: no usable coordinates (empty, "-1", "0")
  QString koordFehler;                // coordinates that are no numbers, as text for the log
  QString einsatzart, stichwort;
  // The way from the station for the report ("Anfahrt: 4,3 km, 7 min"); empty without a route.
  QString anfahrt;
};

// The deployment number of the option row: a plain decimal integer after trimming blanks around
// it (digits only, fits an int). Empty and "-1" are no deployment; anything else too, and `bad`
// then holds the value as read.
std::optional<int> EinsatznummerAusOption(const QString &wert, std::optional<QString> *bad = nullptr);

// The fields of deployment `nummer` from EINSAETZE; a missing row gives the defaults.
// Throws the driver's error (EOPXDatabaseError) when the statement fails.
TEinsatzDaten ReadEinsatzDaten(const QSqlDatabase &db, int nummer);

// The zero date of the dispatch data (30.12.1899): the opening time of a row without one.
QDateTime EinsatzNullDatum();
