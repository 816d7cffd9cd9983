#pragma once
// Splitting of message and list texts into fields, and errors with formatted messages.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

// Splits a text at the delimiter by the delimited-text rules of the platform's string lists
// (double quote as quote character, not strict), keeping blanks inside fields:
// - fields are separated by the delimiter; two delimiters in a row give an empty field, and a
//   delimiter at the very end gives an empty last field;
// - a character with a code from 1 to 31 also ends a field and is skipped with the ones that
//   follow it; such characters at the very start are skipped;
// - a field beginning with a double quote runs to the matching quote ("" inside stands for
//   one), the quotes are removed;
// - a NUL character ends the text.
// Blanks are carried through as backslash + underscore, so a text that itself holds that pair
// comes back with a blank there.
QStringList SplitText(const QString &text, QChar delimiter);

// SplitText without copies for the common plain text: when every character of the text is
// printable ASCII other than the double quote and the backslash, and the delimiter is printable
// ASCII other than those, the blank and the underscore, the rules reduce to "the parts between
// delimiters" (none for an empty text), and those are put into `fields` as views into the text.
// Returns false, with `fields` empty, when the text needs the full rules of SplitText.
using TFieldViews = QVarLengthArray<QStringView, 8>;
bool SplitPlainText(QStringView text, QChar delimiter, TFieldViews &fields);

// Raises EOPXError with the printf-style formatted message ("%s" takes UTF-8 char*).
[[noreturn]] void RaiseFmt(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
