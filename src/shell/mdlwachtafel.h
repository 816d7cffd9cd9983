#pragma once
// The deployment workflow: routines that work on the window they are given. They are triggered
// by the server link, the poll timer and the print timer, and each catches its own errors. Until
// the deployment check, page building and printing are filled in, each routine writes a debug
// line and tells the observer.
#include <QString>
#include <functional>

class Tfrmmain;

// Deployment check: reads the deployment assigned to this display and refreshes the page.
void checksqleinsatzdaten(Tfrmmain &w);
// Rebuilds the page and recentres the map; `neu` marks a new deployment (alarm signals).
void makeanzeige(Tfrmmain &w, bool neu);
// Prints the current deployment's report.
void MakePrint(Tfrmmain &w);

// Observer of the workflow calls, for tests and diagnostics: called with the routine's name
// ("checksqleinsatzdaten", "makeanzeige", "MakePrint") and, for makeanzeige, its flag.
using TWorkflowObserver = std::function<void(const QString &routine, bool neu)>;
void SetWorkflowObserver(TWorkflowObserver observer);
