#pragma once
class QCommandLineParser;
// Adds the viewer's WMS and drawing options to the parser (call before it processes the
// command line); once the event loop runs they are applied to the viewer's map:
//   --wms URL              WMS address (GetMap requests are built from it)
//   --wms-konfig JSON      the layer's JSON members, default "layers":"quadranten"
//   --wms-opacity N        0 ... 255 (below 255 black is transparent), default 255
//   --wms-lizenz TEXT      licence of the layer for the attribution line
//   --wms-screenshot FILE  save the window once tiles and overlay are there (with a drawn polygon
//                          and a rectangle being drawn), then quit
// Drawing keys (element entry on the layer "Zeichnung"): L line, A arrow, Q rectangle,
// E ellipse, K circle, P polygon, Z polyline, T text; the left button sets points, the right
// button or Return ends a polygon or polyline, Escape cancels; S saves "karte.png" with the
// attribution line.
void AddWmsOptions(QCommandLineParser &cl);
