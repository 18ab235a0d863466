#include "data/sqlite_budget.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <string_view>

#include "data/data_error.h"
#include "toolkit/library_lifetime.h"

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
// A view's budget: 50 million steps, about a second of work, whatever the
// file's size; and at most two million features.
constexpr std::uint64_t kViewCalls = 50'000;
constexpr std::uint64_t kViewFeatures = 2'000'000;

struct Work {
  std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
  SQLiteBudget::Outcome outcome = SQLiteBudget::Outcome::within;
  std::uint32_t calls = 0;
};

// The command a thread serves may give a stop; the connections it reads ask it.
thread_local const std::function<bool()>* currentStop = nullptr;

// The budget of every connection opened to read, from its first renewal until
// SQLite closes it (and releases the marker function that carries it). The
// session goes before it when the library is unloaded, and the layers it
// closes take their connections with them.
std::mutex budgetsLock;
std::unordered_map<sqlite3*, Work*>& budgets() {
  static auto* map = toolkit::LibraryLifetime::held(new std::unordered_map<sqlite3*, Work*>());
  return *map;
}

constexpr const char* kMarker = "kestrow_read_budget";

void noValue(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

struct Released {
  sqlite3* db;
  Work work;
};

void release(void* p) {
  auto* r = static_cast<Released*>(p);
  {
    std::lock_guard<std::mutex> guard(budgetsLock);
    auto it = budgets().find(r->db);
    if (it != budgets().end() && it->second == &r->work) budgets().erase(it);
  }
  delete r;
}

int onProgress(void* context) {
  Work& work = *static_cast<Work*>(context);
  if (work.outcome != SQLiteBudget::Outcome::within) return 1;
  if (currentStop && ++work.calls % kCallsPerStopTest == 0 && (*currentStop)()) {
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

sqlite3* connectionOf(GDALDatasetH dataset) {
  if (!isSQLite(dataset)) return nullptr;
  return static_cast<sqlite3*>(GDALGetInternalHandle(dataset, "SQLITE_HANDLE"));
}

// The budget of the connection, made (and tied to its life) on first use.
Work* budgetOf(sqlite3* db, bool make) {
  {
    std::lock_guard<std::mutex> guard(budgetsLock);
    if (auto it = budgets().find(db); it != budgets().end()) return it->second;
  }
  if (!make) return nullptr;
  auto* r = new Released{db, Work{}};
  if (sqlite3_create_function_v2(db, kMarker, 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, r, &noValue, nullptr, nullptr,
                                 &release) != SQLITE_OK) {
    // SQLite calls the release itself when registering fails.
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(budgetsLock);
  budgets()[db] = &r->work;
  return &r->work;
}

std::uint64_t fileBytes(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Whether the layer is an SQLite view; a layer's table name is its name.
bool isView(sqlite3* db, const std::string& layer) {
  if (layer.empty()) return false;
  sqlite3_stmt* st = nullptr;
  bool view = false;
  if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr) ==
          SQLITE_OK &&
      sqlite3_bind_text(st, 1, layer.c_str(), static_cast<int>(layer.size()), SQLITE_TRANSIENT) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (type && std::string_view(type) == "view") view = true;
    }
  }
  sqlite3_finalize(st);
  return view;
}

}  // namespace

SQLiteBudget::Stop::Stop(std::function<bool()> stopped) : stopped_(std::move(stopped)), outer_(currentStop) {
  currentStop = &stopped_;
}

SQLiteBudget::Stop::~Stop() { currentStop = outer_; }

bool SQLiteBudget::stopAsked() { return currentStop && (*currentStop)(); }

void SQLiteBudget::stopped(const std::string& fileName) {
  throw DataError(toolkit::L("datakit.sqlitebudget.reading_was_stopped.a06c3f", {{"file", fileName}}));
}

void SQLiteBudget::pollRows(std::size_t row, const std::string& fileName) {
  // Some thousand rows take about a millisecond: the stop is heard at once,
  // and the host is not asked for every row.
  constexpr std::size_t kRowsBetweenAsks = 4096;
  if (row % kRowsBetweenAsks == 0 && stopAsked()) stopped(fileName);
}

void SQLiteBudget::renew(GDALDatasetH dataset, const std::string& file, const std::string& layer) {
  if (sqlite3* db = connectionOf(dataset)) renew(db, file, layer);
}

void SQLiteBudget::renew(sqlite3* db, const std::string& file, const std::string& layer) {
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, maxValueBytes);
  Work* work = budgetOf(db, true);
  if (!work) {
    // Without a budget of its own the connection is not read at all.
    sqlite3_progress_handler(db, 1, [](void*) { return 1; }, nullptr);
    return;
  }
  // The check itself is not counted: the handler is set after it.
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  const std::uint64_t calls = isView(db, layer) ? kViewCalls : kBaseCalls + fileBytes(file) / kBytesPerCall;
  *work = Work{calls, Outcome::within, 0};
  sqlite3_progress_handler(db, kStepsPerCall, &onProgress, work);
}

std::uint64_t SQLiteBudget::featureLimit(GDALDatasetH dataset, const std::string& file, const std::string& layer) {
  sqlite3* db = connectionOf(dataset);
  if (!db) return std::numeric_limits<std::uint64_t>::max();
  if (isView(db, layer)) return kViewFeatures;
  return std::max<std::uint64_t>(fileBytes(file), 1000);
}

SQLiteBudget::Outcome SQLiteBudget::outcome(GDALDatasetH dataset) {
  sqlite3* db = connectionOf(dataset);
  return db ? outcome(db) : Outcome::within;
}

SQLiteBudget::Outcome SQLiteBudget::outcome(sqlite3* db) {
  const Work* work = budgetOf(db, false);
  // A connection never renewed was opened to write, or refused its budget.
  return work ? work->outcome : Outcome::within;
}

void SQLiteBudget::require(GDALDatasetH dataset, const std::string& fileName, const std::string& layer) {
  switch (outcome(dataset)) {
    case Outcome::within: return;
    case Outcome::overrun: refuse(fileName, layer);
    case Outcome::stopped: stopped(fileName);
  }
}

void SQLiteBudget::refuse(const std::string& fileName, const std::string& layer) {
  throw DataError(
      toolkit::L("datakit.sqlitebudget.the_layer_of_cannot_be.5d2e71", {{"file", fileName}, {"layer", layer}}));
}

}  // namespace kestrow::data
