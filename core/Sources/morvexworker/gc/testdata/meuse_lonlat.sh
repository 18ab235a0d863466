#!/bin/sh
# Writes meuse_lonlat.csv: the meuse samples (Dutch RD New, EPSG:28992) with
# their WGS 84 longitude and latitude from PROJ's cs2cs, and those projected
# again to the Australian Albers grid (EPSG:3577, metres) for the planar
# neighbour check.
#   sh testdata/meuse_lonlat.sh /work/shared/data/meuse.csv > testdata/meuse_lonlat.csv
set -eu
src=$1
tmp=$(mktemp -d)
tail -n +2 "$src" | cut -d, -f1,2 | tr ',' ' ' |
  cs2cs -f %.12f EPSG:28992 OGC:CRS84 | awk '{print $1" "$2}' > "$tmp/lonlat"
cs2cs -f %.6f OGC:CRS84 EPSG:3577 < "$tmp/lonlat" | awk '{print $1","$2}' > "$tmp/albers"
echo "lon,lat,albers_x,albers_y,x,y,zinc,elev,dist,om"
tail -n +2 "$src" | awk -F, '{print $1","$2","$6","$7","$8","$9}' |
  paste -d, "$tmp/lonlat" "$tmp/albers" - | sed 's/ /,/'
rm -rf "$tmp"
