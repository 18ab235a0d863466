#include "project/document.h"

#include <cstdint>
#include <map>
#include <vector>

#include "toolkit/atomic_file.h"
#include "toolkit/paths.h"
#include "toolkit/stored_json.h"

namespace fs = std::filesystem;

namespace kestrow::project {
namespace {

constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;

// The binary subtype of a number kept as read; a parsed document holds no
// binary value.
constexpr std::uint64_t kNumberAsRead = 0x6e;

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// As nlohmann's dump(2) writes, with the members of every object in the byte
// order of their UTF-8 keys, which is their code-point order.
void writeValue(const toolkit::Json& j, int level, std::string& out) {
  switch (j.type()) {
    case toolkit::Json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        return;
      }
      std::map<std::string, const toolkit::Json*> members;
      for (auto it = j.begin(); it != j.end(); ++it) members.emplace(it.key(), &it.value());
      out += "{\n";
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        out += toolkit::Json(key).dump();
        out += ": ";
        writeValue(*value, level + 1, out);
      }
      out += "\n";
      indent(out, level);
      out += "}";
      return;
    }
    case toolkit::Json::value_t::array: {
      if (j.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (i) out += ",\n";
        indent(out, level + 1);
        writeValue(j[i], level + 1, out);
      }
      out += "\n";
      indent(out, level);
      out += "]";
      return;
    }
    case toolkit::Json::value_t::binary: {
      const auto& bytes = j.get_binary();
      if (bytes.has_subtype() && bytes.subtype() == kNumberAsRead) {
        out.append(bytes.begin(), bytes.end());
      } else {
        out += "null";
      }
      return;
    }
    case toolkit::Json::value_t::discarded: out += "null"; return;
    default: out += j.dump(); return;
  }
}

}  // namespace

std::string documentText(const toolkit::Json& value) {
  std::string out;
  writeValue(value, 0, out);
  out += "\n";
  return out;
}

toolkit::Json numberAsRead(const std::string& text) {
  return toolkit::Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberAsRead);
}

toolkit::Json withNumbersAsRead(toolkit::Json document, const toolkit::NumberTexts& numbers) {
  for (const auto& [pointer, text] : numbers) {
    const toolkit::Json::json_pointer at(pointer);
    if (document.contains(at) && document[at].is_number()) document[at] = numberAsRead(text);
  }
  return document;
}

void writeDocument(const fs::path& file, const toolkit::Json& value) {
  toolkit::writeFileAtomically(file, documentText(value));
}

std::string readDocumentBytes(const fs::path& file) {
  return toolkit::readNamedFile(file, kMaxDocumentBytes, "cannot read the document");
}

toolkit::Json readDocument(const fs::path& file, toolkit::NumberTexts* numbers) {
  return toolkit::parseStoredJsonDocument(readDocumentBytes(file), 512, numbers);
}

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
    if (!now.is_array()) return Json();
    if (now.size() != opened.size()) {
      // Another number of entries (a layout given another template): each
      // entry at a place both have keeps what it held that nothing of this
      // version read; those past the opened ones are not kept.
      Json kept = Json::array();
      bool any = false;
      for (std::size_t i = 0; i < now.size(); ++i) {
        Json element = i < opened.size() ? keptValue(read[i], opened[i], now[i]) : Json();
        any = any || !element.is_null();
        kept.push_back(std::move(element));
      }
      return any ? kept : Json();
    }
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
    // A member of another version stored as null is kept as read, as any
    // member no field reads.
    const bool unknownNull = value.is_null() && !(opened.is_object() && opened.contains(key)) &&
                             !(now.is_object() && now.contains(key));
    if (unknownNull) {
      kept[key] = Json(Json::value_t::discarded);
    } else if (Json mine = keptValue(value, at(opened, key), at(now, key)); !mine.is_null()) {
      kept[key] = std::move(mine);
    }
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
