#include "data/na_cells.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <cpl_vsi.h>

#include "data/source_text.h"
#include "data/text_decoder.h"
#include "data/uuid.h"
#include "toolkit/paths.h"
#include "workerclient/platform.h"

namespace fs = std::filesystem;

namespace kestrow::data {

namespace {

// Walks the records after the first as GDAL's CSV reader sees them: cells
// parted by the separator its header names (a semicolon or tab file holds NA
// cells as a comma file does), and a cell that opens with a double quote
// runs to its closing quote (doubled quotes inside), so separators and line
// ends inside it belong to the value. With `kBlank` it empties every unquoted
// NA cell in place: the text only shrinks, so the kept bytes move forward
// over the dropped ones and a large table is never held twice. Without, it
// only tells whether there is one, at the first it meets. False when there is
// no record after the header or no NA cell (the text is then unchanged).
template <bool kBlank, class Text>
bool walkNACells(Text& t) {
  const char separator = SourceText::separatorOf(t);
  bool header = true;
  bool sawRecordAfterHeader = false;
  bool changed = false;
  std::size_t i = 0, w = 0;
  const std::size_t n = t.size();
  const auto keep = [&](std::size_t from, std::size_t length) {
    if constexpr (kBlank) {
      if (w != from) std::memmove(t.data() + w, t.data() + from, length);
    }
    w += length;
  };
  while (i < n) {
    const std::size_t start = i;
    if (t[i] == '"') {
      ++i;
      while (i < n) {
        if (t[i] == '"') {
          if (i + 1 < n && t[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    }
    while (i < n && t[i] != separator && t[i] != '\n' && t[i] != '\r') ++i;
    if (!header && i - start == 2 && t[start] == 'N' && t[start + 1] == 'A') {
      // A cell past the header: a record after it is there.
      if constexpr (!kBlank) return true;
      changed = true;
    } else {
      keep(start, i - start);
    }
    if (i >= n) break;
    const char end = t[i];
    keep(i, 1);
    ++i;
    if (end == '\r' && i < n && t[i] == '\n') {
      keep(i, 1);
      ++i;
    }
    if (end != separator) {
      if (header) {
        header = false;
      } else {
        sawRecordAfterHeader = true;
      }
    }
    if (!header && i < n) sawRecordAfterHeader = true;
  }
  if (!sawRecordAfterHeader || !changed) return false;
  if constexpr (kBlank) t.resize(w);
  return true;
}

bool blankInPlace(std::string& t) { return walkNACells<true>(t); }

}  // namespace

std::optional<std::string> NACells::blanked(std::string_view text) {
  std::string t(text);
  if (!blankInPlace(t)) return std::nullopt;
  return t;
}

bool NACells::holdsNACells(std::string_view text) { return walkNACells<false>(text); }

std::optional<NACells> NACells::copy(const fs::path& file, const std::set<int>& textColumns) {
  if (textColumns.empty()) return std::nullopt;
  std::optional<std::string> bytes;
  try {
    auto reading = SourceText::reading(file);
    // Told where the text was prepared, from the bytes GDAL reads: a file
    // without an NA cell is not read again to find none.
    if (const std::optional<bool> held = reading.known(&SourceText::Learnt::naCells); held && !*held) {
      return std::nullopt;
    }
    if (reading.path == file.string()) {
      bytes = toolkit::readRegularFile(file, std::numeric_limits<std::size_t>::max());
    } else {
      vsi_l_offset size = 0;
      if (GByte* data = VSIGetMemFileBuffer(reading.path.c_str(), &size, FALSE)) {
        bytes = std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
      }
    }
  } catch (...) {
    return std::nullopt;
  }
  if (!bytes || !isWellFormedUTF8(*bytes)) return std::nullopt;
  if (!blankInPlace(*bytes)) return std::nullopt;
  const std::optional<std::string>& text = bytes;

  std::string base;
  if (workerclient::platform::privateFolder(base) != 0) return std::nullopt;
  const fs::path folder = fs::path(base) / ("morvex-na-" + UUID::random().text());
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  NACells result(folder / file.filename(), folder);
  {
    std::ofstream out(result.url_, std::ios::binary | std::ios::trunc);
    out.write(text->data(), static_cast<std::streamsize>(text->size()));
    out.close();
    if (!out) return std::nullopt;  // the destructor removes the folder
  }
  for (const char* ext : {".csvt", ".prj"}) {
    fs::path companion = file;
    companion.replace_extension(ext);
    std::error_code ec;
    if (!fs::exists(companion, ec)) continue;
    fs::path target = result.url_;
    target.replace_extension(ext);
    if (!fs::copy_file(companion, target, ec) || ec) return std::nullopt;
  }
  return result;
}

NACells::~NACells() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

}  // namespace kestrow::data
