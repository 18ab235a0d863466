#pragma once
// What a GeoPackage or SQLite file may make SQLite compute while it is read.
// A file someone sends may register a view that computes without end (a
// recursive query without a limit) as a layer: counting or reading its rows
// would keep the program busy for good, deaf to the host's stop. SQLite's
// work on the connection GDAL opened is counted against a budget in
// proportion to the file's size, and the host's stop is polled while it
// computes; past either, SQLite ends the statement and the reader refuses the
// layer.

#include <cstdint>
#include <functional>
#include <string>

#include <gdal.h>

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

  // A fresh budget for the SQLite work of this thread on the dataset's
  // connection, in proportion to the size of `file`; nothing for a dataset
  // of another driver.
  static void renew(GDALDatasetH dataset, const std::string& file);
  // The most features a layer of the dataset may give: a table's rows take
  // room in its file, a view's need not. Unbounded for other drivers.
  static std::uint64_t featureLimit(GDALDatasetH dataset, const std::string& file);
  // How the work since the last renewal went.
  static Outcome outcome();
  // DataError unless the work since the last renewal stayed `within`: the
  // layer cannot be read in bounded time, or its reading was stopped.
  static void require(const std::string& fileName, const std::string& layer);
  // The refusal of a layer that gives more features than `featureLimit`.
  [[noreturn]] static void refuse(const std::string& fileName, const std::string& layer);
};

}  // namespace kestrow::data
