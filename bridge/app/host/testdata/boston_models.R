# The Boston tracts (../shared/data/boston.csv) with three linear models of
# CMEDV, as a user brings them to dsi: m1 on RM, m2 on RM and LSTAT, m3 on
# RM, LSTAT, NOX, DIS and CRIM, with the zoning variables beside them.
#   Rscript boston_models.R /path/to/boston.csv boston_models.csv
args <- commandArgs(trailingOnly = TRUE)
b <- read.csv(args[1])
out <- data.frame(LON = b$LON, LAT = b$LAT, CMEDV = b$CMEDV,
                  m1 = fitted(lm(CMEDV ~ RM, b)),
                  m2 = fitted(lm(CMEDV ~ RM + LSTAT, b)),
                  m3 = fitted(lm(CMEDV ~ RM + LSTAT + NOX + DIS + CRIM, b)),
                  NOX = b$NOX, RM = b$RM, DIS = b$DIS, LSTAT = b$LSTAT, CRIM = b$CRIM)
write.csv(out, args[2], row.names = FALSE)
