#!/bin/sh
# meuse's RD New coordinates (EPSG:28992) with WGS84 longitude and latitude
# from PROJ, beside the zinc column:
#   cs2cs -f %.15g EPSG:28992 EPSG:4326   (answers latitude, longitude)
set -eu
src=${1:-../../../../../../shared/data/meuse.csv}
echo "x,y,lon,lat,zinc" > meuse_lonlat.csv
tail -n +2 "$src" | cut -d, -f1,2,6 > /tmp/meuse_xyz.$$
cut -d, -f1,2 /tmp/meuse_xyz.$$ | tr , ' ' | cs2cs -f %.15g EPSG:28992 EPSG:4326 \
  | awk '{print $2 "," $1}' > /tmp/meuse_ll.$$
paste -d, /tmp/meuse_xyz.$$ /tmp/meuse_ll.$$ | awk -F, '{print $1 "," $2 "," $4 "," $5 "," $3}' >> meuse_lonlat.csv
rm -f /tmp/meuse_xyz.$$ /tmp/meuse_ll.$$
