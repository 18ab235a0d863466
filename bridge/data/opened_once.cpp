#include "data/opened_once.h"

#include <sqlite3.h>

#include <algorithm>

namespace kestrow::data {

namespace {

template <class Kept>
auto keptAs(Kept& kept, const std::string& key) {
  return std::find_if(kept.begin(), kept.end(), [&key](const auto& k) { return k.first == key; });
}

}  // namespace

OpenedOnce::~OpenedOnce() {
  for (auto& [path, db] : connections_) sqlite3_close(db);
}

GDALDatasetH OpenedOnce::vector(const std::filesystem::path& file) {
  OpenedOnce* const scope = current();
  if (!scope) return nullptr;
  const std::string key = file.lexically_normal().string();
  if (const auto at = keptAs(scope->datasets_, key); at != scope->datasets_.end()) return at->second.get();
  SourceText::ReadDataset opened = SourceText::openVector(file);
  if (!opened) return nullptr;
  if (scope->datasets_.size() == kKept) scope->datasets_.erase(scope->datasets_.begin());
  scope->datasets_.emplace_back(key, std::move(opened));
  return scope->datasets_.back().second.get();
}

sqlite3* OpenedOnce::connection(const std::string& path) {
  OpenedOnce* const scope = current();
  if (!scope) return nullptr;
  if (const auto at = keptAs(scope->connections_, path); at != scope->connections_.end()) return at->second;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  if (scope->connections_.size() == kKept) {
    sqlite3_close(scope->connections_.front().second);
    scope->connections_.erase(scope->connections_.begin());
  }
  scope->connections_.emplace_back(path, db);
  return db;
}

}  // namespace kestrow::data
