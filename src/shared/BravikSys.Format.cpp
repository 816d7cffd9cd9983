/*
 * Formats numbers and date-times by pattern strings and derives the short date and time patterns
 * from the locale. A number is first turned into a decimal digit string with an exponent and
 * rounded there, half away from zero. It is then laid out token by token from one section of a
 * semicolon-separated pattern (positive, negative, zero). Date-times are written by walking the
 * pattern letter by letter. Letters such as c, t or ddddd expand to locale patterns, which the
 * same routine writes one level deeper.
 */
#include "BravikSys.Format.h"

#include <QStringList>
#include <cmath>
#include <vector>

namespace {

// A non-negative decimal number: value = 0.<digits> * 10^exp; digits without leading or
// trailing zeros; empty digits = zero.
struct TDecimal {
  // There are no leading or trailing zeros, and exp places the point: 123.45 is digits 12345 with
  // exp 3, and 0.005 is digits 5 with exp -2.
  QString digits;
  int exp = 0;
  bool IsZero() const { return digits.isEmpty(); }
};

TDecimal ToDecimal(double v) {
  TDecimal d;
  v = std::fabs(v);
  // The sign is dropped here and handled by the caller; zero, infinities and NaN all become the
  // zero value.
  if (v == 0 || !std::isfinite(v))
    return d;
  // 15 significant digits, as the general number form of the platform.
  const QString s = QString::number(v, 'e', 14); // d.dddddddddddddde[+-]XX
  // Traced for 123.45: the text is 1.23450000000000e+02, and the mantissa without its point is
  // 123450000000000. Trailing zeros go, leaving 12345, and exp is 2 + 1 = 3 because the digits are
  // read as 0.12345.
  const int ePos = s.indexOf(QLatin1Char('e'));
  QString mant = s.left(ePos);
  mant.remove(QLatin1Char('.'));
  d.exp = s.mid(ePos + 1).toInt() + 1;
  while (mant.endsWith(QLatin1Char('0')))
    mant.chop(1);
  d.digits = mant;
  return d;
}

// Keeps `keep` digits (counted from the first digit), rounding half away from zero.
void RoundDigits(TDecimal &d, int keep) {
  if (d.IsZero() || keep >= d.digits.size())
    return;
  // A negative count means the value lies wholly below the kept precision, so it becomes zero.
  if (keep < 0) {
    d.digits.clear();
    d.exp = 0;
    return;
  }
  // Only the first dropped digit decides. For 12345 keeping 4, it looks at the 5 and gives 1235.
  // For 999 keeping 2, the carry turns both nines to 00, gains a leading 1 and a higher exp, and
  // trims to 1. With keep 0, a first digit of 5 or more yields the single digit 1 one place
  // higher.
  const bool up = d.digits.at(keep) >= QLatin1Char('5');
  QString kept = d.digits.left(keep);
  if (up) {
    int i = kept.size() - 1;
    while (i >= 0 && kept.at(i) == QLatin1Char('9')) {
      kept[i] = QLatin1Char('0');
      --i;
    }
    if (i < 0) {
      kept.prepend(QLatin1Char('1'));
      d.exp += 1;
    } else {
      kept[i] = QChar(kept.at(i).unicode() + 1);
    }
  }
  // Trailing zeros are removed to keep the digit-string rule, and a result with no digits becomes
  // the canonical zero.
  while (kept.endsWith(QLatin1Char('0')))
    kept.chop(1);
  d.digits = kept;
  if (d.digits.isEmpty())
    d.exp = 0;
}

// Rounds to `decimals` places after the decimal point.
void RoundDecimals(TDecimal &d, int decimals) {
  if (d.IsZero())
    return;
  // The digits kept are the integer digits plus the decimals. 123.45 with one decimal keeps 3 + 1
  // = 4 and becomes 123.5. 0.004 (digits 4, exp -2) with two decimals keeps 0 and rounds to zero.
  RoundDigits(d, d.exp + decimals);
}

QString IntegerDigits(const TDecimal &d) {
  if (d.IsZero() || d.exp <= 0)
    return QString();
  // The first exp digits form the integer part, padded with zeros when the digits run out: digits
  // 12 with exp 5 give 12000. A value below one gives an empty string.
  QString s = d.digits.left(d.exp);
  while (s.size() < d.exp)
    s.append(QLatin1Char('0'));
  return s;
}

QString FractionDigits(const TDecimal &d) {
  if (d.IsZero())
    return QString();
  if (d.exp >= d.digits.size())
    return QString();
  if (d.exp >= 0)
    return d.digits.mid(d.exp);
  // A negative exp puts that many zeros in front, so digits 5 with exp -2 give 005.
  return QString(-d.exp, QLatin1Char('0')) + d.digits;
}

QStringList SplitSections(const QString &pattern) {
  // Semicolons inside single or double quotes do not split, and the quote characters stay in the
  // section. "0.00;(0.00);-" gives three sections, and a trailing semicolon gives an empty last
  // one.
  QStringList out;
  QString cur;
  QChar quote;
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char(';')) {
      out << cur;
      cur.clear();
      continue;
    }
    cur.append(c);
  }
  out << cur;
  return out;
}

// Which fields matter depends on kind: integer tells whether a digit placeholder stands before the
// decimal point, and expSign and expDigits belong to the exponent.
struct TNumToken {
  enum Kind { Digit, Point, Literal, Exponent } kind;
  QChar ch;       // '0' or '#', or the exponent letter
  bool integer = false;
  QString text;   // literal text
  QChar expSign;  // '+' or '-'
  int expDigits = 0;
};

// One section of a number pattern, read into its parts.
struct TNumPattern {
  std::vector<TNumToken> tokens;
  bool thousands = false;  // "," anywhere: group the integer digits in threes
  bool scientific = false; // an exponent token was given
  int intCount = 0;        // digit placeholders before the decimal point
  int fracCount = 0;       // digit placeholders after it
  int minInt = 0;          // integer digits always written (from the first "0" on)
  int minDec = 0;          // decimals always written (up to the last "0")
};

// A quoted literal starting at i; i is left on its closing quote (or the end).
TNumToken ReadQuoted(const QString &section, int &i) {
  // An unmatched quote runs the literal to the end of the section; the quotes themselves are not
  // part of the text.
  const int end = section.indexOf(section.at(i), i + 1);
  const int stop = end < 0 ? section.size() : end;
  TNumToken t{TNumToken::Literal, QChar(), false, section.mid(i + 1, stop - i - 1), QChar(), 0};
  i = stop;
  return t;
}

bool IsQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

TNumPattern TokeniseSection(const QString &section) {
  TNumPattern p;
  bool seenPoint = false;
  for (int i = 0; i < section.size(); ++i) {
    const QChar c = section.at(i);
    if (IsQuote(c)) {
      p.tokens.push_back(ReadQuoted(section, i));
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
      p.tokens.push_back({TNumToken::Digit, c, !seenPoint, QString(), QChar(), 0});
    } else if (c == QLatin1Char('.')) {
      // Only the first point counts; later points are dropped, not written as literals.
      if (!seenPoint) {
        seenPoint = true;
        p.tokens.push_back({TNumToken::Point, c, false, QString(), QChar(), 0});
      }
    } else if (c == QLatin1Char(',')) {
      // A comma only switches on grouping; its position does not matter, and it is never written.
      p.thousands = true;
    } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < section.size() &&
               (section.at(i + 1) == QLatin1Char('+') || section.at(i + 1) == QLatin1Char('-'))) {
      // E or e is an exponent only when a sign follows; otherwise it is a literal. Up to four
      // zeros after the sign set the minimum exponent width, so E+00 pads to two digits.
      TNumToken t{TNumToken::Exponent, c, false, QString(), section.at(i + 1), 0};
      for (i += 2; i < section.size() && section.at(i) == QLatin1Char('0') && t.expDigits < 4; ++i)
        ++t.expDigits;
      p.tokens.push_back(t);
      p.scientific = true;
      // Digits after the exponent belong to it, not to the number; the rest is literal.
      for (; i < section.size(); ++i) {
        const QChar r = section.at(i);
        if (IsQuote(r))
          p.tokens.push_back(ReadQuoted(section, i));
        else if (r != QLatin1Char('0') && r != QLatin1Char('#'))
          p.tokens.push_back({TNumToken::Literal, QChar(), false, QString(r), QChar(), 0});
      }
      // Everything after the exponent has already been consumed, so scanning stops.
      break;
    } else {
      p.tokens.push_back({TNumToken::Literal, QChar(), false, QString(c), QChar(), 0});
    }
  }

  // For "#,##0.00", four integer placeholders with the zero last give minInt 1, and two fraction
  // zeros give minDec 2, so 0.5 prints as 0.50.
  int firstIntZero = -1, lastFracZero = -1;
  for (const TNumToken &t : p.tokens) {
    if (t.kind != TNumToken::Digit)
      continue;
    if (t.integer) {
      if (t.ch == QLatin1Char('0') && firstIntZero < 0)
        firstIntZero = p.intCount;
      ++p.intCount;
    } else {
      if (t.ch == QLatin1Char('0'))
        lastFracZero = p.fracCount;
      ++p.fracCount;
    }
  }
  p.minInt = firstIntZero < 0 ? 0 : p.intCount - firstIntZero;
  p.minDec = lastFracZero + 1;
  return p;
}

QString GeneralFloat(double value, const QLocale &locale) {
  if (std::isnan(value))
    return QStringLiteral("NAN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // Only the point is localised and the exponent letter is upper-cased, so 1e-05 is written 1E-05.
  QString s = QString::number(value, 'g', 15);
  const int e = s.indexOf(QLatin1Char('e'));
  QString mant = e >= 0 ? s.left(e) : s;
  QString exp = e >= 0 ? s.mid(e + 1) : QString();
  mant.replace(QLatin1Char('.'), locale.decimalPoint());
  if (exp.isEmpty())
    return mant;
  // The general form writes the exponent with at least two digits ("E+05", "E-123").
  const QChar sign = exp.at(0);
  QString digits = exp.mid(1);
  // Leading exponent zeros are trimmed only beyond two digits.
  while (digits.size() > 2 && digits.startsWith(QLatin1Char('0')))
    digits.remove(0, 1);
  return mant + QLatin1Char('E') + sign + digits;
}

// Writes the value by a tokenised pattern section.
QString FormatSection(const TNumPattern &p, double absValue, bool negative, const QLocale &locale) {
  TDecimal d = ToDecimal(absValue);
  int exponent = 0;
  if (p.scientific) {
    // The value is rounded to as many significant digits as there are placeholders, and the point
    // moves behind the integer placeholders. For 12345 with "0.00E+00": n is 1, the digits 123 are
    // kept, the exponent is 5 - 1 = 4, and the output is 1.23E+04.
    const int n = std::max(p.intCount, 1);
    if (!d.IsZero()) {
      RoundDigits(d, n + p.fracCount);
      exponent = d.exp - n;
      d.exp = n;
    }
  } else {
    RoundDecimals(d, p.fracCount);
  }
  // A negative value that rounds to zero loses its minus: -0.001 with "0.00" gives 0.00.
  const bool showMinus = negative && !d.IsZero();

  QString intDigits = IntegerDigits(d);
  // Padding to minInt makes 0 placeholders print zeros. A # placeholder beyond the real digits
  // maps to a negative index below and writes nothing.
  while (intDigits.size() < p.minInt)
    intDigits.prepend(QLatin1Char('0'));
  QString frac = FractionDigits(d);
  while (frac.size() < p.minDec)
    frac.append(QLatin1Char('0'));

  const QString group = locale.groupSeparator();
  const int len = intDigits.size();
  QString out;
  bool signWritten = false;
  auto writeSign = [&] {
    if (!signWritten && showMinus)
      out.append(QLatin1Char('-'));
    signWritten = true;
  };
  // A group separator follows a digit when a multiple of three digits still remains after it, so
  // 12345 becomes 12,345.
  auto writeIntDigit = [&](int k) {
    out.append(intDigits.at(k));
    const int rest = len - 1 - k;
    if (p.thousands && rest > 0 && rest % 3 == 0)
      out.append(group);
  };
  int intIndex = 0, fracIndex = 0;
  bool intWritten = false;
  // For patterns with no integer placeholders, the sign and the whole integer part are written
  // just before the first point, fraction digit or exponent.
  auto writeAllIntIfNoPlaceholders = [&] {
    if (!intWritten && p.intCount == 0) {
      writeSign();
      for (int k = 0; k < len; ++k)
        writeIntDigit(k);
      intWritten = true;
    }
  };
  for (const TNumToken &t : p.tokens) {
    switch (t.kind) {
    case TNumToken::Literal:
      out.append(t.text);
      break;
    case TNumToken::Digit:
      if (t.integer) {
        // The first integer placeholder also writes every digit without a placeholder of its own,
        // so nothing is cut. For 12345.678 with "#,##0.00", it writes the extra 1, the four
        // placeholders take 2, 3, 4 and 5, and the result is 12,345.68. Any literal ahead of this
        // placeholder comes before the minus.
        if (intIndex == 0) {
          writeSign();
          for (int k = 0; k < len - p.intCount; ++k)
            writeIntDigit(k);
          intWritten = true;
        }
        const int at = len - p.intCount + intIndex;
        if (at >= 0)
          writeIntDigit(at);
        ++intIndex;
      } else {
        writeAllIntIfNoPlaceholders();
        // Fraction placeholders beyond the available digits write nothing; the digits already hold
        // the zeros that minDec asks for.
        if (fracIndex < frac.size())
          out.append(frac.at(fracIndex));
        ++fracIndex;
      }
      break;
    case TNumToken::Point:
      writeAllIntIfNoPlaceholders();
      // The point is left out when there are no fraction digits, so 5 with "0.##" prints 5.
      if (!frac.isEmpty())
        out.append(locale.decimalPoint());
      break;
    case TNumToken::Exponent: {
      writeAllIntIfNoPlaceholders();
      out.append(t.ch);
      // The exponent's minus is always written; a plus is written only when the pattern says E+.
      if (exponent < 0)
        out.append(QLatin1Char('-'));
      else if (t.expSign == QLatin1Char('+'))
        out.append(QLatin1Char('+'));
      QString e = QString::number(std::abs(exponent));
      while (e.size() < t.expDigits)
        e.prepend(QLatin1Char('0'));
      out.append(e);
      break;
    }
    }
  }
  return out;
}

// Zero-pads to two digits, so 7 gives 07.
QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// First character of a Qt date or time format that is no letter, quote or blank.
QChar SeparatorOf(const QString &qtFormat, QChar fallback) {
  // For "dd.MM.yyyy" this is the dot, and for "HH:mm:ss" the colon.
  for (QChar c : qtFormat)
    if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
      return c;
  return fallback;
}

// Qt's time format notation in the pattern language here: "m" -> "n", AP markers -> "ampm",
// time zone markers dropped.
QString QtTimeToPattern(const QString &qt) {
  QString out;
  for (int i = 0; i < qt.size(); ++i) {
    const QChar c = qt.at(i);
    // Quoted parts are copied with their quotes, which the pattern language also reads as quotes;
    // an unclosed quote takes the rest.
    if (c == QLatin1Char('\'')) {
      const int end = qt.indexOf(c, i + 1);
      const int stop = end < 0 ? qt.size() - 1 : end;
      out.append(qt.mid(i, stop - i + 1));
      i = stop;
    } else if (c == QLatin1Char('m')) {
      out.append(QLatin1Char('n'));
    } else if (c == QLatin1Char('t')) {
      // time zone: left out
    } else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
      // AP or ap in any case becomes one ampm marker, so "h:mm AP" turns into "h:nn ampm".
      if (i + 1 < qt.size() && qt.at(i + 1).toLower() == QLatin1Char('p'))
        ++i;
      out.append(QStringLiteral("ampm"));
    } else {
      out.append(c);
    }
  }
  // Trimming removes the blank left before a dropped zone marker, so "HH:mm:ss t" becomes
  // "HH:nn:ss".
  return out.trimmed();
}

bool PatternHasAmPm(const QString &p, int from) {
  // Only markers from the given position on count, so an hour is in 12-hour form only when an
  // am/pm marker follows it.
  const QString rest = p.mid(from).toLower();
  return rest.contains(QStringLiteral("am/pm")) || rest.contains(QStringLiteral("a/p")) ||
         rest.contains(QStringLiteral("ampm"));
}

void AppendDateTime(QString &out, const QString &pattern, const QDateTime &dt, const QLocale &locale,
                    int level);

} // namespace

QString FormatFloat(const QString &pattern, double value, const QLocale &locale) {
  if (pattern.isEmpty() || !std::isfinite(value))
    return GeneralFloat(value, locale);
  const QStringList sections = SplitSections(pattern);
  // A non-empty negative section gets the absolute value with no minus of its own, so any sign
  // must come from its literals: -5 with "0;(0)" gives (5). This section is used even when the
  // value would round to zero.
  if (value < 0 && sections.size() >= 2 && !sections.at(1).isEmpty())
    return FormatSection(TokeniseSection(sections.at(1)), -value, false, locale);
  if (sections.size() >= 3 && !sections.at(2).isEmpty()) {
    // The zero section applies when the value rounds to zero in the positive section's form.
    const QString zeroCheck = FormatSection(TokeniseSection(sections.at(0)), std::fabs(value), false, QLocale::c());
    bool anyNonZero = false;
    for (QChar c : zeroCheck)
      if (c.isDigit() && c != QLatin1Char('0'))
        anyNonZero = true;
    if (!anyNonZero)
      return FormatSection(TokeniseSection(sections.at(2)), 0, false, locale);
  }
  // An empty positive section, as in ";(0)" for a positive value, falls back to the general form.
  if (sections.at(0).isEmpty())
    return GeneralFloat(value, locale);
  return FormatSection(TokeniseSection(sections.at(0)), std::fabs(value), value < 0, locale);
}

QString ShortDatePattern(const QLocale &locale) {
  // The locale's Qt date format is used directly, since its d, M and y letters read the same in
  // this pattern language; dd.MM.yy becomes dd.MM.yyyy.
  QString f = locale.dateFormat(QLocale::ShortFormat);
  // Two-digit years in the locale's short form become four digits, as station staff expect.
  if (!f.contains(QStringLiteral("yyyy")))
    f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return f;
}

QString LongTimePattern(const QLocale &locale) {
  return QtTimeToPattern(locale.timeFormat(QLocale::LongFormat));
}

QString ShortTimePattern(const QLocale &locale) {
  return QtTimeToPattern(locale.timeFormat(QLocale::ShortFormat));
}

QString ShortDateText(const QDate &date, const QLocale &locale) {
  // Midnight is attached only to build a valid date-time around the date.
  return FormatDateTime(ShortDatePattern(locale), QDateTime(date, QTime(0, 0)), locale);
}

QString LongTimeText(const QTime &time, const QLocale &locale) {
  return FormatDateTime(LongTimePattern(locale), QDateTime(QDate(2000, 1, 1), time), locale);
}

QString ShortTimeText(const QTime &time, const QLocale &locale) {
  return FormatDateTime(ShortTimePattern(locale), QDateTime(QDate(2000, 1, 1), time), locale);
}

QString FormatDateTime(const QString &pattern, const QDateTime &value, const QLocale &locale) {
  // An invalid value gives an empty string; an empty pattern means c, the short date followed by
  // the long time unless the time is midnight.
  if (!value.isValid())
    return QString();
  QString out;
  if (pattern.isEmpty())
    AppendDateTime(out, QStringLiteral("c"), value, locale, 0);
  else
    AppendDateTime(out, pattern, value, locale, 0);
  return out;
}

namespace {

void AppendDateTime(QString &out, const QString &p, const QDateTime &dt, const QLocale &locale,
                    int level) {
  // Expansions such as c, t or ddddd run one level deeper, and beyond level 2 nothing is written,
  // which bounds the recursion.
  if (level > 2)
    return;
  const QDate date = dt.date();
  const QTime time = dt.time();
  // A / and a : in the pattern stand for these separators from the locale's short formats.
  const QChar dateSep = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
  const QChar timeSep = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
  QChar lastToken;
  int i = 0;
  const int n = p.size();
  // count measures the run of the same letter, regardless of case, starting at i; each case then
  // advances i by that run.
  auto count = [&](QChar upper) {
    int c = 1;
    while (i + c < n && p.at(i + c).toUpper() == upper)
      ++c;
    return c;
  };
  auto hour12 = [&](int h) {
    h %= 12;
    return h == 0 ? 12 : h;
  };
  while (i < n) {
    const QChar start = p.at(i);
    QChar token = start.toUpper();
    // An M right after an hour letter means minutes. In "hh:mm" the colon is no letter and leaves
    // lastToken at H, while in "dd.mm" the m follows D and is the month.
    if (token.isLetter() && token.unicode() < 128) {
      if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
        token = QLatin1Char('N');
      lastToken = token;
    }
    switch (token.unicode()) {
    case 'Y': {
      const int c = count(QLatin1Char('Y'));
      // One or two y give the year modulo 100 in two digits; three or more give the full year
      // padded to four.
      out.append(c <= 2 ? TwoDigits(date.year() % 100)
                        : QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')));
      i += c;
      break;
    }
    case 'M': {
      // One or two M give the month number, three the locale's short name, and four or more the
      // long name.
      const int c = count(QLatin1Char('M'));
      if (c == 1)
        out.append(QString::number(date.month()));
      else if (c == 2)
        out.append(TwoDigits(date.month()));
      else if (c == 3)
        out.append(locale.monthName(date.month(), QLocale::ShortFormat));
      else
        out.append(locale.monthName(date.month(), QLocale::LongFormat));
      i += c;
      break;
    }
    case 'D': {
      const int c = count(QLatin1Char('D'));
      switch (c) {
      case 1: out.append(QString::number(date.day())); break;
      case 2: out.append(TwoDigits(date.day())); break;
      case 3: out.append(locale.dayName(date.dayOfWeek(), QLocale::ShortFormat)); break;
      case 4: out.append(locale.dayName(date.dayOfWeek(), QLocale::LongFormat)); break;
      // Five d expand to the short date pattern, and six or more to the locale's long Qt date
      // format, each written one level deeper.
      case 5: AppendDateTime(out, ShortDatePattern(locale), dt, locale, level + 1); break;
      default: AppendDateTime(out, locale.dateFormat(QLocale::LongFormat), dt, locale, level + 1); break;
      }
      i += c;
      break;
    }
    case 'H': {
      const int c = count(QLatin1Char('H'));
      // The hour switches to 12-hour form when an am/pm marker follows; hour12 maps 0 to 12 and 13
      // to 1.
      const int h = PatternHasAmPm(p, i) ? hour12(time.hour()) : time.hour();
      out.append(c == 1 ? QString::number(h) : TwoDigits(h));
      i += c;
      break;
    }
    case 'N': {
      // Counts the run of the starting letter, so both mm after an hour and nn are read as minute
      // runs.
      const int c = count(start.toUpper()); // "m" runs after an hour count as minutes
      out.append(c == 1 ? QString::number(time.minute()) : TwoDigits(time.minute()));
      i += c;
      break;
    }
    case 'S': {
      const int c = count(QLatin1Char('S'));
      out.append(c == 1 ? QString::number(time.second()) : TwoDigits(time.second()));
      i += c;
      break;
    }
    case 'Z': {
      const int c = count(QLatin1Char('Z'));
      // One or two z write plain milliseconds, and three or more pad to three digits, so 5 ms
      // gives 5 or 005.
      out.append(c < 3 ? QString::number(time.msec())
                       : QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')));
      i += c;
      break;
    }
    case 'T': {
      const int c = count(QLatin1Char('T'));
      AppendDateTime(out, c == 1 ? ShortTimePattern(locale) : LongTimePattern(locale), dt, locale,
                     level + 1);
      i += c;
      break;
    }
    case 'C': {
      const int c = count(QLatin1Char('C'));
      AppendDateTime(out, ShortDatePattern(locale), dt, locale, level + 1);
      // The time is left out only when it is exactly midnight.
      if (time != QTime(0, 0)) {
        out.append(QLatin1Char(' '));
        AppendDateTime(out, LongTimePattern(locale), dt, locale, level + 1);
      }
      i += c;
      break;
    }
    case 'A': {
      const QString rest = p.mid(i);
      const bool pm = time.hour() >= 12;
      if (rest.startsWith(QStringLiteral("am/pm"), Qt::CaseInsensitive)) {
        // am/pm and a/p write the pattern's own letters in the case written, so AM/PM at 14:00
        // gives PM. ampm writes the locale's texts, and an A starting none of these is a literal.
        const QString word = pm ? rest.mid(3, 2) : rest.left(2);
        out.append(word);
        i += 5;
      } else if (rest.startsWith(QStringLiteral("a/p"), Qt::CaseInsensitive)) {
        out.append(pm ? rest.at(2) : rest.at(0));
        i += 3;
      } else if (rest.startsWith(QStringLiteral("ampm"), Qt::CaseInsensitive)) {
        out.append(pm ? locale.pmText() : locale.amText());
        i += 4;
      } else {
        out.append(start);
        ++i;
      }
      break;
    }
    case '/':
      out.append(dateSep);
      ++i;
      break;
    case ':':
      out.append(timeSep);
      ++i;
      break;
    case '\'':
    case '"': {
      // Text between matching quotes is copied without them; an unclosed quote takes the rest of
      // the pattern.
      const int end = p.indexOf(start, i + 1);
      const int stop = end < 0 ? n : end;
      out.append(p.mid(i + 1, stop - i - 1));
      i = stop + 1;
      break;
    }
    default:
      out.append(start);
      ++i;
      break;
    }
  }
}

} // namespace
