#!/bin/sh
# Turns the North Carolina counties (nc.gpkg) into the chart fixture
# nc_counties.tsv: one row per county with its name, SID74, BIR74, a region
# (east or west of 79.5 degrees west, by the county's bounding box centre) and
# its rings as vertex text ("x y,x y;hole|next polygon"), longitude and latitude in degrees,
# then SID79 and BIR79.
# Usage: make_nc_fixture.sh /path/to/nc.gpkg
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ogr2ogr -f GeoJSON -lco COORDINATE_PRECISION=6 "$tmp/nc.geojson" "$1"
python3 - "$tmp/nc.geojson" "$here/nc_counties.tsv" <<'PY'
import json, sys
features = json.load(open(sys.argv[1]))["features"]
def ring(r):
    return ",".join("%s %s" % (repr(x), repr(y)) for x, y in r)
with open(sys.argv[2], "w") as out:
    out.write("NAME\tSID74\tBIR74\tregion\trings\tSID79\tBIR79\n")
    for f in features:
        g = f["geometry"]
        polys = g["coordinates"] if g["type"] == "MultiPolygon" else [g["coordinates"]]
        xs = [x for p in polys for r in p for x, _ in r]
        region = "east" if (min(xs) + max(xs)) / 2 > -79.5 else "west"
        text = "|".join(";".join(ring(r) for r in p) for p in polys)
        props = f["properties"]
        out.write("%s\t%d\t%d\t%s\t%s\t%d\t%d\n" % (props["NAME"], props["SID74"], props["BIR74"], region, text,
                                                   props["SID79"], props["BIR79"]))
PY
