#pragma once
// Small text helpers shared by every page pass: finding tag blocks, replacing placeholders,
// reading template files, resolving conditional sections and fetching external sections.
//
// All matching is plain substring search; nothing here parses HTML.
#include <QString>

class TWachtafelContext;

// First block of the text from the opening tag up to and including the first closing tag after
// it; both searches ignore case, the block keeps the text's own case. When there is no such
// block the result is the opening tag followed by the closing tag.
QString GetTagBlock(const QString &text, const QString &openTag, const QString &closeTag);

// Text between the first opening tag and the first closing tag after it (exact case); empty
// when there is none.
QString GetTagContent(const QString &block, const QString &openTag, const QString &closeTag);

// The text with every exact-case occurrence of the placeholder replaced by the value.
QString ReplaceTag(const QString &placeholder, const QString &value, const QString &text);

// Whole text of a file: decoded by its byte-order mark, else as UTF-8 when valid, else as
// Windows-1252; lines joined again with CR LF after every line, the last one included.
// Raises EOPXError when the file cannot be read.
QString LoadTextFile(const QString &path);

// Resolves the "{if}"CONDITION"{then}"CONTENT"{endif}" sections. A section whose condition has
// no operator, or that lacks "{then}" or "{endif}", is left as it stands and the scan goes on
// behind it; a ">" or "<" comparison whose operand is no integer ends the pass.
QString EvaluateIf(const QString &text);

// Replaces "{extern}"ADDRESS"{/extern}" sections by the body fetched with HTTP GET through the
// window's client. The window keeps processing events while it waits. A failed fetch ends the
// pass; the failed section and all later ones stay as they are. Text that a fetch brings in is
// not searched for further sections.
QString ExpandExtern(TWachtafelContext &ctx, const QString &text);
