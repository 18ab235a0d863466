#!/bin/sh
# The North Carolina counties as a polygon grid table for the GOS figure tests:
# WKT geometry in ".geom", a point on each county's surface in ".x"/".y", and
# three covariates of the layer. Run from this folder with the path of nc.gpkg.
set -e
ogr2ogr -f CSV nc_grid.csv "$1" -dialect SQLite -lco STRING_QUOTING=IF_NEEDED \
  -sql "SELECT AsText(geom) AS \".geom\", X(PointOnSurface(geom)) AS \".x\", \
        Y(PointOnSurface(geom)) AS \".y\", AREA, PERIMETER, BIR74 FROM \"nc.gpkg\""
