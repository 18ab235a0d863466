#pragma once
// A file of many layers read layer after layer by one command (a project
// opened again, the map's system switched, an add of many tables) is opened
// once for them all while one of these lives on the thread. Opening a
// GeoPackage reads the description of every table it holds, and SQLite
// parses the whole schema at a connection's first statement: an opening
// per layer would cost the square of the layer count. What each layer's
// read checks of its file is checked still; only the openings are shared.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/outermost_scope.h"
#include "data/source_text.h"

struct sqlite3;

namespace kestrow::data {

class OpenedOnce : public OutermostScope<OpenedOnce> {
 public:
  OpenedOnce() = default;
  ~OpenedOnce();

  // `file` opened for vector access with no options, as DataSource's
  // openVector opens it, kept while the scope lives; null when it cannot be
  // opened, or no scope lives.
  static GDALDatasetH vector(const std::filesystem::path& file);
  // A connection that reads the SQLite database `path`, kept while the scope
  // lives; null when none can be opened, or no scope lives. Each statement
  // on it reads the file as it is committed then, as a connection of its own
  // would.
  static sqlite3* connection(const std::string& path);

 private:
  // So many files stay open at most, the oldest closed first: a project of
  // many files each read once keeps no descriptor per file.
  static constexpr std::size_t kKept = 16;
  std::vector<std::pair<std::string, SourceText::ReadDataset>> datasets_;
  std::vector<std::pair<std::string, sqlite3*>> connections_;
};

}  // namespace kestrow::data
