#include "data/source_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <ogr_api.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "data/data_source.h"
#include "data/gdal_env.h"
#include "data/map_document.h"
#include "data/na_cells.h"
#include "data/number_cell.h"
#include "data/text_decoder.h"
#include "data/uuid.h"
#include "toolkit/folder_names.h"
#include "toolkit/paths.h"
#include "toolkit/unicode.h"

namespace fs = std::filesystem;

namespace kestrow::data {

using toolkit::L;
using toolkit::LocalizedText;

namespace {

// The length of the UTF-8 byte-order mark a text starts with, which GDAL
// reads past: 3, or 0 where it starts without one.
std::size_t utf8MarkLength(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

std::string upperAscii(std::string_view v) {
  std::string s(v);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// An unsigned 32-bit decimal number, optionally with a leading "+".
std::optional<std::uint32_t> number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Source files are read whole into one buffer: a mapping would end the host
// with SIGBUS if another program shortened the file meanwhile.
std::optional<std::string> readSource(const fs::path& p) {
  return toolkit::readRegularFile(p, std::numeric_limits<std::size_t>::max());
}

std::atomic<std::uint64_t> stampsTaken{0};

std::string stampOf(const fs::path& p) {
  stampsTaken.fetch_add(1, std::memory_order_relaxed);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    return std::to_string(std::numeric_limits<long long>::min()) + ".000000000 -1";
  }
  char ns[16];
  std::snprintf(ns, sizeof ns, "%09ld", static_cast<long>(st.st_mtim.tv_nsec));
  return std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." + ns + " " +
         std::to_string(static_cast<long long>(st.st_size));
}


bool everyCellDecodes(const DBFText& text, std::string_view encoding) {
  SourceText::CellTest test(encoding);
  return text.forEachCell([&](std::string_view cell) { return test.valid(cell); });
}

struct Entry {
  // The files the reading was decided from: a folder's own, then its
  // tables' in the order of its reading's tables, three each.
  std::vector<fs::path> stamped;
  std::vector<std::string> stamp;
  SourceText::Reading reading;
  // The folder whose copy holds this table's prepared files, taken there so
  // that they are held once; none where the reading has a copy of its own.
  std::optional<std::string> heldBy = std::nullopt;
};


std::mutex cacheLock;
std::map<std::string, Entry>& cache() {
  static std::map<std::string, Entry> entries;
  return entries;
}

}  // namespace

SourceText::MemoryCopy::MemoryCopy() : folder_(std::string(kCopyPrefix) + UUID::random().text()) {}

SourceText::MemoryCopy::~MemoryCopy() { VSIRmdirRecursive(folder_.c_str()); }

SourceText::Reading SourceText::lent(Reading r) {
  if (!r.copy) return r;
  r.copy->lent_.fetch_add(1, std::memory_order_acq_rel);
  // An owner of its own beside the cache's, counted as lent until the last
  // copy of the reading goes.
  std::shared_ptr<const MemoryCopy> owner = std::move(r.copy);
  const MemoryCopy* copy = owner.get();
  r.copy = std::shared_ptr<const MemoryCopy>(copy, [owner = std::move(owner)](const MemoryCopy* c) mutable {
    c->lent_.fetch_sub(1, std::memory_order_release);
    owner.reset();
  });
  return r;
}

std::optional<std::uint32_t> SourceText::codePage(std::string_view name) {
  std::string n = upperAscii(name);
  std::replace(n.begin(), n.end(), '_', '-');
  static const std::map<std::string, std::uint32_t, std::less<>> exact{
      {"UTF-8", 65001},   {"UTF8", 65001},     {"GB18030", 54936}, {"GBK", 936},      {"GB2312", 936},
      {"EUC-CN", 936},    {"BIG5", 950},       {"BIG-5", 950},     {"SHIFT-JIS", 932}, {"SJIS", 932},
      {"EUC-JP", 51932},  {"EUC-KR", 51949},   {"KOI8-R", 20866},  {"KOI8-U", 21866},  {"US-ASCII", 20127},
      {"ASCII", 20127},   {"LATIN1", 28591}};
  if (auto it = exact.find(n); it != exact.end()) return it->second;
  constexpr std::string_view iso = "ISO-8859-";
  if (n.rfind(iso, 0) == 0) {
    if (auto k = number(std::string_view(n).substr(iso.size())); k && *k >= 1 && *k <= 16) return 28590 + *k;
  }
  for (std::string_view prefix : {"CP", "WINDOWS-", "IBM", "MS"}) {
    if (n.rfind(prefix, 0) == 0) {
      if (auto k = number(std::string_view(n).substr(prefix.size()))) return k;
    }
  }
  return number(n);
}

SourceText::CellTest::CellTest(std::string_view encoding) : utf8_(encoding == "UTF-8") {
  if (!utf8_) {
    if (auto cp = codePage(encoding)) decoder_ = std::make_shared<TextDecoder>(*cp);
  }
}

bool SourceText::CellTest::valid(std::string_view cell) {
  if (utf8_) return isWellFormedUTF8(cell);
  if (isASCII(cell)) return true;
  return decoder_ && decoder_->accepts(cell);
}

std::vector<std::string> SourceText::gdalEncodingOption(std::string_view name) {
  auto cp = codePage(name);
  if (!cp || *cp == 65001) return {};
  // GDAL converts through iconv here, which knows the names, not the numbers.
  TextDecoder probe(*cp);
  if (!probe.valid()) return {};
  return {"ENCODING=" + *iconvName(*cp)};
}

std::optional<std::string> SourceText::decoded(std::string_view bytes, std::string_view encoding) {
  if (isASCII(bytes)) return std::string(bytes);
  auto cp = codePage(encoding);
  if (!cp) return std::nullopt;
  TextDecoder d(*cp);
  return d.decode(bytes);
}

bool SourceText::isUTF8(std::string_view bytes) { return isWellFormedUTF8(bytes); }

DataError SourceText::notUTF8(const std::string& file) {
  return DataError(L("datakit.sourcetext.holds_text_that_is_not.5a0a1c", {{"file", file}}));
}

DataError SourceText::undecodable(const std::string& file) {
  return DataError(L("datakit.sourcetext.is_not_in_utf_8.2f6a9c", {{"file", file}}));
}

LocalizedText SourceText::assumed(const std::string& file) {
  return L("datakit.sourcetext.is_not_in_utf_8.e4dddb", {{"file", file}});
}

void SourceText::requireDistinct(const std::vector<std::string>& names, const std::string& file) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::map<std::string, std::string> seen;  // normalised text -> bytes
  for (const auto& name : names) {
    std::string key = name;
    if (U_SUCCESS(status) && nfc) {
      UErrorCode s = U_ZERO_ERROR;
      icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(name), s);
      if (U_SUCCESS(s)) {
        key.clear();
        normal.toUTF8String(key);
      }
    }
    auto [it, fresh] = seen.emplace(key, name);
    if (!fresh && it->second != name) {
      throw DataError(L("datakit.sourcetext.has_two_columns_whose_names.b5cfc1", {{"file", file}, {"n", name}}));
    }
  }
}

void SourceText::memoryFile(std::string_view bytes, const std::string& path, const std::string& sourceName) {
  auto* buffer = static_cast<GByte*>(VSIMalloc(std::max<std::size_t>(bytes.size(), 1)));
  if (!buffer) throw DataError::cannotRead(sourceName);
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  const VSIFileHandle f(VSIFileFromMemBuffer(path.c_str(), buffer, static_cast<vsi_l_offset>(bytes.size()), TRUE));
  if (!f) {
    VSIFree(buffer);
    throw DataError::cannotRead(sourceName);
  }
}

std::optional<fs::path> SourceText::dbfFile(const fs::path& source) {
  if (MapDocument::extensionOf(source) == "dbf") return source;
  for (const char* ext : {".dbf", ".DBF", ".Dbf"}) {
    fs::path candidate = source;
    candidate.replace_extension(ext);
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string SourceText::declaredEncoding(const fs::path& source) {
  if (auto ds = GDALEnv::open(source.string(), GDAL_OF_VECTOR)) {
    if (OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0)) {
      const char* declared = GDALGetMetadataItem(static_cast<GDALMajorObjectH>(layer), "SOURCE_ENCODING", "SHAPEFILE");
      if (declared && *declared) return declared;
    } else {
      return "";
    }
  } else {
    return "";
  }
  fs::path cpg = source;
  cpg.replace_extension(".cpg");
  auto text = toolkit::readRegularFile(cpg, 1 << 20);
  return text ? declaredBy(*text) : "";
}

std::string SourceText::declaredBy(std::string_view t) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  if (!t.empty() && codePage(t)) return std::string(t);
  return "";
}

namespace {

// The name cells are tested in for a declared encoding: any UTF-8 spelling
// as "UTF-8".
std::string testedEncoding(const std::string& declared) {
  const std::string upper = upperAscii(declared);
  return upper.rfind("UTF", 0) == 0 && upper.find('8') != std::string::npos ? "UTF-8" : declared;
}

}  // namespace

DataError SourceText::notInDeclared(const std::string& file, const std::string& declared) {
  if (upperAscii(declared) == "GB18030") return undecodable(file);
  return DataError(L("datakit.sourcetext.says_its_text_is_in.4f5942", {{"t", file}, {"declared", declared}}));
}

void SourceText::requireDeclared(std::string_view dbfBytes, const std::string& declared, const std::string& file) {
  if (declared.empty()) return;
  const auto text = DBFText::make(dbfBytes);
  if (text && !everyCellDecodes(*text, testedEncoding(declared))) throw notInDeclared(file, declared);
}

SourceText::Reading SourceText::dbf(const fs::path& dbfPath, const fs::path& source) {
  const std::string sourcePath = source.string();
  const std::string file = dbfPath.filename().string();
  auto bytes = readSource(dbfPath);
  if (!bytes) return Reading{sourcePath, {}, std::nullopt};
  auto text = DBFText::make(*bytes);
  if (!text) return Reading{sourcePath, {}, std::nullopt};

  const auto fromCopy = [&](const Repaired& repaired, std::vector<std::string> options,
                            std::optional<LocalizedText> note) {
    Reading r = uncut(repaired.bytes, dbfPath, source);
    r.options = std::move(options);
    r.note = std::move(note);
    return r;
  };
  const std::string declared = declaredEncoding(source);
  if (!declared.empty()) {
    const std::string encoding = testedEncoding(declared);
    const auto options = encoding == "UTF-8" ? std::vector<std::string>{} : gdalEncodingOption(declared);
    if (everyCellDecodes(*text, encoding)) return Reading{sourcePath, options, std::nullopt};
    if (auto repaired = withoutCuts(*bytes, *text, file, encoding)) {
      return fromCopy(*repaired, options, repaired->note);
    }
    throw notInDeclared(file, declared);
  }

  if (everyCellDecodes(*text, "UTF-8")) return Reading{sourcePath, {}, std::nullopt};
  if (auto repaired = withoutCuts(*bytes, *text, file, "UTF-8")) {
    return fromCopy(*repaired, {}, repaired->note);
  }
  const auto gb = gdalEncodingOption("GB18030");
  if (everyCellDecodes(*text, "GB18030")) return Reading{sourcePath, gb, assumed(file)};
  if (auto repaired = withoutCuts(*bytes, *text, file, "GB18030")) {
    return fromCopy(*repaired, gb, LocalizedText::list({assumed(file), repaired->note}, LocalizedText::same(" ")));
  }
  throw undecodable(file);
}

namespace {

// Whether the bytes before a file's first NUL byte read as text: at least one
// whole line, and no control character a text file holds none of.
bool startsAsText(std::string_view before) {
  if (before.find('\n') == std::string_view::npos) return false;
  return std::none_of(before.begin(), before.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7f;
  });
}


// What GDAL's CSV reader makes of a text's records, told in one pass over
// it. GDAL stops at a record of 10,000,000 bytes or more (its MAX_LINE_SIZE)
// and drops it and every record after it, with nothing but a logged error:
// the line where the first such record starts, counted from 1 as an editor
// counts, or none. GDAL keeps as many values of a row as its header has
// columns and drops the rest without a word: the rows that lose a value so
// (blank cells past the header lose nothing), and the header's columns.
//
// GDAL ends a record at a line end outside quotes (\n, \r, or the two
// together) and splits it at the separator it takes from the header outside
// quotes; every double quote opens or closes a quoted stretch, two within
// one standing for a quote of the cell.
struct Records {
  std::optional<std::int64_t> overlongLine;
  std::size_t columns = 0;
  std::int64_t rowsPastHeader = 0;
};

// `headerGiven` columns more than its header writes are those of a header
// given its separator.
Records recordsOf(std::string_view text, std::size_t headerGiven) {
  constexpr std::size_t kLongest = 10'000'000;
  const std::size_t start = utf8MarkLength(text);
  const char separator = SourceText::separatorOf(text.substr(start));
  Records out;
  std::int64_t line = 1, recordLine = 1;
  std::size_t length = 0;
  bool quoted = false, header = true, recordEmpty = true, dropped = false;
  std::size_t cell = 0;
  // The cell being read, kept only past the header's columns.
  std::string past;
  const auto endCell = [&] {
    if (!header && cell >= out.columns && !dropped && !toolkit::isBlank(past)) dropped = true;
    past.clear();
    ++cell;
  };
  const auto endRecord = [&] {
    if (recordEmpty) return;
    endCell();
    if (header) {
      out.columns = cell + headerGiven;
      header = false;
    } else if (dropped) {
      ++out.rowsPastHeader;
    }
    cell = 0;
    recordEmpty = true;
    dropped = false;
  };
  const auto keep = [&](char c) {
    recordEmpty = false;
    if (!header && cell >= out.columns && !dropped) past.push_back(c);
  };
  const auto counted = [&] {
    if (++length < kLongest) return false;
    out.overlongLine = recordLine;
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (c == '\n') {
      ++line;
      if (quoted) {
        // A quoted line end is a character of its cell, counted in the
        // record's length from the next character on.
        keep(c);
        ++length;
        continue;
      }
      endRecord();
      length = 0;
      recordLine = line;
      continue;
    }
    if (crlf) continue;
    if (counted()) return out;
    if (c == '"') {
      recordEmpty = false;
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        keep(c);
        ++i;
        if (counted()) return out;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted && c == '\r') {
      endRecord();
    } else if (!quoted && c == separator) {
      recordEmpty = false;
      endCell();
    } else {
      keep(c);
    }
  }
  endRecord();
  return out;
}

// GDAL opens a quoted stretch at every double quote, also one inside a cell
// that does not begin with a quote (q"uote), and then joins every line that
// follows into that cell until another quote closes it: a header loses its
// rows, a row swallows the rows after it, without a word. Such a quote is a
// character of its cell; the text with every such cell written quoted, or
// none when there is none.
std::optional<std::string> withStrayQuotesQuoted(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return std::nullopt;
  // A quote just after the byte-order mark opens the first cell.
  const std::size_t start = utf8MarkLength(text);
  const char separator = SourceText::separatorOf(text.substr(start));
  std::string out(text.substr(0, start));
  bool changed = false;
  std::size_t i = start;
  const auto ends = [&](char c) { return c == separator || c == '\n' || c == '\r'; };
  while (i < text.size()) {
    if (text[i] == '"') {
      // A quoted cell, copied to its closing quote.
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == '"' && j + 1 < text.size() && text[j + 1] == '"') {
          j += 2;
        } else if (text[j] == '"') {
          break;
        } else {
          ++j;
        }
      }
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    }
    std::size_t j = i;
    while (j < text.size() && !ends(text[j])) ++j;
    const std::string_view cell = text.substr(i, j - i);
    if (cell.find('"') != std::string_view::npos && (out.size() == start || ends(out.back()))) {
      changed = true;
      out.push_back('"');
      for (const char c : cell) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    } else {
      out.append(cell);
    }
    if (j < text.size()) out.push_back(text[j]);
    i = j + 1;
  }
  if (!changed) return std::nullopt;
  return out;
}

// The cells of a record: a cell that opens with a quote runs to the quote
// that closes it, a doubled quote inside standing for one; a quote anywhere
// else is a character of the cell.
std::vector<std::string> cells(const std::string& record, char delimiter) {
  std::vector<std::string> out(1);
  bool quoted = false, atStart = true;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quoted) {
      if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
        out.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back().push_back(c);
      }
    } else if (c == delimiter) {
      out.emplace_back();
      atStart = true;
      continue;
    } else if (c == '"' && atStart) {
      quoted = true;
    } else {
      out.back().push_back(c);
    }
    atStart = false;
  }
  return out;
}

// GDAL's CSV reader names each column as its header writes it, so a name
// written twice names two columns: a coordinate column chosen by that name
// is the last of them, and the table holds two columns no one can tell
// apart. A cell without a name once its blanks are trimmed (empty, spaces,
// tabs, quoted or not) names its column by its position ("field_3"), as
// GDAL does for an empty cell. Every column is given a name no other column
// has: a repeat is renamed after its name, and a position's name a written
// name holds already after that position's name, "_2", "_3" and so on (the
// first number that names no other column). The text with the header written
// under those names (nothing when GDAL reads the header as written to the same
// names: empty cells alone, each of whose position's names is free), the
// names given, first as written then as read, and the position's names as
// read; nothing when every cell names its column once, or when the first
// record is no header (numbers alone, which GDAL reads as a row).
struct DistinctHeader {
  std::optional<std::string> text;
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<std::string> unnamed;
};

std::optional<DistinctHeader> withDistinctHeader(std::string_view text) {
  const std::size_t start = utf8MarkLength(text);
  bool quoted = false;
  std::size_t end = start;
  for (; end < text.size() && (quoted || (text[end] != '\n' && text[end] != '\r')); ++end) {
    if (text[end] == '"') quoted = !quoted;
  }
  const char separator = SourceText::separatorOf(text.substr(start));
  std::vector<std::string> names = cells(std::string(text.substr(start, end - start)), separator);
  const auto nameless = [](const std::string& n) { return n.find_first_not_of(" \t") == std::string::npos; };
  const bool header = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return !nameless(n) && !gdalReadsANumber(n.c_str()); });
  if (!header) return std::nullopt;
  std::set<std::string> taken;
  for (const std::string& n : names) {
    if (!nameless(n)) taken.insert(n);
  }
  const auto distinct = [&](const std::string& name) {
    std::string fresh;
    for (int k = 2; taken.contains(fresh = name + "_" + std::to_string(k)); ++k) {
    }
    taken.insert(fresh);
    return fresh;
  };
  std::set<std::string> seen;
  DistinctHeader out;
  bool asWritten = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    if (nameless(name)) {
      asWritten = asWritten && name.empty();
      name = "field_" + std::to_string(i + 1);
      if (!taken.insert(name).second) {
        name = distinct(name);
        asWritten = false;
      }
      seen.insert(name);
      out.unnamed.push_back(name);
      continue;
    }
    if (seen.insert(name).second) continue;
    const std::string fresh = distinct(name);
    seen.insert(fresh);
    out.renamed.emplace_back(name, fresh);
    name = fresh;
  }
  if (out.renamed.empty() && out.unnamed.empty()) return std::nullopt;
  if (asWritten && out.renamed.empty()) return out;
  std::string& written = out.text.emplace(text.substr(0, start));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (i) written.push_back(separator);
    if (n.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) {
      written += n;
      continue;
    }
    written.push_back('"');
    for (const char c : n) {
      if (c == '"') written.push_back('"');
      written.push_back(c);
    }
    written.push_back('"');
  }
  written += text.substr(end);
  return out;
}

// What the user is told of the columns named here or by GDAL, in one text.
LocalizedText headerNote(const std::string& file, const DistinctHeader& header) {
  std::vector<LocalizedText> said;
  if (!header.renamed.empty()) {
    std::vector<LocalizedText> pairs;
    for (const auto& [from, to] : header.renamed) pairs.push_back(LocalizedText::same("“" + from + "” → “" + to + "”"));
    said.push_back(L("datakit.sourcetext.repeats_column_names_in_its.4f8d1c",
                     {{"file", file}, {"names", LocalizedText::list(std::move(pairs), L("datakit.datasource.text.6868e7"))}}));
  }
  if (header.unnamed.size() == 1) {
    said.push_back(L("datakit.sourcetext.has_a_header_cell_without.6b1d3e", {{"file", file}, {"name", header.unnamed[0]}}));
  } else if (!header.unnamed.empty()) {
    said.push_back(L("datakit.sourcetext.has_header_cells_without_a.9c27f4",
                     {{"file", file}, {"names", DataSource::quotedNames(header.unnamed)}}));
  }
  return said.size() == 1 ? said[0] : LocalizedText::list(std::move(said), LocalizedText::same(" "));
}

}  // namespace

char SourceText::separatorOf(std::string_view text) {
  char found = '\0';
  bool quoted = false, space = false;
  for (std::size_t i = 0; i < text.size() && (quoted || (text[i] != '\n' && text[i] != '\r')); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted && (c == ',' || c == ';' || c == '\t')) {
      if (found && found != c) return ',';
      found = c;
    } else if (!quoted && c == ' ') {
      space = true;
    }
  }
  return found ? found : space ? ' ' : ',';
}

bool SourceText::namesOneColumn(std::string_view header) {
  header.remove_prefix(utf8MarkLength(header));
  return !header.empty() && header.find_first_of(",; \t") == std::string_view::npos;
}

namespace {

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// The text with a comma after its header where that names one column, as
// GDAL writes such a table; GDAL reads the comma as ending the only name.
std::optional<std::string> withHeaderSeparated(std::string_view text) {
  const std::string_view header = firstLine(text);
  if (!SourceText::namesOneColumn(header)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 1);
  out.append(header);
  out += ',';
  out.append(text.substr(header.size()));
  return out;
}

// The CSV files at the top of a folder, read as its tables; nothing for a
// folder of shapefiles or FlatGeobuf files (its CSV files are no layers of
// it) or of a geodatabase. Listed only: a table is opened where it is
// prepared, once per change. By the folder's one listing, which the reads
// that follow in the same command share.
std::optional<std::vector<fs::path>> csvTablesIn(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || MapDocument::extensionOf(folder) == "gdb") return std::nullopt;
  std::vector<fs::path> tables;
  const auto entries = toolkit::FolderNames::entriesOf(folder);
  if (!entries) return tables;
  // In the order of their names' bytes, as the listing gives them.
  for (std::size_t i = 0; i < entries->names.size(); ++i) {
    const fs::path entry = folder / entries->names[i];
    const std::string ext = MapDocument::extensionOf(entry);
    if (ext == "shp" || ext == "fgb") return std::nullopt;
    if (ext != "csv") continue;
    const toolkit::FolderNames::Kind kind = entries->kinds[i];
    std::error_code looked;
    // A link is a table where it leads to a file, asked at each listing's use.
    if (kind == toolkit::FolderNames::Kind::file ||
        (kind == toolkit::FolderNames::Kind::looked && fs::is_regular_file(entry, looked)))
      tables.push_back(entry);
  }
  return tables;
}

// The files whose change changes what a CSV table reads: the table and
// the column types and system GDAL takes from beside it.
void stampedTable(const fs::path& table, std::vector<fs::path>& stamped) {
  stamped.push_back(table);
  for (const char* ext : {".csvt", ".prj"}) stamped.push_back(fs::path(table).replace_extension(ext));
}

std::vector<std::string> stampsOf(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const fs::path& f : files) out.push_back(stampOf(f));
  return out;
}

std::optional<std::string> memoryBytes(const std::string& path) {
  vsi_l_offset length = 0;
  const GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  if (!data) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// The bytes GDAL reads for a reading of a table: its copy's, else the file's.
std::optional<std::string> bytesRead(const SourceText::Reading& r, const fs::path& file) {
  if (r.path == file.string()) return readSource(file);
  return memoryBytes(r.path);
}

// Forgets the tables a folder's last copy still holds once its reading is
// decided again: what was taken out of it is the new copy's, and the copy
// goes with its last reading.
void forgetFolderCopy(const std::string& key, const Entry& was) {
  if (!was.reading.copy) return;
  auto& entries = cache();
  for (const SourceText::Table& t : was.reading.tables) {
    const auto member = entries.find((fs::path(key) / t.file).string());
    if (member != entries.end() && member->second.heldBy == key && member->second.reading.copy == was.reading.copy) {
      entries.erase(member);
    }
  }
}

bool memoryFileExists(const std::string& path) {
  VSIStatBufL st;
  return VSIStatL(path.c_str(), &st) == 0;
}

std::atomic<std::uint64_t> preparedCount{0};

}  // namespace

std::uint64_t SourceText::preparations() { return preparedCount.load(std::memory_order_relaxed); }

const SourceText::Table* SourceText::Reading::table(const std::optional<std::string>& layer) const {
  if (!layer) return tables.empty() ? nullptr : &tables.front();
  if (!byLayer) return nullptr;
  const auto at = std::lower_bound(byLayer->begin(), byLayer->end(), *layer,
                                   [this](std::size_t i, const std::string& name) { return tables[i].layer < name; });
  return at != byLayer->end() && tables[*at].layer == *layer ? &tables[*at] : nullptr;
}

void SourceText::Reading::indexTables() {
  auto order = std::make_shared<std::vector<std::size_t>>(tables.size());
  for (std::size_t i = 0; i < order->size(); ++i) (*order)[i] = i;
  std::stable_sort(order->begin(), order->end(),
                   [this](std::size_t a, std::size_t b) { return tables[a].layer < tables[b].layer; });
  byLayer = std::move(order);
}

// A folder of CSV files is read as GDAL reads it where every table of it
// reads so; else GDAL is given a copy in memory of its tables, each as the
// file alone is read, and none that the file alone is refused: GDAL gives
// up on the whole folder at a table it cannot open (one of one column) and
// would read the others from other bytes than the file alone.
SourceText::Reading SourceText::tablesFolder(const fs::path& source, const std::vector<fs::path>& tables) {
  Reading out{source.string(), {}, std::nullopt, {}};
  std::vector<std::pair<fs::path, Reading>> read;
  bool copied = false;
  for (const fs::path& table : tables) {
    Table t{table.stem().string(), table.filename().string(), std::nullopt, std::nullopt};
    try {
      Reading own = cachedReading(table);
      // A table GDAL cannot open gives up the whole folder: it is left out,
      // refused as the file alone is.
      CStringList options(own.options);
      CPLErrorReset();
      if (!GDALEnv::open(own.path, GDAL_OF_VECTOR | GDAL_OF_READONLY, options)) throw DataError::openFailure(table);
      t.note = own.note;
      copied = copied || own.path != table.string();
      read.emplace_back(table, std::move(own));
    } catch (const DataError& e) {
      t.refusal = e.message();
      copied = true;
    }
    out.tables.push_back(std::move(t));
  }
  out.indexTables();
  if (!copied) return out;
  // Inside a memory folder of its own, as every copy is, which goes with it.
  auto copy = std::make_shared<const MemoryCopy>();
  const std::string name = source.filename().string();
  const std::string folder = copy->folder() + "/" + (name.empty() ? std::string("tables") : name);
  // Made as folders, which GDAL opens as one only so.
  if (VSIMkdir(copy->folder().c_str(), 0755) != 0 || VSIMkdir(folder.c_str(), 0755) != 0) throw DataError::cannotRead(name);
  auto& entries = cache();
  const std::string key = source.string();
  // The tables whose prepared files this copy took over, as their entries
  // were and with each file moved and its way back, so that a failure
  // undoes them all.
  struct Taken {
    std::string table;
    Entry was;
    std::vector<std::pair<std::string, std::string>> files;  // from, to
  };
  std::vector<Taken> taken;
  const auto undoTaken = [&] {
    for (auto t = taken.rbegin(); t != taken.rend(); ++t) {
      for (auto f = t->files.rbegin(); f != t->files.rend(); ++f) SourceText::memoryRename(f->second.c_str(), f->first.c_str());
      entries[t->table] = std::move(t->was);
    }
  };
  try {
    for (const auto& [table, itsReading] : read) {
      const std::string file = table.filename().string();
      // A table's prepared copy is taken in, so that its bytes are held once
      // and its own reading reads them here: moved where no reading handed
      // out reads them where they are, else copied, the held reading keeping
      // its files. One another folder holds (the same folder reached by
      // another path) is copied and left to that folder.
      const auto member = entries.find(table.string());
      const bool itsCopy = itsReading.copy && member != entries.end() && member->second.reading.copy == itsReading.copy &&
                           (!member->second.heldBy || *member->second.heldBy == key);
      const std::string at = fs::path(itsReading.path).parent_path().string();
      std::vector<std::pair<std::string, std::string>> sidecars;  // where read, name
      for (const char* ext : {".csvt", ".prj"}) {
        const std::string sibling = fs::path(file).replace_extension(ext).string();
        sidecars.emplace_back(itsReading.copy ? at + "/" + sibling : fs::path(table).replace_extension(ext).string(), sibling);
      }
      if (itsCopy) taken.push_back(Taken{table.string(), member->second, {}});
      if (itsCopy && !itsReading.copy->lent()) {
        Taken& t = taken.back();
        const auto moveIn = [&](const std::string& from, const std::string& to) {
          if (SourceText::memoryRename(from.c_str(), to.c_str()) != 0) throw DataError::cannotRead(fs::path(to).filename().string());
          t.files.emplace_back(from, to);
        };
        moveIn(itsReading.path, folder + "/" + file);
        for (const auto& [from, sibling] : sidecars) {
          if (memoryFileExists(from)) moveIn(from, folder + "/" + sibling);
        }
      } else {
        const std::optional<std::string> bytes = bytesRead(itsReading, table);
        if (!bytes) continue;
        memoryFile(*bytes, folder + "/" + file, name);
        for (const auto& [from, sibling] : sidecars) {
          const auto b = itsReading.copy ? memoryBytes(from) : readSource(from);
          if (b) memoryFile(*b, folder + "/" + sibling, name);
        }
      }
      if (itsCopy) {
        member->second.reading.path = folder + "/" + file;
        member->second.reading.copy = copy;
        member->second.heldBy = key;
      }
    }
  } catch (...) {
    undoTaken();
    throw;
  }
  out.path = folder;
  out.copy = std::move(copy);
  return out;
}

SourceText::PreparedCSV SourceText::preparedCSV(const std::string& bytes, const std::string& file) {
  preparedCount.fetch_add(1, std::memory_order_relaxed);
  // A spreadsheet's "Unicode text" is UTF-16 with its byte-order mark: read
  // as such, not refused for the NUL bytes of its letters.
  std::optional<std::string> converted;
  std::optional<toolkit::LocalizedText> note;
  // Without its mark, UTF-16 is read as such when it decodes; else the NUL
  // bytes are refused below.
  if (const auto wide = !unicodeMark(bytes) ? unmarkedUTF16(bytes) : std::nullopt) {
    converted = TextDecoder(wide->codePage).decode(bytes);
  }
  if (const auto mark = unicodeMark(bytes)) {
    converted = TextDecoder(mark->codePage).decode(std::string_view(bytes).substr(mark->length));
    if (!converted) {
      throw DataError(L("datakit.sourcetext.begins_as_text_but_holds.61c2d8", {{"file", file}, {"encoding", mark->name}}));
    }
  }
  // GDAL ends a cell at a NUL byte and drops the rest of its line without a
  // word: the file is refused, naming the line as an editor counts it. A file
  // whose first NUL comes before any whole line of text (a GeoPackage, a
  // TIFF, a spreadsheet renamed) is no text at all, and is refused as such.
  {
    const std::string_view text = converted ? std::string_view(*converted) : std::string_view(bytes);
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
      if (!startsAsText(text.substr(0, nul))) throw DataError(L("datakit.sourcetext.is_not_a_text_table.6f2b84", {{"file", file}}));
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
      throw DataError(
          L("datakit.sourcetext.line_of_holds_a_nul.0b9f3d", {{"file", file}, {"line", std::to_string(line)}}));
    }
  }
  // Checked on the text GDAL reads: a GB18030 file grows when made UTF-8.
  const auto readAs = [&](std::string_view text, std::size_t headerGiven) {
    const Records records = recordsOf(text, headerGiven);
    if (records.overlongLine) {
      throw DataError(L("datakit.sourcetext.line_of_is_longer_than.7c41e2",
                        {{"file", file}, {"line", std::to_string(*records.overlongLine)}}));
    }
    return RowsPastHeader{records.rowsPastHeader, records.columns};
  };
  std::optional<DistinctHeader> distinct;
  // The file's own UTF-8 bytes, whose quotes and header were looked at already.
  bool lookedAt = false;
  if (!converted) {
    if (isUTF8(bytes)) {
      auto requoted = withStrayQuotesQuoted(bytes);
      distinct = withDistinctHeader(bytes);
      // Names GDAL gives by themselves need no copy, only their note.
      if (!requoted && (!distinct || !distinct->text) && !namesOneColumn(firstLine(bytes))) {
        return PreparedCSV{std::nullopt, distinct ? std::optional(headerNote(file, *distinct)) : std::nullopt,
                           readAs(bytes, 0)};
      }
      lookedAt = !requoted;
      converted = requoted ? std::move(*requoted) : bytes;
    } else {
      converted = decoded(bytes, "GB18030");
      if (!converted) throw undecodable(file);
      note = assumed(file);
    }
  }
  if (!lookedAt) {
    if (auto requoted = withStrayQuotesQuoted(*converted)) converted = std::move(requoted);
    distinct = withDistinctHeader(*converted);
  }
  if (distinct) {
    const LocalizedText renamed = headerNote(file, *distinct);
    if (distinct->text) converted = std::move(*distinct->text);
    note = note ? LocalizedText::list({*note, renamed}, LocalizedText::same(" ")) : renamed;
  }
  // The separator given to a header of one name ends that name, a column more.
  auto separated = withHeaderSeparated(*converted);
  const RowsPastHeader past = readAs(*converted, separated ? 1 : 0);
  if (separated) converted = std::move(separated);
  return PreparedCSV{std::move(converted), std::move(note), past};
}

SourceText::Reading SourceText::csv(const fs::path& source) {
  const std::string file = source.filename().string();
  const auto bytes = readSource(source);
  if (!bytes) return Reading{source.string(), {}, std::nullopt, {}};
  PreparedCSV prepared = preparedCSV(*bytes, file);
  auto learnt = std::make_shared<Learnt>();
  // Told from the bytes at hand, which the copy without NA cells would
  // otherwise read the file again to look through.
  const std::string_view read = prepared.text ? std::string_view(*prepared.text) : std::string_view(*bytes);
  learnt->naCells = isWellFormedUTF8(read) && NACells::holdsNACells(read);
  if (!prepared.text) {
    return Reading{source.string(), {}, std::move(prepared.note), {}, nullptr, prepared.pastHeader, std::move(learnt)};
  }
  auto copy = std::make_shared<const MemoryCopy>();
  const std::string& folder = copy->folder();
  memoryFile(*prepared.text, folder + "/" + file, file);
  for (const char* ext : {".csvt", ".prj"}) {
    fs::path sibling = source;
    sibling.replace_extension(ext);
    if (auto b = readSource(sibling)) memoryFile(*b, folder + "/" + sibling.filename().string(), file);
  }
  return Reading{folder + "/" + file, {}, std::move(prepared.note), {}, std::move(copy), prepared.pastHeader,
                 std::move(learnt)};
}

namespace {

// The one spelling of a source the cache knows it by: "dir/", "dir//" and
// "./dir" are the folder "dir", and so the folder of each of its tables. A
// GDAL virtual path or an address is kept as written: its doubled slashes
// mean something.
fs::path cachedAs(const fs::path& source) {
  if (toolkit::hasVirtualFilePrefix(source.native()) || toolkit::hasScheme(source.native())) return source;
  fs::path p = toolkit::standardizedFile(source);
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Whether the files a reading was decided from, `count` from `from` on,
// still hold the stamps they had then.
bool stillStamped(const Entry& e, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (stampOf(e.stamped[i]) != e.stamp[i]) return false;
  }
  return true;
}

}  // namespace

std::uint64_t SourceText::filesLooked() { return stampsTaken.load(std::memory_order_relaxed); }

SourceText::Reading SourceText::reading(const fs::path& source, const std::optional<std::string>& table) {
  std::lock_guard<std::mutex> guard(cacheLock);
  return lent(cachedReading(cachedAs(source), table));
}

SourceText::Reading SourceText::cachedReading(const fs::path& source, const std::optional<std::string>& table) {
  auto& entries = cache();
  const std::string key = source.string();
  std::vector<fs::path> gone;  // the tables of a folder's last reading
  // A folder's last reading, whose copy is freed once the next one has taken
  // what it moves out of it.
  std::optional<Entry> was;
  // Asked first, with the files its reading was decided from looked at
  // again and none opened: a folder's reading is decided once per change of
  // the folder (a file added, removed or renamed moves its own stamp) or of
  // one of its tables or their sidecars.
  LookOnce* const scope = LookOnce::current();
  if (auto it = entries.find(key); it != entries.end()) {
    // Within a scope a folder's many files are looked at once. A file's own
    // few (a table and its sidecars, a DBF and its .cpg) are looked at each
    // time: its rows are read from them under the identity hashed then, so
    // a table edited between two reads of the scope is read as it is now.
    const Entry& kept = it->second;
    const std::vector<Table>& tables = kept.reading.tables;
    const bool ofFolder = !tables.empty();
    // A read of one table of a folder looks at the folder itself (a table
    // added, removed or renamed moves its stamp) and at that table's own
    // files alone: the other tables' notes are its own business, looked at
    // when they are read. So reading a folder's tables one by one costs
    // their number, not its square.
    const Table* const asked = table ? kept.reading.table(*table) : nullptr;
    if (ofFolder && scope && scope->looked_.contains(key)) return kept.reading;
    if (asked) {
      const auto at = static_cast<std::size_t>(asked - tables.data());
      if (stillStamped(kept, 0, 1) && stillStamped(kept, 1 + 3 * at, 3)) return kept.reading;
    } else if (stillStamped(kept, 0, kept.stamped.size())) {
      if (scope) scope->looked_.insert(key);
      return kept.reading;
    }
    // The folder's reading, which holds this table's note and refusal, is
    // looked at again at its next ask.
    if (scope && !ofFolder) scope->looked_.erase(source.parent_path().string());
    // A copy no longer read goes with its last reading, whatever the one that follows.
    if (!it->second.reading.tables.empty()) {
      was = std::move(it->second);
      for (const Table& t : was->reading.tables) gone.push_back(source / t.file);
    }
    entries.erase(it);
  }
  const std::string ext = MapDocument::extensionOf(source);
  std::optional<fs::path> dbfPath;
  if (ext == "shp" || ext == "dbf") dbfPath = dbfFile(source);
  if (scope) scope->looked_.insert(key);
  // The map document opens "csv" files as tables, and so a folder of them.
  std::optional<std::vector<fs::path>> tables;
  std::vector<fs::path> stamped;
  if (dbfPath) {
    stamped = {*dbfPath, fs::path(*dbfPath).replace_extension(".cpg")};
  } else if (ext == "csv") {
    stampedTable(source, stamped);
  } else {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
      if (was) forgetFolderCopy(key, *was);
      return Reading{key, {}, std::nullopt, {}};
    }
    // The folder's own stamp before its listing: a file added meanwhile
    // moves it past the one kept.
    std::vector<std::string> stamp{stampOf(source)};
    stamped = {source};
    tables = csvTablesIn(source);
    for (const fs::path& table : tables.value_or(std::vector<fs::path>{})) {
      stampedTable(table, stamped);
      for (auto at = stamped.end() - 3; at != stamped.end(); ++at) stamp.push_back(stampOf(*at));
    }
    // A table gone from the folder is read no more.
    for (const fs::path& table : gone) {
      if (tables && std::binary_search(tables->begin(), tables->end(), table)) continue;
      entries.erase(table.string());
    }
    GDALEnv::setUp();
    Reading r;
    try {
      r = tables ? tablesFolder(source, *tables) : Reading{key, {}, std::nullopt, {}};
    } catch (...) {
      if (was) forgetFolderCopy(key, *was);
      throw;
    }
    if (was) forgetFolderCopy(key, *was);
    entries[key] = Entry{std::move(stamped), std::move(stamp), r};
    return r;
  }
  std::vector<std::string> stamp = stampsOf(stamped);
  GDALEnv::setUp();
  Reading r = dbfPath ? dbf(*dbfPath, source) : csv(source);
  entries[key] = Entry{std::move(stamped), std::move(stamp), r};
  return r;
}

namespace {

// The first record of a CSV text as written, up to its first line break
// outside quotes; nothing when it does not end within the bytes read.
std::optional<std::string> firstRecord(const std::string& path) {
  constexpr std::size_t kLimit = std::size_t{1} << 22;
  const VSIFileHandle f(VSIFOpenL(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::string bytes;
  // A header fits a few thousand bytes: a larger read would take the whole
  // of a small table again at every open.
  char buffer[4096];
  bool quoted = false;
  std::optional<std::size_t> end;
  while (!end && bytes.size() < kLimit) {
    const std::size_t got = VSIFReadL(buffer, 1, sizeof buffer, f.get());
    for (std::size_t i = 0; i < got && !end; ++i) {
      if (buffer[i] == '"') quoted = !quoted;
      if (!quoted && (buffer[i] == '\n' || buffer[i] == '\r')) end = bytes.size() + i;
    }
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (!end) {
    if (quoted || bytes.size() >= kLimit) return std::nullopt;
    end = bytes.size();
  }
  bytes.resize(*end);
  bytes.erase(0, utf8MarkLength(bytes));
  return bytes;
}

std::string withoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

// GDAL's CSV driver drops every quote from the names of its header, a quote
// written into a name (q"uote, or "q""uote" quoted) included. The names go
// back to the header's own where the header, split by one of the separators
// GDAL detects, differs from GDAL's names in those quotes alone.
void keepWrittenNames(OGRLayerH layer, const std::string& path) {
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  const int count = OGR_FD_GetFieldCount(defn);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
  const std::optional<std::string> record = firstRecord(path);
  if (!record || record->find('"') == std::string::npos) return;
  for (const char delimiter : {',', ';', '\t', '|', ' '}) {
    const std::vector<std::string> written = cells(*record, delimiter);
    if (written.size() != names.size()) continue;
    // An empty header cell keeps the name GDAL gives it ("field_" and its
    // position).
    const auto unnamed = [&](std::size_t i) {
      return written[i].empty() && names[i] == "field_" + std::to_string(i + 1);
    };
    bool same = true, dropped = false;
    for (std::size_t i = 0; i < names.size() && same; ++i) {
      if (unnamed(i)) continue;
      same = withoutQuotes(written[i]) == names[i];
      dropped = dropped || written[i] != names[i];
    }
    if (!same) continue;
    if (!dropped) return;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!unnamed(i)) OGR_Fld_SetName(OGR_FD_GetFieldDefn(defn, static_cast<int>(i)), written[i].c_str());
    }
    return;
  }
}

// Each table's names as its header writes them: a folder's tables each
// from its own file, as the file alone.
void keepWrittenNames(GDALDatasetH ds, const SourceText::Reading& r) {
  GDALDriverH driver = GDALGetDatasetDriver(ds);
  if (!driver || std::string(GDALGetDriverShortName(driver)) != "CSV") return;
  if (r.tables.empty()) {
    if (OGRLayerH layer = GDALDatasetGetLayer(ds, 0)) keepWrittenNames(layer, r.path);
    return;
  }
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i) {
    OGRLayerH layer = GDALDatasetGetLayer(ds, i);
    if (const SourceText::Table* table = r.table(std::string(OGR_L_GetName(layer)))) {
      keepWrittenNames(layer, r.path + "/" + table->file);
    }
  }
}

}  // namespace

OGRLayerH SourceText::layerOf(GDALDatasetH ds, const std::optional<std::string>& name, const std::string& file) {
  if (GDALDatasetGetLayerCount(ds) <= 0) return nullptr;
  if (!name) return GDALDatasetGetLayer(ds, 0);
  if (OGRLayerH layer = GDALDatasetGetLayerByName(ds, name->c_str())) return layer;
  throw DataError(L("datakit.sourcetext.no_longer_holds_the_layer.5d19e3", {{"file", file}, {"layer", *name}}));
}

namespace {
std::atomic<std::uint64_t> openCount{0};
}  // namespace

std::uint64_t SourceText::opens() { return openCount.load(std::memory_order_relaxed); }

SourceText::ReadDataset SourceText::open(const fs::path& source, unsigned flags, const std::vector<std::string>& options) {
  return open(reading(source), flags, options);
}

SourceText::ReadDataset SourceText::open(Reading r, unsigned flags, const std::vector<std::string>& options) {
  openCount.fetch_add(1, std::memory_order_relaxed);
  CStringList list;
  for (const auto& o : options) list.add(o);
  for (const auto& o : r.options) {
    if (std::find(options.begin(), options.end(), o) == options.end()) list.add(o);
  }
  DatasetHandle opened = GDALEnv::open(r.path, flags, list);
  ReadDataset ds(opened.release(), ReadingClose{});
  ds.get_deleter().reading = std::move(r);
  return ds;
}

SourceText::ReadDataset SourceText::openEvenRefused(const fs::path& source, unsigned flags,
                                                    const std::vector<std::string>& options) {
  try {
    return open(source, flags, options);
  } catch (const DataError&) {
    return GDALEnv::open(source.string(), flags, CStringList(options));
  }
}

SourceText::ReadDataset SourceText::openVector(const fs::path& source, const std::vector<std::string>& options) {
  ReadDataset ds = open(source, GDAL_OF_VECTOR, options);
  if (ds) keepWrittenNames(ds.get(), ds.get_deleter().reading);
  return ds;
}

}  // namespace kestrow::data
