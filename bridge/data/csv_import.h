#pragma once
// CSV tables through GDAL's CSV driver: inspection before import, loading as
// points from two coordinate columns or as a table, and the open options.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <ogr_core.h>

#include "data/crs.h"
#include "data/layer.h"
#include "data/source_text.h"
#include "toolkit/localized_text.h"

namespace kestrow::data {

struct CSVImport {
  struct Column {
    std::string name;
    std::optional<std::pair<double, double>> range;
    // Every value a whole number of quarters of a unit, or the least value
    // and whole numbers of one step from it: how a tape or a grid lays out
    // a survey's stations, and no longitudes or latitudes of places.
    bool onSteps = false;
    // Fewer than three distinct values, which show no step of their own.
    bool fewValues = false;
    // Ten or more values, every one a whole number: how a grid of whole
    // degrees is written.
    bool onWholeNumbers = false;
    // The most decimals any value is written with (ten for more than nine).
    int decimals = 0;
    // How many distinct values it holds, where they are few enough to be a
    // survey's stations along one axis; 0 where they are more.
    std::int64_t stations = 0;
    // The one step every distinct value lies a whole number of from the
    // next, as a lattice lays its rows out; 0 where there is none or the
    // values are too many to tell.
    double latticeStep = 0;
    friend bool operator==(const Column&, const Column&) = default;
  };
  struct NearlyNumeric {
    std::string column;
    std::string value;
    std::int64_t row = 0;
    std::int64_t count = 0;
    friend bool operator==(const NearlyNumeric&, const NearlyNumeric&) = default;
  };
  struct Info {
    std::vector<Column> columns;
    std::int64_t rowCount = 0;
    std::optional<std::string> guessX;
    std::optional<std::string> guessY;
    // The map's system the file was inspected for: the one in which points
    // without a system of their own would be read, and every answer of
    // holdDegrees is given.
    std::optional<CRS> mapCRS;
    // The proposed columns hold degrees by holdDegrees.
    bool looksGeographic = false;
    std::vector<NearlyNumeric> nearlyNumeric;
    std::vector<toolkit::LocalizedText> notes;
    // Text columns with cells that read NA, and how many: GDAL keeps such a
    // cell as the word NA, where R reads it as missing.
    std::vector<std::pair<std::string, std::int64_t>> naTexts;
    // Columns without a single cell that reads as a number.
    std::vector<std::string> withoutNumbers;
  };

  // What a file is read as: points need a pair of coordinate columns, a
  // table (Join's, a table layer) needs none in particular, so a table of one
  // column is read where points of it are refused.
  enum class Use { points, table };
  static Info inspect(const std::filesystem::path& file, const std::optional<CRS>& mapCRS = std::nullopt,
                      Use use = Use::points);
  // The x and y columns to propose: the guesses, and where one is missing the
  // first column of numbers that is not the other's; never one column for
  // both, so a file with a single column of numbers proposes only x.
  static std::pair<std::optional<std::string>, std::optional<std::string>> proposedColumns(const Info& info);
  // Every check of the chosen coordinate columns before points are made, for
  // the add and the points tool alike: two different columns, names GDAL
  // reads as those columns, each a column of numbers, and degrees that can be
  // degrees when `crs` is geographic (with the hint when x and y look
  // swapped). `crsText` is the system as the user wrote it. Without a system,
  // points that are not longitude and latitude (holdDegrees) are refused on
  // a map that has one (the info's), since they could not be placed on it.
  static void requireCoordinates(const std::filesystem::path& file, const Info& info, const std::string& x,
                                 const std::string& y, const std::optional<CRS>& crs, const std::string& crsText);
  // The note that `count` of `total` rows have no point.
  static toolkit::LocalizedText unplacedNote(const std::filesystem::path& file, const std::string& x,
                                             const std::string& y, std::int64_t count, std::int64_t total);
  // Refuses one column named for both coordinates, before the file is read.
  static void requireTwoCoordinateColumns(const std::filesystem::path& file, const std::string& x,
                                          const std::string& y);
  // Values within the bounds of longitude and latitude: the first test of
  // holdDegrees.
  static bool lookLikeDegrees(const std::pair<double, double>& x, const std::pair<double, double>& y);
  // Whether x and y hold longitude and latitude, asked under the map's
  // system the info was inspected for: the one test behind the add dialog's
  // hint and proposed system, the points tool's proposed system, the add
  // without a system and the refusal of degrees in a projected system.
  // Their values decide (within the bounds of degrees, and no survey laid
  // out from the origin, unless their names say degrees); under a projected
  // map only those its system could not take as its lengths
  // (degreesTakenAsLengths).
  static bool holdDegrees(const Info& info, const std::string& x, const std::string& y);
  // Whether the values of x and y, with their names, look like longitude and
  // latitude, whatever system they are then read in (within the bounds of
  // degrees, and no survey laid out from the origin unless their names say
  // degrees): the one judgement behind the dialog's hint on a map without a
  // projected system and behind every refusal's words that call values
  // degrees.
  static bool lookLikeLongitudeLatitude(const Info& info, const std::string& x, const std::string& y);
  // Degrees that a projected `crs` would take as its lengths: values that
  // look like degrees and that the system would put within a few hundred
  // metres of its false origin, and whose names say degrees or which,
  // by where that origin lies, are degrees:
  // - a zone's or a national grid's origin, kept off its area by its false
  //   easting and northing, lies where nobody works: always degrees;
  // - a national system's origin inside its area: degrees where, read as
  //   degrees, they lie in the area, or where they lie farther from the
  //   origin than twice their width, as a place's degrees do;
  // - a text of the user's own centred on the data: degrees only where
  //   they lie so, however many decimals they are written to;
  // - a world or polar system, or a text whose origin is no centre: degrees
  //   unless they are a survey laid out from the origin in steps (a polar
  //   system's also where they read as degrees in its area or are written
  //   finer than a tenth of a millimetre).
  struct DegreesAsLengths {
    // The farthest point's distance from the system's origin.
    double metres = 0;
    // As degrees the points lie where the system is used: in a registered
    // system's stated area, or where a text of its own maps truly.
    bool whereUsed = false;
    // Their names say longitude and latitude.
    bool named = false;
  };
  static std::optional<DegreesAsLengths> degreesTakenAsLengths(const Info& info, const std::string& x,
                                                               const std::string& y, const CRS& crs);
  // Refuses a system in degrees for columns whose values no longitude
  // (beyond ±360) or latitude (beyond ±90) can be, naming the column and its
  // farthest value, and a projected system for degrees it would take as
  // lengths (degreesTakenAsLengths); `crsText` is the system as the user
  // wrote it.
  static void requireDegrees(const std::filesystem::path& file, const Info& info, const std::string& x,
                             const std::string& y, const CRS& crs, const std::string& crsText);
  // Points from the x and y columns in `crs`, shown in `displayCRS`.
  static std::shared_ptr<Layer> load(const std::filesystem::path& file, const std::string& x, const std::string& y,
                                     const std::optional<CRS>& crs, const std::optional<CRS>& displayCRS);
  static std::shared_ptr<Layer> loadTable(const std::filesystem::path& file);
  // Refuses a file read as a table that holds nothing but white space, or
  // that cannot be read at all, as loading it refuses it first.
  static void requireContent(const std::filesystem::path& file);
  // A table of a folder read as its CSV files, read as its file alone is;
  // the layer's source is the folder, and its sublayer the table's layer.
  static std::shared_ptr<Layer> loadTable(const std::filesystem::path& folder, const SourceText::Table& table,
                                          const std::optional<CRS>& displayCRS);
  // The file read with the options; text columns that a copy without NA cells
  // reads as numbers are taken from that copy.
  // The columns `read` keeps as the text the file writes, and the coordinate
  // columns it reads as whole numbers; none when the file cannot be read.
  struct ColumnsAsRead {
    std::vector<std::string> keptAsText;
    std::vector<std::string> wholeCoordinates;
  };
  static ColumnsAsRead columnsAsRead(const std::filesystem::path& file, const std::vector<std::string>& options);
  static std::shared_ptr<Layer> read(const std::filesystem::path& file, const std::vector<std::string>& options,
                                     const std::optional<CRS>& crs, const std::optional<CRS>& displayCRS);

  static std::vector<std::string> tableOptions(const std::filesystem::path& file);
  static std::vector<std::string> pointOptions(const std::string& x, const std::string& y,
                                               const std::optional<std::filesystem::path>& file = std::nullopt);
  static std::vector<std::string> headerOptions(const std::filesystem::path& file);
  static std::optional<toolkit::LocalizedText> headerNote(const std::filesystem::path& file,
                                                          const std::vector<std::string>& options);
  static std::vector<OGRFieldType> fieldTypes(const std::filesystem::path& file);
  // Removes "morvex-na-" folders older than a day.
  static void removeOldCopies(const std::filesystem::path& folder);
};

}  // namespace kestrow::data
