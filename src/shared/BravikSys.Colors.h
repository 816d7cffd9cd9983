#pragma once
// Colours of monitor.ini, database rows and element XML are 32-bit numbers in the Windows form
// 0x00BBGGRR; Qt (QColor(QRgb)) and HTML want red first. The one conversion all of them use.
#include <QtGlobal>

// 0x00BBGGRR -> 0x00RRGGBB; the top byte (alpha or system-colour flag) is dropped.
constexpr quint32 BGRToRGB(quint32 bgr) { return ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu); }
