#include "data/sqlite_budget.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "data/data_error.h"

namespace kestrow::data {

namespace {

// SQLite calls the handler after this many steps of its virtual machine.
constexpr int kStepsPerCall = 1000;
// The budget of a connection in handler calls: 10 million steps for any
// file, a fraction of a second's work, and 64 steps more per byte of the
// file, far more than counting or reading every row of a table of that size
// takes.
constexpr std::uint64_t kBaseCalls = 10'000;
constexpr std::uint64_t kBytesPerCall = kStepsPerCall / 64;
// The host's stop is asked every so many calls, about every million steps.
constexpr std::uint32_t kCallsPerStopTest = 1024;

struct Work {
  std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
  SQLiteBudget::Outcome outcome = SQLiteBudget::Outcome::within;
  const std::function<bool()>* stop = nullptr;
  std::uint32_t calls = 0;
};
// Each command reads its files on the thread serving it.
thread_local Work work;

int onProgress(void*) {
  if (work.outcome != SQLiteBudget::Outcome::within) return 1;
  if (work.stop && ++work.calls % kCallsPerStopTest == 0 && (*work.stop)()) {
    work.outcome = SQLiteBudget::Outcome::stopped;
    return 1;
  }
  if (work.left == 0) {
    work.outcome = SQLiteBudget::Outcome::overrun;
    return 1;
  }
  --work.left;
  return 0;
}

bool isSQLite(GDALDatasetH dataset) {
  GDALDriverH driver = dataset ? GDALGetDatasetDriver(dataset) : nullptr;
  if (!driver) return false;
  const std::string_view name = GDALGetDriverShortName(driver);
  return name == "GPKG" || name == "SQLite";
}

std::uint64_t fileBytes(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

SQLiteBudget::Stop::Stop(std::function<bool()> stopped) : stopped_(std::move(stopped)), outer_(work.stop) {
  work.stop = &stopped_;
}

SQLiteBudget::Stop::~Stop() { work.stop = outer_; }

void SQLiteBudget::renew(GDALDatasetH dataset, const std::string& file) {
  if (!isSQLite(dataset)) return;
  auto* db = static_cast<sqlite3*>(GDALGetInternalHandle(dataset, "SQLITE_HANDLE"));
  if (!db) return;
  sqlite3_progress_handler(db, kStepsPerCall, &onProgress, nullptr);
  work.left = kBaseCalls + fileBytes(file) / kBytesPerCall;
  work.outcome = Outcome::within;
  work.calls = 0;
}

std::uint64_t SQLiteBudget::featureLimit(GDALDatasetH dataset, const std::string& file) {
  if (!isSQLite(dataset)) return std::numeric_limits<std::uint64_t>::max();
  return std::max<std::uint64_t>(fileBytes(file), 1000);
}

SQLiteBudget::Outcome SQLiteBudget::outcome() { return work.outcome; }

void SQLiteBudget::require(const std::string& fileName, const std::string& layer) {
  switch (work.outcome) {
    case Outcome::within: return;
    case Outcome::overrun: refuse(fileName, layer);
    case Outcome::stopped:
      throw DataError(toolkit::L("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", fileName}}));
  }
}

void SQLiteBudget::refuse(const std::string& fileName, const std::string& layer) {
  throw DataError(
      toolkit::L("datakit.sqlitebudget.the_layer_of_cannot_be.5d2e71", {{"file", fileName}, {"layer", layer}}));
}

}  // namespace kestrow::data
