#!/usr/bin/env python3
"""Writes strassen.osm: the street network of the demo, an OpenStreetMap XML file made up here.

A grid of streets over the demo area (Kronberg, Oberursel, Bad Homburg; about 50.165 to 50.25 N
and 8.485 to 8.655 E, the area of demo/tiles.py) with three main roads:

- "Frankfurter Straße", the straight way east from the station (50.18 N 8.51 E) along 50.180 N;
- "Hohemarkstraße", north along 8.578 E;
- "Homburger Landstraße", east along 50.222 N to Bad Homburg.

The other streets are residential. Beside the main road two parallel streets are one-way:
"Kirchgasse" (50.186 N, eastbound) and "Mühlweg" (50.174 N, westbound). The demo's full
closure on the Frankfurter Straße at 50.1800 N 8.5465 E (an EREIGNISSE row, see
tests/support/db/README.md) sends every route east through the Kirchgasse, and the way back
would have to take the Mühlweg.

Nothing here is real map data; the names only make the log and the page read naturally.
Run: python3 demo/route/strassen.py > demo/route/strassen.osm
"""

LAT0, LAT_STEP, LAT_LINES = 50.168, 0.006, 14   # east-west streets 50.168 ... 50.246
LON0, LON_STEP, LON_LINES = 8.488, 0.009, 19    # north-south streets 8.488 ... 8.650

EW_NAMES = ["Am Weißen Berg", "Mühlweg", "Frankfurter Straße", "Kirchgasse", "Schulstraße",
            "Lindenstraße", "Ludwigstraße", "Bahnhofstraße", "Adenauerallee", "Homburger Landstraße",
            "Louisenstraße", "Kirdorfer Straße", "Hessenring", "Feldbergstraße"]
NS_NAMES = ["Burgweg", "Friedrichstraße", "Schönberger Straße", "Hainstraße", "Talweg",
            "Oberhöchstädter Straße", "Borngasse", "Eichwäldchenweg", "Pfingstbrunnenstraße",
            "Kronberger Straße", "Hohemarkstraße", "Altkönigstraße", "Kurmainzer Straße",
            "Weißkirchener Straße", "Dorfstraße", "Gonzenheimer Straße", "Zeppelinstraße",
            "Kaiser-Friedrich-Promenade", "Gartenstraße"]
MAIN_EW = {2: ("primary", "50"), 9: ("secondary", "70")}
MAIN_NS = {10: ("primary", "50")}
ONEWAY_EW = {3: "yes", 1: "-1"}   # Kirchgasse eastbound, Mühlweg westbound (drawn west to east)
ONEWAY_LON_RANGE = (4, 8)          # only between these north-south streets (8.524 ... 8.560)


def main():
    nodes = {}   # (i, j) in half steps -> id

    def node(i2, j2):
        key = (i2, j2)
        if key not in nodes:
            nodes[key] = len(nodes) + 1
        return nodes[key]

    ways = []
    # East-west streets, with a node at every crossing and half-way between.
    for i in range(LAT_LINES):
        kind, speed = MAIN_EW.get(i, ("residential", "30"))
        if i in ONEWAY_EW:
            a, b = ONEWAY_LON_RANGE
            ways.append(([node(2 * i, j2) for j2 in range(0, 2 * a + 1)], EW_NAMES[i], kind, speed, None))
            ways.append(([node(2 * i, j2) for j2 in range(2 * a, 2 * b + 1)], EW_NAMES[i], kind, speed, ONEWAY_EW[i]))
            ways.append(([node(2 * i, j2) for j2 in range(2 * b, 2 * (LON_LINES - 1) + 1)], EW_NAMES[i], kind, speed, None))
        else:
            ways.append(([node(2 * i, j2) for j2 in range(0, 2 * (LON_LINES - 1) + 1)], EW_NAMES[i], kind, speed, None))
    for j in range(LON_LINES):
        kind, speed = MAIN_NS.get(j, ("residential", "30"))
        ways.append(([node(i2, 2 * j) for i2 in range(0, 2 * (LAT_LINES - 1) + 1)], NS_NAMES[j], kind, speed, None))

    out = ["<?xml version='1.0' encoding='UTF-8'?>",
           "<osm version='0.6' generator='demo/route/strassen.py'>"]
    for (i2, j2), nid in sorted(nodes.items(), key=lambda kv: kv[1]):
        lat = LAT0 + i2 * LAT_STEP / 2
        lon = LON0 + j2 * LON_STEP / 2
        out.append(f"  <node id='{nid}' version='1' lat='{lat:.7f}' lon='{lon:.7f}'/>")
    for wid, (refs, name, kind, speed, oneway) in enumerate(ways, start=1):
        out.append(f"  <way id='{wid}' version='1'>")
        out.extend(f"    <nd ref='{r}'/>" for r in refs)
        out.append(f"    <tag k='highway' v='{kind}'/>")
        out.append(f"    <tag k='name' v='{name}'/>")
        out.append(f"    <tag k='maxspeed' v='{speed}'/>")
        if oneway:
            out.append(f"    <tag k='oneway' v='{oneway}'/>")
        out.append("  </way>")
    out.append("</osm>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
