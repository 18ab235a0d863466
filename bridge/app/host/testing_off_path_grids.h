#pragma once
// Test support: grids off the tutorials' path and samples to go with them,
// written as CSV points. A lattice of square cells in UTM zone 33N metres
// (EPSG:32633) with, as asked: an elliptic outline outside which cells are
// absent, a lake of cells with no value in any covariate, a hole in the band
// s2 only, rows stored north-first or south-first, the grid (and the
// samples) written in longitude and latitude, a covariate with one value;
// samples jittered inside valued cells, some outside
// the outline, some on the lake, some exact copies of others; covariates
// with one value wherever a sample lies that vary in the eastern column
// alone; a response that varies, is constant, or has values off the grid
// alone. Everything is
// drawn from a fixed linear congruential stream, so a case writes the same
// bytes each time.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ogr_srs_api.h>

namespace kestrow::host_testing {

struct OffPathGrid {
  int columns = 40, rows = 30;
  double cell = 50;                        // metres
  double west = 500000, south = 5000000;   // the lower left cell's lower left corner
  bool outline = false;    // cells outside the inscribed ellipse are absent
  bool lake = false;       // a disc of cells with no value in any covariate
  bool bandGap = false;    // a block of cells with no value of s2 alone
  bool southFirst = false; // rows stored from the south (else from the north)
  bool degrees = false;    // the grid written in longitude and latitude (EPSG:4326)
  bool samplesInDegrees = false;  // the samples too
  bool lonely = false;     // a covariate s4 with a value in one cell only
  bool nearCopy = false;   // a covariate s5 that nearly copies s1 (r above 0.999)
  // Covariates k01, k02, … that are 0 at every cell but those of the
  // eastern column, where they vary and where no sample is placed.
  int flat = 0;
  // Covariates c01, c02, … of one value, 5, at every cell with values.
  int constant = 0;
  int samples = 70;        // jittered inside valued cells
  int outside = 0;         // beyond the outline or the lattice, 300 m or more from any cell
  int onLake = 0;          // on the lake's cells
  int inGap = 0;           // on the cells of the hole in s2
  int duplicates = 0;      // exact copies of the first samples, with ids of their own
  // The response: "" varies; "constant" is 120 at every sample; "offGridOnly"
  // has values at the samples outside and on the lake alone, none on a cell.
  std::string response;
};

// What was written, for the counts a run must report.
struct OffPathFiles {
  std::filesystem::path grid, samples;
  std::size_t cells = 0;        // rows of the grid file
  std::size_t emptyCells = 0;   // cells without any value (the lake)
  std::size_t gapCells = 0;     // cells without s2 only
  std::size_t valuedCells = 0;  // cells with a value of some covariate
  std::size_t sampleRows = 0;
  std::vector<int> offGridIDs;  // ids of the samples outside and on the lake
  std::vector<int> copyIDs;     // ids of the exact copies
  // Per sample (ids are 1-based positions): the grid file's row (0-based)
  // of the valued cell it lies in, -1 outside and on the lake; and whether
  // that cell is in the hole of s2.
  std::vector<long> sampleRow;
  std::vector<bool> inHole;
};

namespace off_path {

// A stream of uniform numbers in [0, 1): Knuth's MMIX multiplier.
struct Stream {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

inline std::string number(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

}  // namespace off_path

// Coordinates from one EPSG system to another through GDAL, x (or
// longitude) first.
class EPSGTransform {
 public:
  EPSGTransform(int from, int to) : from_(OSRNewSpatialReference(nullptr)), to_(OSRNewSpatialReference(nullptr)) {
    OSRImportFromEPSG(from_, from);
    OSRImportFromEPSG(to_, to);
    OSRSetAxisMappingStrategy(from_, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to_, OAMS_TRADITIONAL_GIS_ORDER);
    transform_ = OCTNewCoordinateTransformation(from_, to_);
  }
  ~EPSGTransform() {
    if (transform_) OCTDestroyCoordinateTransformation(transform_);
    OSRDestroySpatialReference(from_);
    OSRDestroySpatialReference(to_);
  }
  EPSGTransform(const EPSGTransform&) = delete;
  EPSGTransform& operator=(const EPSGTransform&) = delete;

  bool operator()(double& x, double& y) const {
    return transform_ && OCTTransform(transform_, 1, &x, &y, nullptr);
  }
  bool operator()(std::vector<double>& x, std::vector<double>& y) const {
    return transform_ && OCTTransform(transform_, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
  }

 private:
  OGRSpatialReferenceH from_, to_;
  OGRCoordinateTransformationH transform_ = nullptr;
};

// Writes <stem>_grid.csv and <stem>_samples.csv in `folder`.
inline OffPathFiles writeOffPathGrid(const OffPathGrid& g, const std::filesystem::path& folder, const std::string& stem) {
  using off_path::number;
  OffPathFiles files;
  files.grid = folder / (stem + "_grid.csv");
  files.samples = folder / (stem + "_samples.csv");
  const double cx = g.west + g.cell * g.columns / 2, cy = g.south + g.cell * g.rows / 2;
  const double ax = 0.48 * g.cell * g.columns, ay = 0.48 * g.cell * g.rows;
  const double lakeX = g.west + g.cell * (0.3 * g.columns), lakeY = g.south + g.cell * (0.62 * g.rows);
  const double lakeRadius = 6 * g.cell;  // wider than the toolsets' largest radius of 250 m
  const int gapColumn = static_cast<int>(0.66 * g.columns), gapRow = static_cast<int>(0.32 * g.rows);
  const auto centreX = [&](int c) { return g.west + g.cell * (c + 0.5); };
  const auto centreY = [&](int r) { return g.south + g.cell * (r + 0.5); };
  const auto present = [&](int c, int r) {
    if (!g.outline) return true;
    const double u = (centreX(c) - cx) / ax, v = (centreY(r) - cy) / ay;
    return u * u + v * v <= 1;
  };
  const auto onLake = [&](int c, int r) { return g.lake && std::hypot(centreX(c) - lakeX, centreY(r) - lakeY) < lakeRadius; };
  const auto inGap = [&](int c, int r) {
    return g.bandGap && c >= gapColumn && c < gapColumn + 4 && r >= gapRow && r < gapRow + 4;
  };
  // Smooth covariates with a little noise, and a response built from two of them.
  off_path::Stream noise{12345};
  std::vector<double> s1(static_cast<std::size_t>(g.columns * g.rows)), s2(s1.size()), s3(s1.size());
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.columns; ++c) {
      const auto k = static_cast<std::size_t>(r * g.columns + c);
      s1[k] = 10 + 0.2 * c + 0.1 * r + 0.3 * noise.next();
      s2[k] = 5 + 3 * std::sin(c / 4.0) * std::cos(r / 5.0) + 0.3 * noise.next();
      s3[k] = 20 * noise.next();
    }
  }

  const EPSGTransform toDegrees(32633, 4326);
  const auto inDegrees = [&](bool degrees, double x, double y) {
    if (degrees) {
      EXPECT_TRUE(toDegrees(x, y));
    }
    return number(x) + "," + number(y);
  };
  const auto gridXY = [&](double x, double y) { return inDegrees(g.degrees, x, y); };

  std::vector<long> fileRow(s1.size(), -1);
  std::ostringstream grid;
  std::string flatNames, flatEmpty;
  for (int f = 1; f <= g.flat; ++f) {
    flatNames += std::string(",k") + (f < 10 ? "0" : "") + std::to_string(f);
    flatEmpty += ",";
  }
  for (int f = 1; f <= g.constant; ++f) {
    flatNames += std::string(",c") + (f < 10 ? "0" : "") + std::to_string(f);
    flatEmpty += ",";
  }
  grid << "x,y,s1,s2,s3" << (g.lonely ? ",s4" : "") << (g.nearCopy ? ",s5" : "") << flatNames << "\n";
  for (int i = 0; i < g.rows; ++i) {
    const int r = g.southFirst ? i : g.rows - 1 - i;
    for (int c = 0; c < g.columns; ++c) {
      if (!present(c, r)) continue;
      const auto k = static_cast<std::size_t>(r * g.columns + c);
      grid << gridXY(centreX(c), centreY(r));
      if (onLake(c, r)) {
        grid << ",,," << (g.lonely ? "," : "") << (g.nearCopy ? "," : "") << flatEmpty << "\n";
        ++files.emptyCells;
      } else {
        grid << "," << number(s1[k]) << "," << (inGap(c, r) ? "" : number(s2[k])) << "," << number(s3[k]);
        // The lone value of s4 at the first cell written with values.
        if (g.lonely) grid << "," << (files.valuedCells == 0 ? "7.5" : "");
        if (g.nearCopy) grid << "," << number(2 * s1[k] + 0.001 * static_cast<double>((c + r) % 3));
        for (int f = 1; f <= g.flat; ++f) grid << "," << (c == g.columns - 1 ? number(f + 0.5 * r) : "0");
        for (int f = 1; f <= g.constant; ++f) grid << ",5";
        grid << "\n";
        files.gapCells += inGap(c, r) ? 1 : 0;
        ++files.valuedCells;
        fileRow[k] = static_cast<long>(files.cells);
      }
      ++files.cells;
    }
  }

  // Samples: the response of the nearest cell's covariates, with noise; a
  // lake or outside sample takes the value of a formula of its position.
  off_path::Stream draw{777};
  std::ostringstream samples;
  samples << "id,x,y,zinc\n";
  std::vector<std::string> rows;
  int id = 0;
  const auto valueText = [&](double value, long row) {
    if (g.response == "constant") return std::string("120");
    if (g.response == "offGridOnly" && row >= 0) return std::string();
    return number(value);
  };
  const auto add = [&](double x, double y, double value, long row = -1, bool hole = false) {
    rows.push_back(std::to_string(++id) + "," + inDegrees(g.samplesInDegrees, x, y) + "," + valueText(value, row));
    files.sampleRow.push_back(row);
    files.inHole.push_back(hole);
  };
  const auto rowOf = [&](int c, int r) { return fileRow[static_cast<std::size_t>(r * g.columns + c)]; };
  const auto response = [&](int c, int r) {
    const auto k = static_cast<std::size_t>(r * g.columns + c);
    return 100 + 8 * s1[k] + 6 * s2[k] + 5 * draw.next();
  };
  for (int placed = 0; placed < g.samples;) {
    const int c = static_cast<int>(draw.next() * g.columns), r = static_cast<int>(draw.next() * g.rows);
    if (!present(c, r) || onLake(c, r) || inGap(c, r) || (g.flat > 0 && c == g.columns - 1)) continue;
    const double x = centreX(c) + (draw.next() - 0.5) * 0.6 * g.cell;
    const double y = centreY(r) + (draw.next() - 0.5) * 0.6 * g.cell;
    add(x, y, response(c, r), rowOf(c, r));
    ++placed;
  }
  for (int k = 0; k < g.inGap; ++k) {
    const int c = gapColumn + 1 + k % 2, r = gapRow + 1 + (k / 2) % 2;
    add(centreX(c), centreY(r), response(c, r), rowOf(c, r), true);
  }
  for (int k = 0; k < g.onLake; ++k) {
    const double angle = 2.4 * k;
    add(lakeX + 0.4 * g.cell * std::cos(angle), lakeY + 0.4 * g.cell * std::sin(angle), 150 + 3 * k);
    files.offGridIDs.push_back(id);
  }
  for (int k = 0; k < g.outside; ++k) {
    // Alternately in a corner the outline leaves empty (inside the lattice's
    // extent when there is an outline) and beyond the lattice's eastern edge.
    double x, y;
    if (g.outline && k % 2 == 0) {
      const int corner = (k / 2) % 4;
      x = corner % 2 == 0 ? g.west + 0.3 * g.cell : g.west + g.cell * g.columns - 0.3 * g.cell;
      y = corner < 2 ? g.south + 0.3 * g.cell : g.south + g.cell * g.rows - 0.3 * g.cell;
    } else {
      x = g.west + g.cell * g.columns + 400 + 70 * k;
      y = g.south + g.cell * (0.2 + 0.6 * draw.next()) * g.rows;
    }
    add(x, y, 140 + 2 * k);
    files.offGridIDs.push_back(id);
  }
  for (int k = 0; k < g.duplicates && k < static_cast<int>(rows.size()); ++k) {
    const std::string& row = rows[static_cast<std::size_t>(k)];
    rows.push_back(std::to_string(++id) + row.substr(row.find(',')));
    files.copyIDs.push_back(id);
    files.sampleRow.push_back(files.sampleRow[static_cast<std::size_t>(k)]);
    files.inHole.push_back(files.inHole[static_cast<std::size_t>(k)]);
  }
  for (const std::string& row : rows) samples << row << "\n";
  files.sampleRows = rows.size();

  std::ofstream(files.grid, std::ios::binary) << grid.str();
  std::ofstream(files.samples, std::ios::binary) << samples.str();
  return files;
}

}  // namespace kestrow::host_testing
