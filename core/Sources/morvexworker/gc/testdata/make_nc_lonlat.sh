#!/bin/sh
# The North Carolina counties in WGS 84 degrees for the polygon maps: WKT
# geometry in ".geom", a point on each county's surface in ".x"/".y", and two
# counts of the layer. Run from this folder with the path of nc.gpkg:
#   sh make_nc_lonlat.sh /work/shared/data/nc.gpkg
set -e
tmp=$(mktemp -d)
ogr2ogr -f GPKG "$tmp/nc4326.gpkg" "$1" -t_srs EPSG:4326 -nln nc
ogr2ogr -f CSV nc_lonlat.csv "$tmp/nc4326.gpkg" -dialect SQLite -lco STRING_QUOTING=IF_NEEDED \
  -sql "SELECT AsText(geom) AS \".geom\", X(PointOnSurface(geom)) AS \".x\", \
        Y(PointOnSurface(geom)) AS \".y\", BIR74, SID74 FROM nc"
rm -rf "$tmp"
