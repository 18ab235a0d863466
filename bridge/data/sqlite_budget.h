#pragma once
// What a GeoPackage or SQLite file may make SQLite compute while it is read.
// A file someone sends may register a view that computes without end (a
// recursive query without a limit) as a layer: counting or reading its rows
// would keep the program busy for good, deaf to the host's stop. SQLite's
// work on each connection GDAL opens to read is counted against a budget of
// that connection, in proportion to the file's size, and the host's stop is
// polled while it computes; past either, SQLite ends the statement and the
// reader refuses the layer. What one read ran into belongs to its connection
// alone: it never reaches a later read of the same or of another file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <gdal.h>

struct sqlite3;

namespace kestrow::data {

struct SQLiteBudget {
  // While one lives, the SQLite work of this thread asks `stopped` now and
  // then, and ends when it answers true.
  class Stop {
   public:
    explicit Stop(std::function<bool()> stopped);
    ~Stop();
    Stop(const Stop&) = delete;
    Stop& operator=(const Stop&) = delete;

   private:
    std::function<bool()> stopped_;
    const std::function<bool()>* outer_;
  };

  enum class Outcome { within, overrun, stopped };

  // A fresh budget for the SQLite work on the dataset's connection; nothing
  // for a dataset of another driver. Reading a table takes work in proportion
  // to the size of `file`, which holds its rows; a view (the named `layer`)
  // may compute a row per byte or more, so its budget is the same for any
  // file. SQLite makes no text or blob longer than `maxValueBytes` either.
  static void renew(GDALDatasetH dataset, const std::string& file, const std::string& layer = {});
  // The same of a connection of our own, opened to read `file`.
  static void renew(sqlite3* db, const std::string& file, const std::string& layer = {});
  // The most features a layer of the dataset may give: a table's rows take
  // room in its file, a view's need not, and get a ceiling of their own.
  // Unbounded for other drivers.
  static std::uint64_t featureLimit(GDALDatasetH dataset, const std::string& file, const std::string& layer);
  // The longest text or blob SQLite makes for a reader (a longer one comes
  // as no value); the readers refuse long texts well below it.
  static constexpr int maxValueBytes = 256 << 20;
  // Whether the stop of the command this thread serves is asked for now:
  // polled between the layers of a file, whose SQLite work alone may be too
  // short to ask it.
  static bool stopAsked();
  // DataError naming the stop of the reading of `fileName`.
  [[noreturn]] static void stopped(const std::string& fileName);
  // Asks the stop once every so many rows of a file read row by row with no
  // SQLite beneath to ask it (a CSV table), and stops the read when it is
  // asked for; `row` counts the rows read so far.
  static void pollRows(std::size_t row, const std::string& fileName);
  // How the work on the dataset's connection went since its last renewal;
  // `within` for a dataset of another driver.
  static Outcome outcome(GDALDatasetH dataset);
  static Outcome outcome(sqlite3* db);
  // DataError unless that work stayed `within`: the layer cannot be read in
  // bounded time, or its reading was stopped.
  static void require(GDALDatasetH dataset, const std::string& fileName, const std::string& layer);
  // The refusal of a layer that gives more features than `featureLimit`.
  [[noreturn]] static void refuse(const std::string& fileName, const std::string& layer);
};

}  // namespace kestrow::data
