#pragma once
// Test support for the SD methods: the meuse samples and grid with lon/lat
// from cs2cs (testdata/meuse_lonlat.sh), small tables, contexts and catalogue
// files written as the bridge stores tables.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/csv.h"
#include "core/inputs.h"
#include "core/loaded_table.h"
#include "core/number_text.h"
#include "core/result.h"

namespace morvex::sd::testing {

inline std::unique_ptr<io::LoadedTable> load(const std::string& file, const std::string& name) {
  return std::unique_ptr<io::LoadedTable>(
      new io::LoadedTable(io::read_csv_table(std::string(SD_TESTDATA) + "/" + file, name, {})));
}

// A column derived from another, in every table: a covariate the user made
// from one already chosen (rescaled, re-signed, in other units).
inline std::unique_ptr<io::LoadedTable> with_rescaled(const io::LoadedTable& t, const std::string& from,
                                                      const std::string& name) {
  std::vector<Column> cols(t.columns().begin(), t.columns().end());
  for (const auto& c : t.columns()) {
    if (c.name != from) continue;
    std::vector<double> v;
    for (double x : c.values) v.push_back(2 - 3 * x);
    cols.push_back(make_numeric_column(name, std::move(v)));
  }
  return std::make_unique<io::LoadedTable>(t.name(), std::move(cols));
}

// The meuse samples as "samples" and the meuse grid as "grid".
struct Meuse {
  std::unique_ptr<io::LoadedTable> samples = load("meuse_lonlat.csv", "samples");
  std::unique_ptr<io::LoadedTable> grid = load("meuse_grid_lonlat.csv", "grid");
  std::vector<morvex_table> views() const { return {samples->view(), grid->view()}; }
};

inline Context quiet_context(int32_t threads, int32_t reference) {
  return Context(threads, reference, [](double, const char*) { return false; });
}

// A scratch file removed with the object.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/kestrow-sd-test-XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    if (fd >= 0) {
      if (!text.empty()) (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    }
  }
  ~TempFile() { std::remove(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// A table output as the bridge stores it: a header of the names, text cells
// quoted, numbers shortest round-trip, missing cells empty.
inline std::string stored_csv(const Output& out) {
  auto quote = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  std::string text;
  for (size_t c = 0; c < out.columns.size(); ++c) text += (c ? "," : "") + quote(out.columns[c].name);
  text += "\n";
  const size_t rows = out.columns.empty() ? 0 : out.columns[0].size();
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < out.columns.size(); ++c) {
      const Column& col = out.columns[c];
      if (c) text += ",";
      if (col.type == 4) {
        if (col.strings[r]) text += quote(*col.strings[r]);
      } else if (col.values[r] == col.values[r]) {
        text += format_number(col.values[r]);
      }
    }
    text += "\n";
  }
  return text;
}

// The block note's name of the projection a PROJ text defines, in English or
// Chinese, read from the text itself (testdata/meuse_albers_km.csv keeps the
// one cs2cs used) rather than from the parameters the code chose.
inline std::string albers_named(const std::string& proj, bool chinese) {
  const auto value = [&](const std::string& key) {
    const size_t at = proj.find(" +" + key + "=") + key.size() + 3;
    return proj.substr(at, proj.find(' ', at) - at) + "°";
  };
  if (chinese) {
    return "WGS84 上的 Albers 等积投影（标准纬线 " + value("lat_1") + " 与 " + value("lat_2") + "，原点纬度 " +
           value("lat_0") + "，中央经线 " + value("lon_0") + "）";
  }
  return "an Albers equal-area projection of WGS84 (standard parallels " + value("lat_1") + " and " +
         value("lat_2") + ", latitude of origin " + value("lat_0") + ", central meridian " + value("lon_0") + ")";
}

}  // namespace morvex::sd::testing
