#pragma once
// Makes the embedded resources of the static resource library available. Safe to call often.
void WachtafelInitResources();
