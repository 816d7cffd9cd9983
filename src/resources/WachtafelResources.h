#pragma once
// Embedded templates and pictures of the display.
#include <QString>

// Makes the embedded resources of the static resource library available. Safe to call often.
void WachtafelInitResources();

// Text of the embedded template of that name, found regardless of case ("res_dashboard" finds
// "RES_DASHBOARD"). Templates are Windows-1252 text (a byte-order mark decides instead); the
// lines are joined again with CR LF after every line. A missing template raises EOPXNotFound.
QString loadresource(const QString &name);

// Resource path (":/...") of an embedded file found by name regardless of case, searched in the
// given resource folder; empty when there is none.
QString FindResource(const QString &folder, const QString &name);
