#!/bin/sh
# Writes the meuse samples and the meuse grid (testdata/smooth_covariate.R then adds a column) (Dutch RD New, EPSG:28992) with
# their WGS 84 longitude and latitude from PROJ's cs2cs, as x and y, beside the RD metres (rd_x, rd_y):
#   sh testdata/meuse_lonlat.sh /work/shared/data testdata
# gives testdata/meuse_lonlat.csv and testdata/meuse_grid_lonlat.csv.
set -eu
data=$1
out=$2
tmp=$(mktemp -d)
lonlat() {
  tail -n +2 "$1" | cut -d, -f1,2 | tr ',' ' ' |
    cs2cs -f %.12f EPSG:28992 OGC:CRS84 | awk '{print $1","$2}'
}
lonlat "$data/meuse.csv" > "$tmp/samples"
{
  echo "x,y,rd_x,rd_y,zinc,elev,dist,om"
  tail -n +2 "$data/meuse.csv" | awk -F, '{print $1","$2","$6","$7","$8","$9}' | paste -d, "$tmp/samples" -
} > "$out/meuse_lonlat.csv"
lonlat "$data/meuse_grid.csv" > "$tmp/grid"
{
  echo "x,y,rd_x,rd_y,part.a,dist"
  tail -n +2 "$data/meuse_grid.csv" | awk -F, '{print $1","$2","$3","$5}' | paste -d, "$tmp/grid" -
} > "$out/meuse_grid_lonlat.csv"
rm -rf "$tmp"
