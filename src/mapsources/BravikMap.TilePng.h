#pragma once

#include <QByteArray>
#include <QImage>

// Quick decoder for the PNG forms tile servers send: 8 bits per channel, not interlaced,
// colour type RGB, RGBA or palette, no colour management chunks. It gives the same picture as
// Qt's PNG reader (format, colour table, pixels, resolution). For anything else, and for any
// data it finds out of order, it returns a null image and the caller lets Qt decide; so it
// only ever speeds up well-formed tiles and never changes what is accepted.
QImage DecodeTilePng(const QByteArray &data);

// Qt's reader for PNG data, the fall-back of DecodeTilePng; any other picture format is
// recognised by its content.
QImage DecodePicture(const QByteArray &data);
