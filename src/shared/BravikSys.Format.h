#pragma once
// Number and date-time formatting with the pattern language of the product family's templates
// and settings ("0,0", "#,##0.00", "DD.MM.YYYY HH:NN:SS", "hh:nn", "dddd", ...), filled with the
// regional settings (decimal and thousands separators, day and month names, short date and long
// time formats). The default locale argument is QLocale(): the system's regional settings unless
// the program (or a test) set another default. Every module that turns a number or a time into page text uses
// these functions, so that pages, reports and the status line agree.
//
// Number patterns (FormatFloat):
//   "0"  digit, written even when it is a leading or trailing zero
//   "#"  digit, left out when it is a leading or trailing zero
//   "."  position of the decimal separator (the first one counts; written as the locale's)
//   ","  anywhere in the pattern: group the integer digits in threes (locale's separator)
//   "E+" "E-" "e+" "e-"  scientific notation; the "0"s after it give the minimum exponent digits
//   'x' "x"  literal text; any other character is literal too
//   ";"  separates sections for positive;negative;zero values
//   An empty pattern gives the general form (up to 15 significant digits).
// Values are rounded half away from zero at the last written decimal, after reduction to
// 15 significant digits (so 2.675 with two decimals gives 2,68).
//
// Date-time patterns (FormatDateTime), letters in any case:
//   d dd ddd dddd ddddd dddddd   day, two-digit day, short and long day name, short and long date
//   m mm mmm mmmm                month, two-digit, short and long name; minutes right after h/hh
//   yy yyyy                      year in two or four digits
//   h hh   n nn   s ss   z zzz   hour, minute, second, millisecond (12-hour when am/pm is given)
//   t tt   c                     short time, long time, short date + long time
//   am/pm a/p ampm               12-hour clock with markers
//   /  :                         the locale's date and time separators
//   'x' "x"                      literal text; every other character is literal
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

QString FormatFloat(const QString &pattern, double value, const QLocale &locale = QLocale());
QString FormatDateTime(const QString &pattern, const QDateTime &value,
                       const QLocale &locale = QLocale());
// The locale's short date with a four-digit year (German: "13.12.2026").
QString ShortDateText(const QDate &date, const QLocale &locale = QLocale());
// The locale's long time without a time zone (German: "18:05:09").
QString LongTimeText(const QTime &time, const QLocale &locale = QLocale());
// The locale's short time (German: "18:05").
QString ShortTimeText(const QTime &time, const QLocale &locale = QLocale());

// The date-time patterns behind the texts above, in the pattern language of FormatDateTime.
QString ShortDatePattern(const QLocale &locale = QLocale());
QString LongTimePattern(const QLocale &locale = QLocale());
QString ShortTimePattern(const QLocale &locale = QLocale());
