#!/bin/sh
# Cuts the three north-western counties (Ashe, Alleghany, Surry: the first
# three features) out of the North Carolina counties into nc3.geojson, the
# fixture of the small golden map.
# Usage: make_nc3.sh /path/to/nc.gpkg
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$here/nc3.geojson"
ogr2ogr -f GeoJSON -nln nc3 -where "NAME IN ('Ashe', 'Alleghany', 'Surry')" "$here/nc3.geojson" "$1"
