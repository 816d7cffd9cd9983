#pragma once
class TBravikMap;
// Adds the layer "Demo" with a few elements of every type around the map's centre and puts the
// target cross on the centre.
void AddDemoLayer(TBravikMap *map);
