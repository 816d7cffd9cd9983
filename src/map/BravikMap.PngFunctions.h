#pragma once
// Picture helpers of the map: grey conversion of tiles.
#include <QImage>

// Converts a picture to grey in place with strength 0 ... 255 (the map uses 255: pure grey).
// Grey pictures stay as they are, palette pictures have their palette converted, all others
// every pixel; alpha is kept.
void ApplyGrayscale(QImage &png, int amount);

// One colour channel value after grey conversion; g is the grey value of the colour.
int GrayscaleChannel(int c, int g, int amount);
// Grey value of a colour: round(0.3 R + 0.59 G + 0.11 B), ties to even.
int GrayscaleValue(int r, int g, int b);
