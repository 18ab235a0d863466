#include "data/csv_import.h"
#include "data/sqlite_budget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <cpl_error.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include "data/data_error.h"
#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/na_cells.h"
#include "data/number_cell.h"
#include "data/raster_view.h"
#include "data/source_identity.h"
#include "data/source_text.h"
#include "toolkit/echoed.h"
#include "toolkit/file_failure.h"
#include "toolkit/num.h"
#include "toolkit/paths.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;

namespace {

// A reply quotes the file by its name and a column or a system as the user
// typed it, each cut as every quoted request text is.
std::string shownName(const fs::path& file) { return toolkit::echoedPath(file.filename().string()); }

DataError noRows(const fs::path& file) {
  return DataError(L("datakit.csvimport.has_no_rows_a_csv.ed6511", {{"lastPathComponent", shownName(file)}}));
}

using Wanted = CSVImport::Use;

// The first 4,096 bytes must hold something besides white space.
void contentCheck(const fs::path& file, Wanted wanted) {
  // Before anything reads the part before the NUL, and quoted as every
  // other reader quotes such a path.
  if (auto refused = toolkit::FileFailure::nulRefusal(file.string())) throw DataError(std::move(*refused));
  // A pipe or a device under a .csv name is refused as the layers GDAL opens are.
  if (auto why = GDALEnv::refusal(file.string())) throw DataError(std::move(*why));
  int fd = -1;
  try {
    fd = toolkit::openRegularFile(file, "cannot open");
  } catch (const std::system_error& e) {
    // The whole path: the panels cut it to its file name where that names it
    // (not after a leading blank, where the name would be another file's).
    throw DataError(toolkit::FileFailure::text(toolkit::FileUse::read, file.string(), e));
  }
  char buf[4096];
  std::size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view head(buf, got);
  if (head.find_first_not_of(" \t\n\r") == std::string_view::npos) throw noRows(file);
  // A file of one column (a header with none of the separators GDAL reads)
  // is a table all the same, read as one (SourceText gives GDAL its header
  // with a separator): only points need two columns.
  if (wanted == Wanted::table) return;
  const std::size_t lineEnd = head.find_first_of("\r\n");
  if (lineEnd == std::string_view::npos && got == sizeof buf) return;
  const std::string_view header = head.substr(0, lineEnd);
  // A file that is not text (a zip archive named .csv) is told as such elsewhere.
  const bool text = std::none_of(header.begin(), header.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (text && SourceText::namesOneColumn(header))
    throw DataError(L("datakit.csvimport.has_one_column.5a8c3e", {{"file", shownName(file)}}));
}

// Points are read where the options name their coordinate columns.
bool pointsWanted(const std::vector<std::string>& options) {
  return std::any_of(options.begin(), options.end(), [](const std::string& o) { return o.starts_with("X_POSSIBLE_NAMES="); });
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

struct Opened {
  SourceText::ReadDataset ds;
  OGRLayerH layer = nullptr;
};

Opened openTable(const fs::path& path, const std::vector<std::string>& options, const fs::path& nameFor) {
  CPLErrorReset();
  Opened o{SourceText::openVector(path, options), nullptr};
  if (o.ds) o.layer = GDALDatasetGetLayer(o.ds.get(), 0);
  if (!o.layer) throw DataError::cannotRead(nameFor.filename().string());
  return o;
}

std::vector<std::string> fieldNames(OGRLayerH layer) {
  std::vector<std::string> names;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  return names;
}

// GDAL takes X_POSSIBLE_NAMES and Y_POSSIBLE_NAMES as comma-separated,
// case-insensitive lists with "*" wildcards and no escape: a name that GDAL
// would read as another column, or as no column, is refused instead.
void requireCoordinateName(const std::string& name, const std::vector<std::string>& columns, const fs::path& file) {
  bool refused = name.find_first_of(",*\"") != std::string::npos || toolkit::trimmedWhitespace(name) != name;
  for (const auto& c : columns) {
    if (c != name && lower(c) == lower(name)) refused = true;
  }
  if (refused) {
    throw DataError(L("datakit.csvimport.cannot_read_coordinates_from_column.3b7e21",
                      {{"file", shownName(file)}, {"n", toolkit::echoed(name)}}));
  }
}

// Checked on the layer as read: GDAL makes a point of every row whatever the
// columns hold, and reads a coordinate column as numbers, leaving a cell of
// words empty; a column missing or without a single number would give only
// empty points, so it is refused here, by name.
void requireCoordinateColumns(const fs::path& file, const std::vector<std::string>& options, const Layer& layer) {
  std::vector<std::string> names;
  for (const auto& o : options) {
    for (const char* key : {"X_POSSIBLE_NAMES=", "Y_POSSIBLE_NAMES="}) {
      if (o.rfind(key, 0) == 0) names.push_back(o.substr(std::string(key).size()));
    }
  }
  if (names.empty()) return;
  const auto v = layer.vector();
  std::vector<std::string> columns;
  if (v) {
    for (const auto& f : v->fields()) columns.push_back(f.name);
  }
  for (const auto& n : names) {
    requireCoordinateName(n, columns, file);
    const auto at = std::find(columns.begin(), columns.end(), n);
    if (at == columns.end()) {
      throw DataError(L("datakit.csvimport.has_no_column_to_read.5c0e94", {{"file", shownName(file)}, {"n", toolkit::echoed(n)}}));
    }
    const auto i = static_cast<std::size_t>(at - columns.begin());
    const Field::Kind kind = v->fields()[i].kind;
    const auto& numbers = v->numeric()[i];
    const bool none = !numbers || std::all_of(numbers->begin(), numbers->end(), [](double x) { return std::isnan(x); });
    if ((kind != Field::Kind::integer && kind != Field::Kind::real) || none) {
      throw DataError(
          L("datakit.csvimport.column_of_does_not_hold.d41a77", {{"file", shownName(file)}, {"n", toolkit::echoed(n)}}));
    }
  }
}

// The cells of the given columns as the file writes them, one row per
// feature; none when the file cannot be read so.
std::optional<std::vector<std::vector<std::string>>> writtenCells(const fs::path& file,
                                                                  const std::vector<std::string>& options,
                                                                  const std::vector<std::size_t>& columns) {
  std::vector<std::string> plain;
  for (const auto& o : options) {
    if (o.rfind("AUTODETECT_", 0) != 0) plain.push_back(o);
  }
  CPLErrorReset();
  const SourceText::ReadDataset ds = SourceText::openVector(file, plain);
  OGRLayerH layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
  if (!layer) return std::nullopt;
  const int fieldCount = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer));
  for (std::size_t c : columns) {
    if (static_cast<int>(c) >= fieldCount) return std::nullopt;
  }
  std::vector<std::vector<std::string>> rows;
  OGR_L_ResetReading(layer);
  while (FeatureHandle f{OGR_L_GetNextFeature(layer)}) {
    SQLiteBudget::pollRows(rows.size() + 1, shownName(file));
    std::vector<std::string> row;
    row.reserve(columns.size());
    for (std::size_t c : columns) {
      const int i = static_cast<int>(c);
      row.emplace_back(OGR_F_IsFieldSetAndNotNull(f.get(), i) ? OGR_F_GetFieldAsString(f.get(), i) : "");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows GDAL made no point of, as their coordinate cells are empty or
// hold words; none for a table or when every row has its point.
std::optional<toolkit::LocalizedText> unplacedNoteOf(const fs::path& file, const std::vector<std::string>& options,
                                                     const Layer& layer) {
  std::string x, y;
  for (const auto& o : options) {
    if (o.rfind("X_POSSIBLE_NAMES=", 0) == 0) x = o.substr(17);
    if (o.rfind("Y_POSSIBLE_NAMES=", 0) == 0) y = o.substr(17);
  }
  const auto data = layer.vector();
  if (x.empty() || y.empty() || !data) return std::nullopt;
  const auto& features = data->features();
  // Rows whose points lie beyond what the display system shows have their
  // point, and are said as such elsewhere.
  const auto count = std::count_if(features.begin(), features.end(), [](const Feature& f) { return f.parts.empty(); }) -
                     static_cast<std::int64_t>(data->offTheEarth);
  if (count <= 0) return std::nullopt;
  return CSVImport::unplacedNote(file, x, y, count, static_cast<std::int64_t>(features.size()));
}

// The rows that lose values past the header's columns as GDAL reads them,
// counted where the file's text is prepared; said beside the rows without a
// point, of `total` rows as read.
std::optional<toolkit::LocalizedText> overlongRowsNote(const fs::path& file, std::size_t total) {
  SourceText::RowsPastHeader past;
  try {
    past = SourceText::reading(file).pastHeader;
  } catch (const DataError&) {
    return std::nullopt;
  }
  if (past.rows == 0) return std::nullopt;
  return L(past.rows == 1 ? "datakit.csvimport.row_has_more_values_than.23c9ae"
                          : "datakit.csvimport.rows_have_more_values_than.ffd4c7",
           {{"file", shownName(file)},
            {"count", std::to_string(past.rows)},
            {"total", std::to_string(total)},
            {"columns", std::to_string(past.columns)}});
}

// The names of coordinate columns, in the order a guess tries them. Chinese
// tables name their coordinates in words of their own (经度 and 纬度, 东经 and
// 北纬, X坐标 and Y坐标), tried after every English name.
constexpr std::array<const char*, 15> kXNames{"lon",  "long", "longitude", "lng",  "x",    "easting", "east", "xcoord",
                                              "x_coord", "cx", "x_km",      "xkm",  "经度", "东经",    "x坐标"};
constexpr std::array<const char*, 13> kYNames{"lat",    "latitude", "y",    "northing", "north", "ycoord", "y_coord",
                                              "cy",     "y_km",     "ykm",  "纬度",     "北纬",  "y坐标"};

// The names that say a column holds degrees, which alone decide where the
// values could as well be a survey's (below) or lie where a system is not
// used.
constexpr std::array<const char*, 6> kLongitudeNames{"lon", "long", "longitude", "lng", "经度", "东经"};
constexpr std::array<const char*, 4> kLatitudeNames{"lat", "latitude", "纬度", "北纬"};

// A local grid is laid out in whole quarters of its unit (0.5 m, 1 m, 20 m
// steps). Values read from text carry a binary error of about 1e-15.
bool onQuarters(double v) {
  const double quarters = v * 4;
  return std::abs(quarters - std::round(quarters)) <= 1e-9 * std::max(1.0, std::abs(quarters));
}

// Distinct values of a column kept to tell its steps by: a survey has no
// more stations along one axis than this.
constexpr std::size_t kMostStations = 1 << 13;
// Any two values are one step apart: a step shows only from three.
constexpr std::size_t kFewestStations = 3;

// The decimals a value is written with, as far as nine; ten for more.
int writtenDecimals(double v) {
  double scaled = v;
  for (int d = 0; d < 10; ++d, scaled *= 10) {
    if (std::abs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::abs(scaled))) return d;
  }
  return 10;
}

// Stations along a tape: every gap between neighbouring values a whole
// number of the smallest, with no more empty stations between them than a
// survey with gaps leaves. A gap may be off by 5 % of a step, as stations
// on a slant written to the millimetre are; degrees of places, written to
// four decimals or more, fall between any such steps. A smallest gap of one
// written digit is no step of a tape but how finely the values are written:
// any set of centimetre values reaches it once it holds enough of them.
// Values on whole quarters are on steps however few (onQuarters).
bool onOneStep(const std::set<double>& values, int decimals) {
  if (values.size() < kFewestStations) return false;
  double step = INFINITY;
  for (auto a = values.begin(), b = std::next(a); b != values.end(); ++a, ++b) step = std::min(step, *b - *a);
  const double span = *values.rbegin() - *values.begin();
  if (!(step > 0) || span / step > 8.0 * static_cast<double>(values.size())) return false;
  if (decimals < 10 && step < 1.5 * std::pow(10.0, -decimals)) return false;
  for (auto a = values.begin(), b = std::next(a); b != values.end(); ++a, ++b) {
    const double steps = (*b - *a) / step;
    if (std::abs(steps - std::round(steps)) > 0.05) return false;
  }
  return true;
}

// The smallest gap between neighbouring values where every other gap is a
// whole number of it, as the rows and columns of a lattice lie; 0 for
// fewer than three values or any gap off the step. A step that is no
// whole number of the last written decimal (5′ written 0.083333) leaves
// each value, and the step found, off by as much as that decimal; never
// more than a hundredth of the step.
double latticeStepOf(const std::set<double>& values, int decimals) {
  if (values.size() < kFewestStations) return 0;
  double step = INFINITY;
  for (auto a = values.begin(), b = std::next(a); b != values.end(); ++a, ++b) step = std::min(step, *b - *a);
  if (!(step > 0)) return 0;
  const double written = std::min(std::pow(10.0, -decimals), step / 100);
  for (auto a = values.begin(), b = std::next(a); b != values.end(); ++a, ++b) {
    const double gap = *b - *a, steps = std::round(gap / step);
    if (std::abs(gap - steps * step) > (steps + 1) * written + 1e-9 * gap) return 0;
  }
  return step;
}

// A step a grid of degrees is laid out in: a whole number of quarters of a
// degree up to 10° (0.25°, 0.5°, 2.5°, 5°) or a whole fraction of one
// (0.1°, 5′, 30″), written to as many decimals as it takes. A coarser step
// is a survey's (a grid of 20 m squares) more often than a map's.
bool simpleStepOfDegrees(double step) {
  constexpr double kCoarsest = 10;
  if (!(step > 0) || step > kCoarsest) return false;
  if (onQuarters(step)) return true;
  const double parts = 1 / step;
  constexpr double kFinest = 120;
  return parts <= kFinest + 0.5 && std::abs(parts - std::round(parts)) <= 1e-3 * parts;
}

template <std::size_t N>
bool among(const std::array<const char*, N>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return lower(name) == n; });
}

const CSVImport::Column* columnOf(const CSVImport::Info& info, const std::string& name) {
  for (const CSVImport::Column& c : info.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The value range of the named column; none for a column without numbers.
std::optional<std::pair<double, double>> rangeOf(const CSVImport::Info& info, const std::string& name) {
  const CSVImport::Column* c = columnOf(info, name);
  return c ? c->range : std::nullopt;
}

bool namedAsDegrees(const std::string& x, const std::string& y) {
  return among(kLongitudeNames, x) && among(kLatitudeNames, y);
}

// How near a range of values comes to 0.
double nearestToZero(const std::pair<double, double>& r) {
  return r.first <= 0 && 0 <= r.second ? 0.0 : std::min(std::abs(r.first), std::abs(r.second));
}

double spanOf(const std::pair<double, double>& r) { return r.second - r.first; }

// The nearest corner of the box no farther from 0,0 than the box is across:
// how a plot laid out from a system's origin lies, and never a place's
// degrees, which lie far from 0° E, 0° N for their size.
bool reachesTheOrigin(const std::pair<double, double>& x, const std::pair<double, double>& y) {
  return std::hypot(nearestToZero(x), nearestToZero(y)) <= std::hypot(spanOf(x), spanOf(y));
}

// A lattice that fills most of ±180 by ±90 (a world grid of whole or half
// degrees) can only be degrees: no survey laid out from a system's origin
// fills a box of the world's shape out to the world's own limits. A line of
// stations across such a box is no lattice and stays a survey's.
bool latticeOfTheWorld(const CSVImport::Info& info, const CSVImport::Column& x, const CSVImport::Column& y) {
  if (!CSVImport::lookLikeDegrees(*x.range, *y.range)) return false;
  if (!(spanOf(*x.range) >= 270 && spanOf(*y.range) >= 135)) return false;
  if (x.stations < 10 || y.stations < 5) return false;
  return 2 * info.rowCount >= x.stations * y.stations;
}

bool roundTheWorld(const CRS& crs);

// A filled lattice on whole degrees that leaves 0° E, 0° N more than four
// of its steps outside it (a continent's grid, 60 to 140° E by 10 to 50° N)
// is no plot laid out from the origin: a plot's grid holds its origin as a
// corner or a station, and one of cells' centres lies half a step off it.
// Its limit: a filled grid of whole lengths set off from the origin by
// more than four of its steps is read as degrees under a world plane, and
// its user names the survey's own system.
bool wholeDegreesClearOfTheOrigin(const CSVImport::Info& info, const CSVImport::Column& x,
                                  const CSVImport::Column& y) {
  const auto whole = [](double step) { return step >= 1 && std::abs(step - std::round(step)) <= 1e-6; };
  if (!whole(x.latticeStep) || !whole(y.latticeStep)) return false;
  if (info.rowCount < x.stations * y.stations) return false;
  constexpr double kStepsOff = 4;
  return std::hypot(nearestToZero(*x.range), nearestToZero(*y.range)) >
         kStepsOff * std::max(x.latticeStep, y.latticeStep);
}

// A lattice of degrees, told from a survey's grid of lengths under a
// system whose origin lies at 0° E, 0° N (degrees themselves, or a world
// plane: Web Mercator, World Mercator, Robinson, Mollweide…), or with no
// system at all, where the values alone decide as they would under such a
// plane: rows and columns of at least five values each, every one on a
// simple step of degrees (simpleStepOfDegrees), the lattice at least 20
// units across both ways and at least half filled. Read as lengths it
// would be a grid of tens to hundreds of metres round the point of the
// Gulf of Guinea where the system's convention puts its origin, where
// nobody surveys. But a plot's own grid of metres is laid out from its own
// origin, and a user who has no system for it names a world plane: a
// lattice reaching the origin as such a plot does (reachesTheOrigin) is
// degrees only where it spans half the world's longitudes or half its
// latitudes, as a world's or a hemisphere's lattice does and a plot of
// tens of metres does not. Its limits: a survey's grid reaching the
// origin and 180 m or 90 m across, or one of that shape set off from the
// origin by more than its size, is read as degrees (refused as lengths,
// proposed in degrees), and its user enters the survey's own system or
// none; a lattice of degrees smaller than half the world that reaches
// 0° E, 0° N (one of the Gulf of Guinea) cannot be told from a plot and
// is read as lengths, unless it is a filled one on whole degrees clear of
// the origin (wholeDegreesClearOfTheOrigin); a lattice of fewer
// than five rows or columns is read as a belt of survey lines (a transect
// from the origin of a world plane stays lengths, as one of four lines
// does).
// Under a system round a pole, whose origin is a pole where stations are
// laid out, a lattice is degrees only where it reaches over three
// quarters of the world's longitudes (the world's own shape), or lies on
// whole degrees farther from the equator than it spans
// (surveyFromTheOrigin); a narrower lattice reaching within its span of
// the equator cannot be told from a survey round the pole and is read as
// lengths.
bool latticeOfDegrees(const CSVImport::Info& info, const CSVImport::Column& x, const CSVImport::Column& y,
                      const CRS* crs) {
  if (latticeOfTheWorld(info, x, y)) return true;
  if (!CSVImport::lookLikeDegrees(*x.range, *y.range)) return false;
  // 20° less what the values' writing and binary fractions take off it.
  constexpr double kAcross = 20 - 1e-6;
  constexpr std::int64_t kFewestRows = 5;
  for (const CSVImport::Column* c : {&x, &y}) {
    if (c->stations < kFewestRows || spanOf(*c->range) < kAcross || !simpleStepOfDegrees(c->latticeStep)) return false;
  }
  if (2 * info.rowCount < x.stations * y.stations) return false;
  constexpr double kHalfTheLongitudes = 180, kHalfTheLatitudes = 90;
  if (reachesTheOrigin(*x.range, *y.range) && spanOf(*x.range) < kHalfTheLongitudes &&
      spanOf(*y.range) < kHalfTheLatitudes && !wholeDegreesClearOfTheOrigin(info, x, y)) {
    return false;
  }
  constexpr double kWorldsLongitudes = 270;
  return spanOf(*x.range) >= kWorldsLongitudes || !crs || roundTheWorld(*crs);
}

bool latticeOfDegrees(const CSVImport::Info& info, const std::string& x, const std::string& y, const CRS* crs) {
  const CSVImport::Column *cx = columnOf(info, x), *cy = columnOf(info, y);
  return cx && cy && cx->range && cy->range && latticeOfDegrees(info, *cx, *cy, crs);
}

// A survey in lengths laid out from its origin: both columns on steps, and
// the nearest corner of its box no farther from the origin than the box is
// across. Degrees of a region (a country's places, a climate grid) lie far
// from 0° E, 0° N for their size. A polar grid of whole degrees is as wide
// as its longitudes, and reaches across the meridian; but a survey's axis
// of ten or more whole-unit stations spanning tens of units starts within
// its own length of the origin, where the latitudes of such a grid lie
// farther off than they span. Degrees of a continent reaching the meridian
// or the equator on whole degrees cannot be told from a survey.
bool surveyFromTheOrigin(const CSVImport::Info& info, const std::string& x, const std::string& y, const CRS* crs) {
  const CSVImport::Column *cx = columnOf(info, x), *cy = columnOf(info, y);
  if (!cx || !cy || !cx->range || !cy->range) return false;
  if (latticeOfDegrees(info, *cx, *cy, crs)) return false;
  // A column of one or two values (a transect along the other axis) is on
  // the other's steps, which must show in three values or more.
  const auto onSteps = [](const CSVImport::Column* c) { return c->onSteps || c->fewValues; };
  if (!onSteps(cx) || !onSteps(cy) || (!cx->onSteps && !cy->onSteps)) return false;
  for (const CSVImport::Column* c : {cx, cy}) {
    constexpr double kTensOfUnits = 10;
    if (c->onWholeNumbers && spanOf(*c->range) >= kTensOfUnits && nearestToZero(*c->range) > spanOf(*c->range)) {
      return false;
    }
  }
  return reachesTheOrigin(*cx->range, *cy->range);
}

// A projection of a text of its own is used where it maps the ground truly
// enough: within 60° of longitude of its centre (a regional system's
// neighbours, as an entry's area is widened) and at a scale within 0.8 to
// 1.25 of the ground's along the meridian and the parallel, where the point
// converts back to itself. Its centre is where its false origin lies.
class ProjectionDomain {
 public:
  explicit ProjectionDomain(const CRS& crs) {
    srs_ = SpatialReferenceHandle(OSRNewSpatialReference(crs.wkt.c_str()));
    if (!srs_ || OSRIsProjected(srs_.get()) == 0) return;
    OSRSetAxisMappingStrategy(srs_.get(), OAMS_TRADITIONAL_GIS_ORDER);
    degrees_ = SpatialReferenceHandle(OSRNewSpatialReference(nullptr));
    OSRSetWellKnownGeogCS(degrees_.get(), "WGS84");
    OSRSetAxisMappingStrategy(degrees_.get(), OAMS_TRADITIONAL_GIS_ORDER);
    forward_ = TransformationHandle(OCTNewCoordinateTransformation(degrees_.get(), srs_.get()));
    inverse_ = TransformationHandle(OCTNewCoordinateTransformation(srs_.get(), degrees_.get()));
    metresPerUnit_ = crs.metresPerUnit.value_or(1);
    double x = OSRGetProjParm(srs_.get(), SRS_PP_FALSE_EASTING, 0, nullptr);
    double y = OSRGetProjParm(srs_.get(), SRS_PP_FALSE_NORTHING, 0, nullptr);
    falseOriginMetres_ = std::hypot(x, y) * metresPerUnit_;
    if (inverse_ && OCTTransform(inverse_.get(), 1, &x, &y, nullptr) && std::isfinite(x) && std::isfinite(y)) {
      if (std::abs(y) < 89) centre_ = x;
      centreLatitude_ = y;
    }
  }
  bool stated() const { return forward_ && inverse_; }
  // The system's own coordinates read back as degrees.
  std::optional<std::pair<double, double>> degreesOf(double x, double y) const {
    if (!inverse_ || !OCTTransform(inverse_.get(), 1, &x, &y, nullptr) || !std::isfinite(x) || !std::isfinite(y)) {
      return std::nullopt;
    }
    return std::pair{x, y};
  }
  // A text written for work round its own origin puts its false origin at
  // its centre (no false easting or northing to keep a zone's coordinates
  // positive), and that centre on the ground where people work: not on the
  // equator, where a zone's text puts it by convention, nor at a pole.
  bool madeForItsOrigin() const {
    constexpr double kAtItsCentre = 10000;
    return centreLatitude_ && falseOriginMetres_ <= kAtItsCentre && std::abs(*centreLatitude_) > 1e-6 &&
           std::abs(*centreLatitude_) < 89;
  }
  // A polar system's centre is its pole.
  bool atAPole() const { return centreLatitude_ && std::abs(*centreLatitude_) >= 89; }
  // No false easting or northing: its origin is the projection's centre.
  bool originAtItsCentre() const { return falseOriginMetres_ == 0; }
  bool holds(double lon, double lat) const {
    if (centre_ && std::abs(std::remainder(lon - *centre_, 360.0)) > 60) return false;
    constexpr double kStep = 1e-3, kRadius = 6371008.8;
    const double pi = std::acos(-1.0);
    const double east = std::max(-180.0, std::min(180.0 - kStep, lon));
    const double north = std::max(-90.0, std::min(90.0 - kStep, lat));
    double xs[3] = {east, east + kStep, east}, ys[3] = {north, north, north + kStep};
    if (!OCTTransform(forward_.get(), 3, xs, ys, nullptr)) return false;
    double bx = xs[0], by = ys[0];
    if (!OCTTransform(inverse_.get(), 1, &bx, &by, nullptr) || !(std::abs(std::remainder(bx - east, 360.0)) < 1e-6) ||
        !(std::abs(by - north) < 1e-6)) {
      return false;
    }
    const double ground = kRadius * kStep * pi / 180;
    const double alongParallel = std::hypot(xs[1] - xs[0], ys[1] - ys[0]) * metresPerUnit_ /
                                 (ground * std::cos(north * pi / 180));
    const double alongMeridian = std::hypot(xs[2] - xs[0], ys[2] - ys[0]) * metresPerUnit_ / ground;
    const auto true_ = [](double scale) { return scale >= 0.8 && scale <= 1.25; };
    return true_(alongParallel) && true_(alongMeridian);
  }

 private:
  SpatialReferenceHandle srs_, degrees_;
  TransformationHandle forward_, inverse_;
  double metresPerUnit_ = 1;
  double falseOriginMetres_ = 0;
  std::optional<double> centre_, centreLatitude_;
};

// The area of use of the entry in PROJ that names a system: its EPSG entry's
// (read by areaOfUseInDegrees) or another authority's (an ESRI code), whose
// definition carries it where the layer's WKT does not.
std::optional<AreaInDegrees> entryArea(const CRS& crs) {
  if (std::optional<AreaInDegrees> area = areaOfUseInDegrees(crs)) return area;
  if (!crs.authorityCode || crs.epsg) return std::nullopt;
  OGRSpatialReference srs;
  if (srs.SetFromUserInput(crs.authorityCode->c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
      OGRERR_NONE) {
    return std::nullopt;
  }
  char* raw = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  const OGRErr err = srs.exportToWkt(&raw, options);
  GDALText text(raw);
  if (err != OGRERR_NONE || !text) return std::nullopt;
  CRS entry;
  entry.wkt = text.get();
  entry.authorityCode = crs.authorityCode;
  return areaOfUseInDegrees(entry);
}

// Whether every corner of a box in degrees lies in an area, and the box
// does not reach across the area's gap where the area goes over the date line.
bool boxWithin(const AreaInDegrees& area, const std::pair<double, double>& lon, const std::pair<double, double>& lat) {
  for (const double east : {lon.first, lon.second}) {
    for (const double north : {lat.first, lat.second}) {
      if (!within(area, east, north)) return false;
    }
  }
  return !(area.west > area.east && (lon.first >= area.west) != (lon.second >= area.west));
}

// The area of use an entry states, as PROJ gives it and not widened for
// its neighbours' data; none for a text of its own.
std::optional<AreaInDegrees> statedArea(const CRS& crs) {
  const std::string code =
      crs.authorityCode ? *crs.authorityCode : crs.epsg ? "EPSG:" + std::to_string(*crs.epsg) : std::string();
  if (code.empty()) return std::nullopt;
  OGRSpatialReference srs;
  if (srs.SetFromUserInput(code.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) != OGRERR_NONE) {
    return std::nullopt;
  }
  double west = 0, south = 0, east = 0, north = 0;
  const char* name = nullptr;
  if (!srs.GetAreaOfUse(&west, &south, &east, &north, &name)) {
    // Another authority's entry carries its area only in its definition.
    char* raw = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    const OGRErr err = srs.exportToWkt(&raw, options);
    GDALText text(raw);
    OGRSpatialReference entry;
    if (err != OGRERR_NONE || !text || entry.importFromWkt(text.get()) != OGRERR_NONE ||
        !entry.GetAreaOfUse(&west, &south, &east, &north, &name)) {
      return std::nullopt;
    }
  }
  if (west < -180.5 || !(south < north)) return std::nullopt;
  return AreaInDegrees{west, south, east, north};
}

// Whether a box of the system's own coordinates near its origin lies where
// the system is used, so that the values can be its lengths: a polar
// entry's pole lies in its area, where stations round a polar base are
// laid out. The origin of a world system (0° E, 0° N in the ocean) is no
// place its users survey, nor that of a text whose origin is no centre.
bool lengthsWhereUsed(const CRS& crs, const std::pair<double, double>& x, const std::pair<double, double>& y) {
  const ProjectionDomain domain(crs);
  if (!domain.stated()) return false;
  const std::optional<AreaInDegrees> area = statedArea(crs);
  if (area && area->west <= area->east && area->east - area->west >= 359) return false;
  if (!area && !domain.madeForItsOrigin()) return false;
  for (const double east : {x.first, x.second}) {
    for (const double north : {y.first, y.second}) {
      const auto degrees = domain.degreesOf(east, north);
      if (!degrees || !(area ? within(*area, degrees->first, degrees->second)
                             : domain.holds(degrees->first, degrees->second))) {
        return false;
      }
    }
  }
  return true;
}

// Whether values near a polar system's pole are degrees all the same: those
// that, read as degrees, lie in its area, and those written finer than a
// tenth of a millimetre, as degrees of places are, wherever they lie.
bool degreesOfAPlace(const CSVImport::Info& info, const std::string& x, const std::string& y, const CRS& crs) {
  constexpr int kFinerThanASurvey = 4;
  for (const std::string* name : {&x, &y}) {
    const auto c = std::find_if(info.columns.begin(), info.columns.end(),
                                [&](const CSVImport::Column& column) { return column.name == *name; });
    if (c != info.columns.end() && c->decimals >= kFinerThanASurvey) return true;
  }
  const std::optional<AreaInDegrees> area = statedArea(crs);
  const auto lon = rangeOf(info, x), lat = rangeOf(info, y);
  return area && lon && lat && boxWithin(*area, *lon, *lat);
}

// Where a projected system's origin lies, which decides what values near it
// are.
enum class Origin {
  // A convention of a system that goes round the Earth or its pole (0° E,
  // 0° N in the ocean; a pole), or of a text of its own whose origin is no
  // centre its writer chose: only a survey laid out from it is lengths.
  ByConvention,
  // Kept where nobody uses the system: a zone's or a national grid's
  // origin, put off its area by its false easting and northing.
  WhereNobodyWorks,
  // Inside a national system's area (or its projection's centre just
  // beyond it, as USA Contiguous Albers's at 23° N): values that read as
  // degrees in the area, or lie as a place's degrees do, are degrees.
  InItsArea,
  // A text of the user's own, centred on the data: values laid out from
  // its origin are lengths, however finely written, and a place's degrees
  // are degrees.
  CentredOnTheData,
};

Origin originOf(const CRS& crs) {
  const ProjectionDomain domain(crs);
  if (!domain.stated() || domain.atAPole()) return Origin::ByConvention;
  const std::optional<AreaInDegrees> area = statedArea(crs);
  if (!area) return domain.madeForItsOrigin() ? Origin::CentredOnTheData : Origin::ByConvention;
  if (area->west <= area->east && area->east - area->west >= 359) return Origin::ByConvention;
  const auto origin = domain.degreesOf(0, 0);
  if (!origin) return Origin::WhereNobodyWorks;
  if (within(*area, origin->first, origin->second)) return Origin::InItsArea;
  const std::optional<AreaInDegrees> neighbours = entryArea(crs);
  return domain.originAtItsCentre() && neighbours && within(*neighbours, origin->first, origin->second)
             ? Origin::InItsArea
             : Origin::WhereNobodyWorks;
}

// A system whose origin is the convention of the equator at 0° E: degrees,
// or a plane that goes round the Earth, its stated area every longitude.
bool roundTheWorld(const CRS& crs) {
  if (crs.isGeographic) return true;
  const ProjectionDomain domain(crs);
  if (!domain.stated() || domain.atAPole()) return false;
  const std::optional<AreaInDegrees> area = statedArea(crs);
  return area && area->west <= area->east && area->east - area->west >= 359;
}

// Whether values read as degrees lie where the system is used: inside a
// registered system's stated area, not widened for its neighbours' data, or
// where a text of its own maps the ground truly.
bool degreesWhereUsed(const CRS& crs, const std::pair<double, double>& lon, const std::pair<double, double>& lat) {
  if (const std::optional<AreaInDegrees> area = statedArea(crs)) return boxWithin(*area, lon, lat);
  const ProjectionDomain domain(crs);
  if (!domain.stated()) return false;
  for (const double east : {lon.first, (lon.first + lon.second) / 2, lon.second}) {
    for (const double north : {lat.first, (lat.first + lat.second) / 2, lat.second}) {
      if (!domain.holds(east, north)) return false;
    }
  }
  return true;
}

// Values that lie farther from the origin than twice their own width: how
// degrees of a place lie from 0° E, 0° N (a city's, a region's), and no
// plot laid out from a system's origin, which reaches it, nor one set off
// from it by about its own size. Every part of such a set lies so too.
bool lieAsAPlace(const CSVImport::Info& info, const std::string& x, const std::string& y) {
  const auto rx = rangeOf(info, x), ry = rangeOf(info, y);
  if (!rx || !ry) return false;
  constexpr double kWidths = 2;
  return std::hypot(nearestToZero(*rx), nearestToZero(*ry)) > kWidths * std::hypot(spanOf(*rx), spanOf(*ry));
}

}  // namespace

namespace {

// The file's reading, or none where it is refused: such a file is still
// read as it is where its reasons are the reader's own.
std::optional<SourceText::Reading> readingOrNone(const fs::path& file) {
  try {
    return SourceText::reading(file);
  } catch (const DataError&) {
    return std::nullopt;
  }
}

// The last inspection, with the reading it was made of: an add inspects the
// file its dialog has just inspected, and reads its rows again only where
// the file changed between them (its reading is then another).
struct Inspected {
  std::string file;
  std::weak_ptr<SourceText::Learnt> learnt;
  CSVImport::Use use;
  CSVImport::Info info;
};

std::mutex& inspectedLock() {
  static std::mutex lock;
  return lock;
}

std::optional<Inspected>& lastInspected() {
  static std::optional<Inspected> last;
  return last;
}

// The options as the first row read as the header gives them; none where
// the file cannot be opened so.
std::optional<std::vector<std::string>> headerOptionsAsRead(std::optional<SourceText::Reading> reading,
                                                            const fs::path& file) {
  const std::vector<std::string> asHeader{"HEADERS=YES"};
  CPLErrorReset();
  const SourceText::ReadDataset ds = reading ? SourceText::open(std::move(*reading), GDAL_OF_VECTOR, asHeader)
                                             : SourceText::openEvenRefused(file, GDAL_OF_VECTOR, asHeader);
  OGRLayerH layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
  if (!layer) return std::nullopt;
  bool numeric = false, text = false;
  const auto names = fieldNames(layer);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (gdalReadsANumber(names[i].c_str())) {
      numeric = true;
    } else if (names[i] != "field_" + std::to_string(i + 1)) {
      text = true;
    }
  }
  if (numeric && text) return asHeader;
  return std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> CSVImport::headerOptions(const fs::path& file) {
  GDALEnv::setUp();
  const std::optional<SourceText::Reading> reading = readingOrNone(file);
  if (!reading) return headerOptionsAsRead(std::nullopt, file).value_or(std::vector<std::string>{});
  return reading->learn(&SourceText::Learnt::headerOptions, [&] { return headerOptionsAsRead(reading, file); })
      .value_or(std::vector<std::string>{});
}

std::optional<toolkit::LocalizedText> CSVImport::headerNote(const fs::path& file,
                                                            const std::vector<std::string>& options) {
  if (std::find(options.begin(), options.end(), "HEADERS=YES") == options.end()) return std::nullopt;
  return L("datakit.csvimport.the_first_row_was_used.1b52c1", {{"lastPathComponent", shownName(file)}});
}

std::vector<std::string> CSVImport::tableOptions(const fs::path& file) {
  std::vector<std::string> o{"AUTODETECT_TYPE=YES", "AUTODETECT_SIZE_LIMIT=0"};
  for (auto& h : headerOptions(file)) o.push_back(std::move(h));
  return o;
}

std::vector<std::string> CSVImport::pointOptions(const std::string& x, const std::string& y,
                                                 const std::optional<fs::path>& file) {
  std::vector<std::string> o{"X_POSSIBLE_NAMES=" + x, "Y_POSSIBLE_NAMES=" + y, "KEEP_GEOM_COLUMNS=YES",
                             "AUTODETECT_TYPE=YES", "AUTODETECT_SIZE_LIMIT=0"};
  if (file) {
    for (auto& h : headerOptions(*file)) o.push_back(std::move(h));
  }
  return o;
}

namespace {

std::vector<OGRFieldType> typesOf(OGRLayerH layer) {
  std::vector<OGRFieldType> types;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) types.push_back(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)));
  return types;
}

using LearntTypes = std::optional<std::vector<OGRFieldType>> SourceText::Learnt::*;

// The types a reading has learnt in `slot`, or none.
std::optional<std::vector<OGRFieldType>> learntTypes(const std::optional<SourceText::Reading>& reading,
                                                     LearntTypes slot) {
  return reading ? reading->known(slot) : std::nullopt;
}

// Kept in `slot` of the reading the dataset was opened from.
void keepTypes(const SourceText::ReadDataset& ds, LearntTypes slot, std::vector<OGRFieldType> types) {
  ds.get_deleter().reading.learn(slot, [&] { return std::optional(std::move(types)); });
}

}  // namespace

std::vector<OGRFieldType> CSVImport::fieldTypes(const fs::path& file) {
  GDALEnv::setUp();
  if (auto known = learntTypes(readingOrNone(file), &SourceText::Learnt::types)) return std::move(*known);
  auto opened = openTable(file, tableOptions(file), file);
  std::vector<OGRFieldType> types = typesOf(opened.layer);
  keepTypes(opened.ds, &SourceText::Learnt::types, types);
  return types;
}

CSVImport::Info CSVImport::inspect(const fs::path& file, const std::optional<CRS>& mapCRS, Use use) {
  GDALEnv::setUp();
  contentCheck(file, use);
  const auto options = tableOptions(file);
  const std::optional<SourceText::Reading> reading = readingOrNone(file);
  if (reading && reading->learnt) {
    const std::lock_guard guard(inspectedLock());
    const std::optional<Inspected>& last = lastInspected();
    if (last && last->file == file.string() && last->use == use && last->info.mapCRS == mapCRS &&
        last->learnt.lock() == reading->learnt)
      return last->info;
  }
  // The table's types are learnt from the read of its rows where no copy
  // without NA cells is read in its place.
  Opened opened;
  std::optional<std::vector<OGRFieldType>> types = learntTypes(reading, &SourceText::Learnt::types);
  if (!types) {
    opened = openTable(file, options, file);
    types = typesOf(opened.layer);
    keepTypes(opened.ds, &SourceText::Learnt::types, *types);
  }
  std::set<int> textColumns;
  for (std::size_t i = 0; i < types->size(); ++i) {
    if ((*types)[i] == OFTString) textColumns.insert(static_cast<int>(i));
  }
  const auto copy = NACells::copy(file, textColumns);  // its folder goes on every path out
  if (copy || !opened.layer) opened = openTable(copy ? copy->url() : file, options, file);
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(opened.layer);
  const int n = OGR_FD_GetFieldCount(defn);
  std::vector<std::string> names = fieldNames(opened.layer);
  std::vector<OGRFieldType> used = typesOf(opened.layer);
  // A Boolean column holds words (yes and no, true and false), which the
  // layer keeps as written: no range, and no coordinate column.
  std::vector<bool> boolean(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    boolean[static_cast<std::size_t>(i)] = OGR_Fld_GetSubType(OGR_FD_GetFieldDefn(defn, i)) == OFSTBoolean;
  }
  // As the file read as a table types its columns, every NA cell blank.
  if (reading) reading->learn(&SourceText::Learnt::typesWithoutNA, [&] { return std::optional(used); });
  auto isNumeric = [&](int i) {
    auto t = used[static_cast<std::size_t>(i)];
    return (t == OFTInteger || t == OFTInteger64 || t == OFTReal) && !boolean[static_cast<std::size_t>(i)];
  };
  struct Stats {
    double lo = INFINITY, hi = -INFINITY;
    std::int64_t numbers = 0, others = 0;
    bool quarters = true, whole = true;
    int decimals = 0;
    // Kept while they can be a survey's stations (below).
    std::set<double> stations;
    bool tooManyStations = false;
    std::optional<std::string> firstOther;
    std::int64_t firstRow = 0;
  };
  std::vector<Stats> stats(static_cast<std::size_t>(n));
  std::int64_t row = 0;
  OGR_L_ResetReading(opened.layer);
  while (FeatureHandle f{OGR_L_GetNextFeature(opened.layer)}) {
    ++row;
    for (int i = 0; i < n; ++i) {
      if (!OGR_F_IsFieldSetAndNotNull(f.get(), i)) continue;
      Stats& s = stats[static_cast<std::size_t>(i)];
      if (isNumeric(i)) {
        const double v = OGR_F_GetFieldAsDouble(f.get(), i);
        s.lo = std::min(s.lo, v);
        s.hi = std::max(s.hi, v);
        s.quarters = s.quarters && onQuarters(v);
        s.whole = s.whole && v == std::round(v);
        s.decimals = std::max(s.decimals, writtenDecimals(v));
        if (!s.tooManyStations && std::abs(v) <= 180) {
          s.stations.insert(v);
          s.tooManyStations = s.stations.size() > kMostStations;
        } else {
          s.tooManyStations = true;
        }
        if (s.tooManyStations) s.stations.clear();
      } else if (used[static_cast<std::size_t>(i)] == OFTString) {
        const char* text = OGR_F_GetFieldAsString(f.get(), i);
        if (!*text) continue;
        if (cellHoldsANumber(text)) {
          ++s.numbers;
        } else {
          ++s.others;
          if (!s.firstOther) {
            s.firstOther = text;
            s.firstRow = row;
          }
        }
      }
    }
  }
  if (row == 0) throw noRows(file);
  SourceText::requireDistinct(names, file.filename().string());

  Info info;
  info.rowCount = row;
  info.mapCRS = mapCRS;
  for (int i = 0; i < n; ++i) {
    const Stats& s = stats[static_cast<std::size_t>(i)];
    Column c{names[static_cast<std::size_t>(i)], std::nullopt};
    if (isNumeric(i) && s.lo <= s.hi) {
      c.range = std::pair{s.lo, s.hi};
      c.onSteps = s.quarters || (!s.tooManyStations && onOneStep(s.stations, s.decimals));
      c.fewValues = !s.tooManyStations && s.stations.size() < kFewestStations;
      c.onWholeNumbers = s.whole && (s.tooManyStations || s.stations.size() >= 10);
      c.stations = s.tooManyStations ? 0 : static_cast<std::int64_t>(s.stations.size());
      c.latticeStep = s.tooManyStations ? 0 : latticeStepOf(s.stations, s.decimals);
      c.decimals = s.decimals;
    }
    if ((isNumeric(i) && !c.range) || (used[static_cast<std::size_t>(i)] == OFTString && s.numbers == 0)) {
      info.withoutNumbers.push_back(c.name);
    }
    info.columns.push_back(std::move(c));
  }
  auto guess = [&](const auto& candidates) -> std::optional<std::size_t> {
    for (const char* candidate : candidates) {
      for (std::size_t i = 0; i < info.columns.size(); ++i) {
        if (info.columns[i].range && lower(info.columns[i].name) == candidate) return i;
      }
    }
    return std::nullopt;
  };
  auto gx = guess(kXNames);
  auto gy = guess(kYNames);
  if (gx) info.guessX = info.columns[*gx].name;
  if (gy) info.guessY = info.columns[*gy].name;
  if (const auto [x, y] = proposedColumns(info); x && y) info.looksGeographic = holdDegrees(info, *x, *y);
  for (int i = 0; i < n; ++i) {
    const Stats& s = stats[static_cast<std::size_t>(i)];
    if (used[static_cast<std::size_t>(i)] != OFTString || !s.firstOther) continue;
    const bool few = row < 60 ? s.others < 4 : s.others <= row / 20;
    if (few && s.others < s.numbers) {
      info.nearlyNumeric.push_back(NearlyNumeric{names[static_cast<std::size_t>(i)], *s.firstOther, s.firstRow, s.others});
    }
  }
  if (auto note = SourceText::reading(file).note) info.notes.push_back(*note);
  if (auto note = headerNote(file, options)) info.notes.push_back(*note);
  // The copy blanked every NA cell: those of the columns that stay text are
  // counted in the file itself.
  std::vector<std::size_t> stillText;
  for (std::size_t i = 0; copy && i < used.size(); ++i) {
    if (used[i] == OFTString) stillText.push_back(i);
  }
  if (!stillText.empty()) {
    if (const auto written = writtenCells(file, options, stillText)) {
      for (std::size_t k = 0; k < stillText.size(); ++k) {
        const auto count = std::count_if(written->begin(), written->end(),
                                         [k](const std::vector<std::string>& row) { return row[k] == "NA"; });
        if (count > 0) info.naTexts.emplace_back(names[stillText[k]], count);
      }
    }
  }
  if (reading && reading->learnt) {
    const std::lock_guard guard(inspectedLock());
    lastInspected() = Inspected{file.string(), reading->learnt, use, info};
  }
  return info;
}

namespace {

// Where a table is read from: its source (a CSV file, or the folder that
// holds it beside others) and its layer there, and the CSV file itself.
struct TableAt {
  const fs::path& source;
  const std::optional<std::string>& layer;
  const fs::path& file;
};

std::shared_ptr<Layer> readWithNACellsBlanked(const TableAt& at, const std::vector<std::string>& options,
                                              const std::optional<CRS>& crs, const std::optional<CRS>& displayCRS) {
  const fs::path& file = at.file;
  auto first = DataSource::loadVector(at.source, at.layer, displayCRS, crs, options);
  auto a = first->vector();
  if (!a) return first;
  std::set<int> textColumns;
  for (std::size_t i = 0; i < a->fields().size(); ++i) {
    if (a->fields()[i].kind == Field::Kind::string) textColumns.insert(static_cast<int>(i));
  }
  const auto copy = NACells::copy(file, textColumns);
  if (!copy) return first;
  // Of the file's bytes the first read hashed, and of no other program's.
  SourceIdentity::ReadOnce::ownCopies(copy->folder());
  auto second = DataSource::loadVector(copy->url(), std::nullopt, displayCRS, crs, options);
  auto b = second->vector();
  if (!b || b->fields().size() != a->fields().size() || b->features().size() != a->features().size()) return first;
  std::vector<std::size_t> adopted;
  for (int i : textColumns) {
    const auto k = b->fields()[static_cast<std::size_t>(i)].kind;
    if (k == Field::Kind::integer || k == Field::Kind::real) adopted.push_back(static_cast<std::size_t>(i));
  }
  if (adopted.empty()) return first;

  std::vector<Field> fields = a->fields();
  std::vector<std::vector<std::string>> attributes = a->attributes();
  std::vector<std::optional<std::vector<double>>> numeric = a->numeric();
  for (std::size_t i : adopted) {
    fields[i] = b->fields()[i];
    numeric[i] = b->numeric()[i];
    for (std::size_t r = 0; r < attributes.size(); ++r) attributes[r][i] = b->attributes()[r][i];
  }
  auto data = std::make_shared<VectorData>(b->kind(), std::move(fields), b->features(), std::move(attributes),
                                           std::move(numeric));
  data->textNulls = a->textNulls;
  for (std::size_t i : adopted) {
    if (i < data->textNulls.size()) data->textNulls[i].clear();
  }
  data->storedCentres = b->storedCentres;
  data->pointGrid = b->pointGrid;
  data->offTheEarth = b->offTheEarth;
  data->cutAtTheEdge = b->cutAtTheEdge;
  auto merged = Layer::make(first->name(), at.source, first->sublayer(), first->driver(), first->crs(), data, second->extent);
  merged->fileExtent = second->fileExtent;
  merged->shownCRS = second->shownCRS;
  merged->openOptions = options;
  merged->identity = first->identity;
  return merged;
}

// The layer with other columns over the same features.
std::shared_ptr<Layer> relaid(const Layer& layer, const VectorData& data, std::vector<Field> fields,
                              std::vector<std::vector<std::string>> attributes,
                              std::vector<std::optional<std::vector<double>>> numeric) {
  auto content = std::make_shared<VectorData>(data.kind(), std::move(fields), data.features(), std::move(attributes),
                                              std::move(numeric));
  content->textNulls = data.textNulls;
  content->storedCentres = data.storedCentres;
  content->pointGrid = data.pointGrid;
  content->offTheEarth = data.offTheEarth;
  content->cutAtTheEdge = data.cutAtTheEdge;
  auto result = Layer::make(layer.name(), layer.source(), layer.sublayer(), layer.driver(), layer.crs(), content,
                            layer.extent);
  result->fileExtent = layer.fileExtent;
  result->shownCRS = layer.shownCRS;
  result->openOptions = layer.openOptions;
  result->keptAsText = layer.keptAsText;
  result->wholeCoordinates = layer.wholeCoordinates;
  result->identity = layer.identity;
  return result;
}

// GDAL's type detection reads a column of words such as N, N, S, NE as
// Boolean (N becomes 0, every other word missing) and says no more than a
// warning; it reads yes/no, y/n, on/off and true/false as 1 and 0. A number
// column that loses a written cell, and a Boolean column of words, is kept as
// the text the file writes. An unquoted NA is the file's way of writing a
// missing number.
std::shared_ptr<Layer> withLossyColumnsAsText(const fs::path& file, const std::vector<std::string>& options,
                                              std::shared_ptr<Layer> layer) {
  const auto data = layer->vector();
  if (!data) return layer;
  // A column with a number in every row lost no cell: only one with a
  // missing value, or of words read as Boolean, may have, and only then is
  // the file read again for its cells as written.
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < data->fields().size(); ++i) {
    const auto& values = data->numeric()[i];
    if (values && (data->fields()[i].isBoolean ||
                   std::any_of(values->begin(), values->end(), [](double v) { return std::isnan(v); })))
      numbers.push_back(i);
  }
  if (numbers.empty()) return layer;
  const auto written = writtenCells(file, options, numbers);
  if (!written || written->size() != data->features().size()) return layer;

  std::vector<std::size_t> lossy;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const std::size_t c = numbers[k];
    const auto& values = *data->numeric()[c];
    bool lost = false;
    for (std::size_t r = 0; r < written->size() && !lost; ++r) {
      const std::string& cell = (*written)[r][k];
      if (cell.empty() || cell == "NA") continue;
      lost = std::isnan(values[r]) || (data->fields()[c].isBoolean && !cellHoldsANumber(cell.c_str()));
    }
    if (lost) lossy.push_back(k);
  }
  if (lossy.empty()) return layer;

  std::vector<Field> fields = data->fields();
  std::vector<std::vector<std::string>> attributes = data->attributes();
  std::vector<std::optional<std::vector<double>>> numeric = data->numeric();
  std::vector<std::string> kept;
  for (std::size_t k : lossy) {
    const std::size_t c = numbers[k];
    fields[c].kind = Field::Kind::string;
    fields[c].isBoolean = false;
    numeric[c].reset();
    for (std::size_t r = 0; r < attributes.size(); ++r) attributes[r][c] = (*written)[r][k];
    kept.push_back(fields[c].name);
  }
  auto result = relaid(*layer, *data, std::move(fields), std::move(attributes), std::move(numeric));
  result->keptAsText = std::move(kept);
  return result;
}

// The kinds of the columns GDAL types Real because they are a point's
// coordinates, as the file read as a table types them: a file reads the same
// column types as points, as a table and through its folder. A column of
// whole numbers with "NA" cells is typed as the table types it, from the copy
// with those cells blank.
std::shared_ptr<Layer> withCoordinatesAsTheTableTypesThem(const fs::path& file, const std::vector<std::string>& options,
                                                          std::shared_ptr<Layer> layer) {
  const auto data = layer->vector();
  if (!data || !pointsWanted(options)) return layer;
  std::set<std::string> names;
  for (const auto& o : options) {
    for (const std::string key : {"X_POSSIBLE_NAMES=", "Y_POSSIBLE_NAMES="}) {
      if (o.rfind(key, 0) == 0) names.insert(o.substr(key.size()));
    }
  }
  std::vector<int> columns;
  for (std::size_t i = 0; i < data->fields().size(); ++i) {
    if (data->fields()[i].kind == Field::Kind::real && names.contains(data->fields()[i].name)) columns.push_back(static_cast<int>(i));
  }
  if (columns.empty()) return layer;
  // As the table's reads (the add's dialog) have typed them, where they did.
  std::vector<OGRFieldType> types;
  const std::optional<std::vector<OGRFieldType>> known =
      learntTypes(readingOrNone(file), &SourceText::Learnt::typesWithoutNA);
  if (known) {
    types = *known;
  } else {
    try {
      types = CSVImport::fieldTypes(file);
    } catch (const DataError&) {
      return layer;
    }
  }
  if (types.size() != data->fields().size()) return layer;
  std::set<int> text;
  for (int c : columns) {
    if (types[static_cast<std::size_t>(c)] == OFTString) text.insert(c);
  }
  if (!known && !text.empty()) {
    if (const auto copy = NACells::copy(file, text)) {
      SourceIdentity::ReadOnce::ownCopies(copy->folder());
      CPLErrorReset();
      const SourceText::ReadDataset ds = SourceText::openVector(copy->url(), CSVImport::tableOptions(file));
      OGRLayerH blankedLayer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
      const std::vector<OGRFieldType> blanked = blankedLayer ? typesOf(blankedLayer) : std::vector<OGRFieldType>{};
      if (blanked.size() == types.size()) {
        for (int c : text) types[static_cast<std::size_t>(c)] = blanked[static_cast<std::size_t>(c)];
      }
    }
  }
  CPLErrorReset();
  std::vector<Field> fields = data->fields();
  std::vector<std::string> whole;
  for (int c : columns) {
    const OGRFieldType t = types[static_cast<std::size_t>(c)];
    if (t != OFTInteger && t != OFTInteger64) continue;
    fields[static_cast<std::size_t>(c)].kind = Field::Kind::integer;
    whole.push_back(fields[static_cast<std::size_t>(c)].name);
  }
  if (whole.empty()) return layer;
  auto result = relaid(*layer, *data, std::move(fields), data->attributes(), data->numeric());
  result->wholeCoordinates = std::move(whole);
  return result;
}

std::shared_ptr<Layer> readTable(const TableAt& at, const std::vector<std::string>& options,
                                 const std::optional<CRS>& crs, const std::optional<CRS>& displayCRS) {
  const fs::path& file = at.file;
  contentCheck(file, pointsWanted(options) ? Wanted::points : Wanted::table);
  // Every pass below reads the bytes the first one hashed: they are hashed once.
  const SourceIdentity::ReadOnce once;
  auto layer = withCoordinatesAsTheTableTypesThem(
      file, options, withLossyColumnsAsText(file, options, readWithNACellsBlanked(at, options, crs, displayCRS)));
  requireCoordinateColumns(file, options, *layer);
  layer->shapelessNote = unplacedNoteOf(file, options, *layer);
  if (const auto data = layer->vector()) layer->overlongRowsNote = overlongRowsNote(file, data->features().size());
  // The table is read several times over (the copy without "NA" cells, the
  // written texts): all of them read the bytes the first read hashed.
  if (layer->identity) SourceIdentity::requireStillAsRead(*layer->identity, at.source);
  return layer;
}

}  // namespace

std::shared_ptr<Layer> CSVImport::read(const fs::path& file, const std::vector<std::string>& options,
                                       const std::optional<CRS>& crs, const std::optional<CRS>& displayCRS) {
  return readTable(TableAt{file, std::nullopt, file}, options, crs, displayCRS);
}

CSVImport::ColumnsAsRead CSVImport::columnsAsRead(const fs::path& file, const std::vector<std::string>& options) {
  try {
    const auto layer = read(file, options, std::nullopt, std::nullopt);
    return ColumnsAsRead{layer->keptAsText, layer->wholeCoordinates};
  } catch (const DataError&) {
    // The caller opens the file itself and reports what is wrong with it.
    return {};
  }
}

// GDAL would read the one column as both coordinates and put every point on
// the line x = y; it matches column names in any letter case.
void CSVImport::requireTwoCoordinateColumns(const fs::path& file, const std::string& x, const std::string& y) {
  if (lower(x) == lower(y)) {
    throw DataError(L("datakit.csvimport.x_and_y_from_the_same_column.5e71c4",
                      {{"file", shownName(file)}, {"n", toolkit::echoed(x)}}));
  }
}

std::pair<std::optional<std::string>, std::optional<std::string>> CSVImport::proposedColumns(const Info& info) {
  const auto firstOtherThan = [&info](const std::optional<std::string>& taken) -> std::optional<std::string> {
    for (const Column& c : info.columns) {
      if (c.range && c.name != taken) return c.name;
    }
    return std::nullopt;
  };
  std::optional<std::string> x = info.guessX ? info.guessX : firstOtherThan(info.guessY);
  std::optional<std::string> y = info.guessY ? info.guessY : firstOtherThan(x);
  return {std::move(x), std::move(y)};
}

toolkit::LocalizedText CSVImport::unplacedNote(const fs::path& file, const std::string& x, const std::string& y,
                                               std::int64_t count, std::int64_t total) {
  return L(count == 1 ? "datakit.csvimport.row_has_no_point_its.42dc34" : "datakit.csvimport.rows_have_no_point_their.07d5dd",
           {{"file", shownName(file)},
            {"count", std::to_string(count)},
            {"total", std::to_string(total)},
            {"x", toolkit::echoed(x)},
            {"y", toolkit::echoed(y)}});
}

void CSVImport::requireCoordinates(const fs::path& file, const Info& info, const std::string& x, const std::string& y,
                                   const std::optional<CRS>& crs, const std::string& crsText) {
  requireTwoCoordinateColumns(file, x, y);
  std::vector<std::string> columns;
  for (const Column& c : info.columns) columns.push_back(c.name);
  // A name the file lacks is said to be lacking, with the member that asked
  // for it ("x", "y" or both), so the user knows which choice to mend: its
  // characters are what is wrong only with a column the file has.
  const auto lacks = [&](const std::string& name) {
    return std::none_of(info.columns.begin(), info.columns.end(), [&](const Column& c) { return c.name == name; });
  };
  if (lacks(x) && lacks(y)) {
    throw DataError(L("datakit.csvimport.has_neither_column_for_x_nor_y.2f6b81",
                      {{"file", shownName(file)}, {"x", toolkit::echoed(x)}, {"y", toolkit::echoed(y)}}));
  }
  for (const auto& [member, name] : {std::pair<const char*, const std::string*>{"x", &x}, {"y", &y}}) {
    if (lacks(*name)) {
      throw DataError(L("datakit.csvimport.has_no_column_the_member_names.7a3d52",
                        {{"file", shownName(file)}, {"member", std::string(member)}, {"n", toolkit::echoed(*name)}}));
    }
    requireCoordinateName(*name, columns, file);
    if (std::find(info.withoutNumbers.begin(), info.withoutNumbers.end(), *name) != info.withoutNumbers.end()) {
      throw DataError(
          L("datakit.csvimport.column_of_does_not_hold.d41a77", {{"file", shownName(file)}, {"n", toolkit::echoed(*name)}}));
    }
  }
  if (crs) requireDegrees(file, info, x, y, *crs, crsText);
  if (!crs && info.mapCRS && !holdDegrees(info, x, y)) {
    throw DataError(L("morvex.importer.these_coordinates_are_not_longitude.d33a3c"));
  }
}

bool CSVImport::lookLikeDegrees(const std::pair<double, double>& x, const std::pair<double, double>& y) {
  return x.first >= -180 && x.second <= 180 && y.first >= -90 && y.second <= 90;
}

// Without a projected map the user is yet to name a system: the answer is
// the one the add gives under a world plane (degreesTakenAsLengths), so that
// the dialog never calls projected what the add then refuses as degrees, nor
// the other way round.
bool CSVImport::lookLikeLongitudeLatitude(const Info& info, const std::string& x, const std::string& y) {
  const auto rx = rangeOf(info, x), ry = rangeOf(info, y);
  if (!rx || !ry || !lookLikeDegrees(*rx, *ry)) return false;
  const CRS* degrees = info.mapCRS && info.mapCRS->isGeographic ? &*info.mapCRS : nullptr;
  return namedAsDegrees(x, y) || !surveyFromTheOrigin(info, x, y, degrees);
}

bool CSVImport::holdDegrees(const Info& info, const std::string& x, const std::string& y) {
  if (info.mapCRS && !info.mapCRS->isGeographic) return degreesTakenAsLengths(info, x, y, *info.mapCRS).has_value();
  return lookLikeLongitudeLatitude(info, x, y);
}

std::optional<CSVImport::DegreesAsLengths> CSVImport::degreesTakenAsLengths(const Info& info, const std::string& x,
                                                                             const std::string& y, const CRS& crs) {
  if (crs.isGeographic) return std::nullopt;
  const auto rx = rangeOf(info, x), ry = rangeOf(info, y);
  if (!rx || !ry || !lookLikeDegrees(*rx, *ry)) return std::nullopt;
  // Read as the system's own coordinates, every point lies this near its
  // false origin. A system in kilometres (or any unit of more than a few
  // metres) holds sound data of such numbers, and is left alone.
  const double metres = std::hypot(std::max(std::abs(rx->first), std::abs(rx->second)),
                                    std::max(std::abs(ry->first), std::abs(ry->second))) *
                        crs.metresPerUnit.value_or(1);
  constexpr double kNearTheOrigin = 500;
  if (!(metres <= kNearTheOrigin)) return std::nullopt;
  // Names that say degrees are the user's word; otherwise where the
  // system's origin lies decides (Origin). Whether the degrees lie where
  // the system is used only decides how the refusal says it.
  const bool named = namedAsDegrees(x, y);
  const DegreesAsLengths degrees{metres, degreesWhereUsed(crs, *rx, *ry), named};
  if (named || latticeOfDegrees(info, x, y, &crs)) return degrees;
  switch (originOf(crs)) {
    case Origin::WhereNobodyWorks:
      return degrees;
    case Origin::InItsArea:
      if (degrees.whereUsed || lieAsAPlace(info, x, y)) return degrees;
      return std::nullopt;
    case Origin::CentredOnTheData:
      if (lieAsAPlace(info, x, y)) return degrees;
      return std::nullopt;
    case Origin::ByConvention:
      break;
  }
  if (surveyFromTheOrigin(info, x, y, &crs)) return std::nullopt;
  if (lengthsWhereUsed(crs, *rx, *ry) && !degreesOfAPlace(info, x, y, crs)) return std::nullopt;
  return degrees;
}

namespace {

// A system as a refusal names it: a code as the user typed it, a longer text
// (a WKT, a PROJ definition) by its label, as the layer's sheet names it,
// not by the text's cut start.
std::string namedSystem(const CRS& crs, const std::string& crsText) {
  const std::string text = toolkit::trimmedWhitespace(crsText);
  const bool code = !text.empty() && text.find_first_of(" \t\r\n[(+=,") == std::string::npos;
  return toolkit::echoed(code ? text : crs.label());
}

}  // namespace

void CSVImport::requireDegrees(const fs::path& file, const Info& info, const std::string& x, const std::string& y,
                               const CRS& crs, const std::string& crsText) {
  const std::string system = namedSystem(crs, crsText);
  const auto within = [](const std::pair<double, double>& r, double limit) {
    return std::abs(r.first) <= limit && std::abs(r.second) <= limit;
  };
  if (!crs.isGeographic) {
    if (const std::optional<DegreesAsLengths> degrees = degreesTakenAsLengths(info, x, y, crs)) {
      // A zone's or a national grid's origin is refused for any values near
      // it; they are called degrees only where the dialog's hint calls them so.
      const bool calledDegrees = lookLikeLongitudeLatitude(info, x, y);
      throw DataError(L(!calledDegrees       ? "datakit.csvimport.values_cannot_be_lengths_of.a9a107"
                        : degrees->whereUsed ? "datakit.csvimport.degrees_in_a_projected_system.8c41d2"
                        : degrees->named     ? "datakit.csvimport.degrees_by_name_in_a_projected.4f93a7"
                                             : "datakit.csvimport.degrees_outside_a_projected_system.b71e05",
                        {{"file", shownName(file)},
                         {"x", toolkit::echoed(x)},
                         {"y", toolkit::echoed(y)},
                         {"metres", toolkit::Num::short_(std::ceil(degrees->metres))},
                         {"crs", system}}));
    }
    return;
  }
  // Latitudes in x and longitudes beyond ±90 in y: the columns were taken
  // the wrong way round, which is what the user is told.
  const auto rx = rangeOf(info, x), ry = rangeOf(info, y);
  // Columns whose names say which is which (lon for x, lat for y) are not
  // swapped whatever their values.
  const bool named = among(kXNames, x) && among(kYNames, y);
  if (!named && rx && ry && within(*rx, 90) && !within(*ry, 90) && within(*ry, 180)) {
    const double farthest = std::abs(ry->first) > std::abs(ry->second) ? ry->first : ry->second;
    throw DataError(L("datakit.csvimport.x_and_y_look_swapped.6c1e40", {{"file", shownName(file)},
                                                                         {"x", toolkit::echoed(x)},
                                                                         {"y", toolkit::echoed(y)},
                                                                         {"value", toolkit::Num::short_(farthest)},
                                                                         {"crs", system}}));
  }
  for (const auto& [name, limit] : {std::pair{&x, 360.0}, std::pair{&y, 90.0}}) {
    const auto column = std::find_if(info.columns.begin(), info.columns.end(),
                                     [&](const Column& c) { return c.name == *name; });
    if (column == info.columns.end() || !column->range) continue;
    const auto [lo, hi] = *column->range;
    const double farthest = std::abs(lo) > std::abs(hi) ? lo : hi;
    if (std::abs(farthest) <= limit) continue;
    throw DataError(L("datakit.csvimport.cannot_be_degrees_of.5d8e21",
                      {{"file", shownName(file)},
                       {"column", toolkit::echoed(*name)},
                       {"value", toolkit::Num::short_(farthest)},
                       {"limit", toolkit::Num::short_(limit)},
                       {"crs", system}}));
  }
}

std::shared_ptr<Layer> CSVImport::load(const fs::path& file, const std::string& x, const std::string& y,
                                       const std::optional<CRS>& crs, const std::optional<CRS>& displayCRS) {
  requireTwoCoordinateColumns(file, x, y);
  const auto options = pointOptions(x, y, file);
  auto layer = read(file, options, crs, displayCRS);
  layer->encodingNote = SourceText::reading(file).note;
  layer->headerNote = headerNote(file, options);
  return layer;
}

std::shared_ptr<Layer> CSVImport::loadTable(const fs::path& file) {
  const auto options = tableOptions(file);
  auto layer = read(file, options, std::nullopt, std::nullopt);
  layer->encodingNote = SourceText::reading(file).note;
  layer->headerNote = headerNote(file, options);
  return layer;
}

void CSVImport::requireContent(const fs::path& file) { contentCheck(file, Wanted::table); }

std::shared_ptr<Layer> CSVImport::loadTable(const fs::path& folder, const SourceText::Table& table,
                                            const std::optional<CRS>& displayCRS) {
  const fs::path file = folder / table.file;
  const std::optional<std::string> layerName = table.layer;
  const auto options = tableOptions(file);
  auto layer = readTable(TableAt{folder, layerName, file}, options, std::nullopt, displayCRS);
  layer->encodingNote = table.note;
  layer->headerNote = headerNote(file, options);
  return layer;
}

void CSVImport::removeOldCopies(const fs::path& folder) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("morvex-na-", 0) != 0) continue;
    std::error_code timeError;
    const auto time = fs::last_write_time(it->path(), timeError);
    if (timeError || now - time > std::chrono::seconds(86400)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace kestrow::data
