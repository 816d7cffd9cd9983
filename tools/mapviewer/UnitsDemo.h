#pragma once
class QCommandLineParser;
// Options "--einheiten" (units crowding around the map's centre, their labels placed at the
// window's edges) and "--koordformat grad|gradmin|gradminsek|utm|mgrs" (the mouse position in
// that form, shown in the map's top left corner). Registers the options with the parser; once
// the event loop runs, it finds the viewer's map and adds what was asked for.
class UnitsDemo {
public:
  explicit UnitsDemo(QCommandLineParser &cl);
};
