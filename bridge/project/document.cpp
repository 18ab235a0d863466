#include "project/document.h"

#include "toolkit/atomic_file.h"
#include "toolkit/paths.h"
#include "toolkit/stored_json.h"

namespace fs = std::filesystem;

namespace kestrow::project {
namespace {

constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// nlohmann::json keeps object members in a std::map, whose byte order is the
// code-point order of UTF-8 keys.
nlohmann::json sortedCopy(const toolkit::Json& j) {
  switch (j.type()) {
    case toolkit::Json::value_t::object: {
      nlohmann::json o = nlohmann::json::object();
      for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = sortedCopy(it.value());
      return o;
    }
    case toolkit::Json::value_t::array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : j) a.push_back(sortedCopy(e));
      return a;
    }
    case toolkit::Json::value_t::string: return j.get<std::string>();
    case toolkit::Json::value_t::boolean: return j.get<bool>();
    case toolkit::Json::value_t::number_integer: return j.get<std::int64_t>();
    case toolkit::Json::value_t::number_unsigned: return j.get<std::uint64_t>();
    case toolkit::Json::value_t::number_float: return j.get<double>();
    default: return nullptr;
  }
}

}  // namespace

std::string documentText(const toolkit::Json& value) { return sortedCopy(value).dump(2) + "\n"; }

void writeDocument(const fs::path& file, const toolkit::Json& value) {
  toolkit::writeFileAtomically(file, documentText(value));
}

std::string readDocumentBytes(const fs::path& file) {
  return toolkit::readNamedFile(file, kMaxDocumentBytes, "cannot read the document");
}

toolkit::Json readDocument(const fs::path& file) { return toolkit::parseStoredJsonDocument(readDocumentBytes(file)); }

namespace {

using toolkit::Json;

const Json& at(const Json& j, const std::string& key) {
  static const Json absent;
  if (!j.is_object()) return absent;
  const auto it = j.find(key);
  return it == j.end() ? absent : *it;
}

// One value of the read document against what was opened and is written now
// at its place; null when nothing of it is kept.
Json keptValue(const Json& read, const Json& opened, const Json& now) {
  // A setting stored as null reads as the default: the null is the user's
  // until that setting changes. Null itself says "nothing kept" here, so a
  // kept null travels as a discarded value, which layOver writes as null.
  if (read.is_null()) return !opened.is_null() && now == opened ? Json(Json::value_t::discarded) : Json();
  if (opened.is_null()) return now.is_null() ? read : Json();
  if (read.is_object() && opened.is_object()) {
    Json kept = keptAsRead(read, opened, now);
    return kept.empty() ? Json() : kept;
  }
  // Entries past those this version read (more panels than it holds) are
  // kept while it still writes as many as it opened with.
  if (read.is_array() && opened.is_array() && read.size() >= opened.size()) {
    if (!now.is_array() || now.size() != opened.size()) return Json();
    Json kept = Json::array();
    bool any = read.size() > opened.size();
    for (std::size_t i = 0; i < read.size(); ++i) {
      Json element = i < opened.size() ? keptValue(read[i], opened[i], now[i]) : read[i];
      any = any || !element.is_null();
      kept.push_back(std::move(element));
    }
    return any ? kept : Json();
  }
  // Equal as numbers is not enough: 7 is not written back as 7.0.
  const bool same = read == opened && read.type() == opened.type();
  return !same && now == opened ? read : Json();
}

}  // namespace

Json keptAsRead(const Json& read, const Json& opened, const Json& now) {
  Json kept = Json::object();
  if (!read.is_object()) return kept;
  for (const auto& [key, value] : read.items()) {
    if (Json mine = keptValue(value, at(opened, key), at(now, key)); !mine.is_null()) kept[key] = std::move(mine);
  }
  return kept;
}

void layOver(Json& written, const Json& kept) {
  if (kept.is_object() && written.is_object()) {
    for (const auto& [key, value] : kept.items()) {
      if (written.contains(key)) {
        layOver(written[key], value);
      } else {
        written[key] = value;
      }
    }
  } else if (kept.is_array() && written.is_array() && kept.size() >= written.size()) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i >= written.size()) {
        written.push_back(kept[i].is_discarded() ? Json() : kept[i]);
      } else if (!kept[i].is_null()) {
        layOver(written[i], kept[i]);
      }
    }
  } else {
    written = kept.is_discarded() ? Json() : kept;
  }
}

}  // namespace kestrow::project
