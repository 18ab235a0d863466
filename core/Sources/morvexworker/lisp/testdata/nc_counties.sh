#!/bin/sh
# Writes nc_counties.csv (the North Carolina counties with their WKT polygons
# in ".geom", a point on the surface of each as lon and lat, and the 1974
# births and SIDS counts) and nc_boundary.csv (the union of the counties as
# the study-area outline), both in WGS 84 through GDAL's ogr2ogr.
#   sh testdata/nc_counties.sh /work/shared/data/nc.gpkg testdata
set -eu
src=$1
out=$2
tmp=$(mktemp -d)
ogr2ogr -f GPKG "$tmp/nc.gpkg" "$src" -t_srs EPSG:4326 -nln nc
ogr2ogr -f CSV /vsistdout/ "$tmp/nc.gpkg" -dialect sqlite -lco GEOMETRY=AS_WKT -sql \
  "SELECT NAME AS name, BIR74 AS bir74, SID74 AS sid74, NWBIR74 AS nwbir74,
          ST_X(ST_PointOnSurface(geom)) AS lon, ST_Y(ST_PointOnSurface(geom)) AS lat, geom FROM nc" |
  sed '1s/^WKT,/.geom,/' > "$out/nc_counties.csv"
ogr2ogr -f CSV /vsistdout/ "$tmp/nc.gpkg" -dialect sqlite -lco GEOMETRY=AS_WKT -sql \
  "SELECT 'North Carolina' AS name, ST_Union(geom) AS geom FROM nc" |
  sed '1s/^WKT,/.geom,/' > "$out/nc_boundary.csv"
rm -rf "$tmp"
