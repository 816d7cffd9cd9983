/*
 * Reads the property string of a tactical sign with a small hand-written scanner, and escapes text
 * for XML on the writing side. ReadTZElement builds a TLeser over the text and calls Lies once.
 * Prolog skips an optional byte-order mark, declarations and comments. The start tag's name and
 * attributes are then read in order, each value through Wert and Verweis, and the tag ends either
 * as an empty-element tag or through Inhalt. All scanning shares the cursor pos, and every error
 * throws EOPXXMLDataError with the one-based position. TZXmlEscape is independent of the reader.
 */
#include "OPX.TZ.Xml.h"

#include "BravikSys.Exceptions.h"

#include <QHash>

// Linear scan in document order, so with duplicate attributes the first one wins; a missing
// attribute gives an empty string, which found tells apart from an empty value.
QString TTZElement::value(const QString &attr, bool *found) const {
  for (const TTZAttribut &a : attributes)
    if (a.name == attr) {
      if (found)
        *found = true;
      return a.value;
    }
  if (found)
    *found = false;
  return QString();
}

// Looks the attribute up through value so both agree on which occurrence counts.
bool TTZElement::has(const QString &attr) const {
  bool found = false;
  value(attr, &found);
  return found;
}

namespace {

class TLeser {
public:
  // Only a reference to the text is held, so a reader must not outlive its string; ReadTZElement
  // keeps it a temporary within one call.
  explicit TLeser(const QString &s) : s(s) {}

  TTZElement Lies() {
    TTZElement e;
    Prolog();
    if (!Ist('<'))
      Fehler(QStringLiteral("\"<\" erwartet"));
    ++pos;
    e.name = Name();
    for (;;) {
      // Whether blanks came before this position is kept, because an attribute must be separated
      // from the name or the previous value, as checked below.
      const bool leer = Leer();
      if (pos >= s.size())
        Fehler(QStringLiteral("Ende des Start-Tags fehlt"));
      // A plain '>' ends the start tag; anything after it is left to Inhalt, which also accepts
      // nothing at all.
      if (Ist('>')) {
        ++pos;
        Inhalt(e.name);
        return e;
      }
      // "/>" closes an empty element, and after it only whitespace may follow up to the end of the
      // text.
      if (Ist('/')) {
        ++pos;
        if (!Ist('>'))
          Fehler(QStringLiteral("\">\" erwartet"));
        ++pos;
        Leer();
        if (pos != s.size())
          Fehler(QStringLiteral("Text nach dem Element"));
        return e;
      }
      if (!leer)
        Fehler(QStringLiteral("Leerzeichen vor dem Attribut erwartet"));
      TTZAttribut a;
      a.name = Name();
      Leer();
      if (!Ist('='))
        Fehler(QStringLiteral("\"=\" nach \"%1\" erwartet").arg(a.name));
      ++pos;
      Leer();
      a.value = Wert();
      e.attributes.append(a);
    }
  }

private:
  const QString &s;
  int pos = 0;

  // The position is reported one-based, so an error at the first character reads "Stelle 1".
  [[noreturn]] void Fehler(const QString &grund) const {
    throw EOPXXMLDataError(
        QStringLiteral("Die Eigenschaften des taktischen Zeichens sind kein gültiges XML: %1 (Stelle %2)")
            .arg(grund)
            .arg(pos + 1));
  }
  bool Ist(QChar c) const { return pos < s.size() && s[pos] == c; }
  // Compares at the cursor without moving it; Prolog uses it to recognise "<?" and "<!--".
  bool Ist(QLatin1String w) const { return QStringView(s).mid(pos).startsWith(w); }
  bool Leer() {
    const int start = pos;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
      ++pos;
    return pos > start;
  }
  static bool NameStart(QChar c) {
    // Every character from U+0080 up counts as a name character, so names with umlauts such as
    // "gebäude" are read as names.
    return c.isLetter() || c == '_' || c == ':' || c.unicode() >= 0x80;
  }
  static bool NameZeichen(QChar c) {
    return NameStart(c) || c.isDigit() || c == '-' || c == '.';
  }
  QString Name() {
    const int start = pos;
    if (pos >= s.size() || !NameStart(s[pos]))
      Fehler(QStringLiteral("Name erwartet"));
    while (pos < s.size() && NameZeichen(s[pos]))
      ++pos;
    return s.mid(start, pos - start);
  }
  // Optional byte-order mark, XML declaration and comments before the element.
  void Prolog() {
    if (Ist(QChar(0xFEFF)))
      ++pos;
    for (;;) {
      Leer();
      if (Ist(QLatin1String("<?"))) {
        int e = s.indexOf(QLatin1String("?>"), pos);
        if (e < 0)
          Fehler(QStringLiteral("\"?>\" fehlt"));
        pos = e + 2;
      } else if (Ist(QLatin1String("<!--"))) {
        int e = s.indexOf(QLatin1String("-->"), pos + 4);
        if (e < 0)
          Fehler(QStringLiteral("\"-->\" fehlt"));
        pos = e + 3;
      } else
        return;
    }
  }
  // After a start tag: nothing (the form the assistant writes) or content and the end tag.
  void Inhalt(const QString &name) {
    Leer();
    if (pos == s.size())
      return;
    // The content itself is not parsed: the trimmed rest only has to end with '>' preceded by
    // "</name", so "x</typ >" is accepted for the name "typ".
    QStringView rest = QStringView(s).mid(pos).trimmed();
    const QString ende = QStringLiteral("</") + name;
    if (rest.endsWith(QLatin1Char('>'))) {
      QStringView ohne = rest.chopped(1).trimmed();
      if (ohne.endsWith(ende))
        return;
    }
    Fehler(QStringLiteral("End-Tag \"</%1>\" fehlt").arg(name));
  }
  QString Wert() {
    if (!Ist('"') && !Ist('\''))
      Fehler(QStringLiteral("Attributwert in Anführungszeichen erwartet"));
    // Either quote may open a value, and the other kind can then stand inside it unescaped.
    const QChar q = s[pos++];
    QString v;
    for (;;) {
      if (pos >= s.size())
        Fehler(QStringLiteral("schließendes Anführungszeichen fehlt"));
      const QChar c = s[pos];
      if (c == q) {
        ++pos;
        return v;
      }
      if (c == '&') {
        Verweis(v);
        continue;
      }
      // attribute values are normalised as XML does: line breaks and tabs become blanks
      v += (c == '\t' || c == '\n' || c == '\r') ? QChar(' ') : c;
      ++pos;
    }
  }
  // A character or entity reference; an '&' that starts none stays as it is.
  void Verweis(QString &v) {
    // references are short: look for the ';' only close by, so that a value full of '&' stays linear
    const qsizetype nah = QStringView(s).mid(pos, 12).indexOf(QLatin1Char(';'));
    const int semi = nah < 0 ? -1 : pos + static_cast<int>(nah);
    // With the cursor on '&' in "&amp;x", ';' lies 4 further on, so ref is "amp". A ';' more than
    // 10 characters away makes the '&' literal.
    if (semi > pos && semi - pos <= 10) {
      const QStringView ref = QStringView(s).mid(pos + 1, semi - pos - 1);
      static const QHash<QString, QChar> namen = {{QStringLiteral("lt"), '<'},
                                                  {QStringLiteral("gt"), '>'},
                                                  {QStringLiteral("amp"), '&'},
                                                  {QStringLiteral("quot"), '"'},
                                                  {QStringLiteral("apos"), '\''}};
      auto it = namen.constFind(ref.toString());
      if (it != namen.constEnd()) {
        v += *it;
        pos = semi + 1;
        return;
      }
      if (ref.startsWith(QLatin1Char('#')) && ref.size() > 1) {
        bool ok = false;
        // "#x41" is read as hexadecimal 0x41 and "#65" as decimal 65; a bare "#" was excluded
        // above.
        uint code = ref.startsWith(QLatin1String("#x")) ? ref.mid(2).toUInt(&ok, 16)
                                                        : ref.mid(1).toUInt(&ok, 10);
        // Zero, values beyond U+10FFFF and surrogate code points are rejected, so the reference
        // stays as literal text.
        const bool gueltig = ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (gueltig) {
          const char32_t c32 = code;
          v += QString::fromUcs4(&c32, 1);
          pos = semi + 1;
          return;
        }
      }
    }
    // Only the '&' is consumed, so the following characters are read again as ordinary value text.
    v += QLatin1Char('&');
    ++pos;
  }
};

} // namespace

TTZElement ReadTZElement(const QString &text) { return TLeser(text).Lies(); }

QString TZXmlEscape(const QString &s) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  auto sonder = [](QChar c) { return c == '&' || c == '<' || c == '>' || c == '"'; };
  // Finds the first character that needs escaping; everything before it is copied unchanged in one
  // piece below.
  while (i < n && !sonder(s[i]))
    ++i;
  if (i == n)
    return s; // the usual case: nothing to replace, no copy
  QString r = s.left(i);
  // Room for a few references beyond the original length, to avoid growing the string repeatedly.
  r.reserve(n + 16);
  for (; i < n; ++i) {
    switch (s[i].unicode()) {
    case '&': r += QLatin1String("&amp;"); break;
    case '<': r += QLatin1String("&lt;"); break;
    case '>': r += QLatin1String("&gt;"); break;
    case '"': r += QLatin1String("&quot;"); break;
    default: r += s[i];
    }
  }
  return r;
}
