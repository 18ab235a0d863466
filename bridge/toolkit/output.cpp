/*
 * Converts the declared outputs of a tool and their field styles to and from JSON, and answers two
 * lookups by name: whether a style applies to a field, and which instance of an output a result id
 * stands for. Reading goes through an ObjectReader that carries the coding path, and the enum's
 * text goes through OutputTypes in both directions. Optional members that are unset are left out
 * when writing, so a key's absence survives a round trip. A new member has to be added to both
 * fromJSON and toJSON.
 */
#include "toolkit/output.h"

#include <limits>

namespace kestrow::toolkit {

using namespace coding;

std::string_view OutputTypes::rawValue(OutputType t) {
  switch (t) {
    case OutputType::table: return "table";
    case OutputType::field: return "field";
    case OutputType::raster: return "raster";
    case OutputType::chart: return "chart";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "table";
}

// Must accept exactly the texts rawValue gives, or written JSON could not be read back. The match
// is case-sensitive, and other text gives nothing.
std::optional<OutputType> OutputTypes::fromRawValue(std::string_view text) {
  if (text == "table") return OutputType::table;
  if (text == "field") return OutputType::field;
  if (text == "raster") return OutputType::raster;
  if (text == "chart") return OutputType::chart;
  return std::nullopt;
}

// `fields` is a pattern in which * stands for any run of characters, even none. It is split at its
// stars: the first piece must start the name, the last must end it, and those between must occur
// in order. For "a*b*c" and "a1b2c", the tail "1b2c" becomes "2c" once b is found, and it ends in
// c.
bool FieldStyle::matches(std::string_view name) const {
  // A style without a pattern applies to every field.
  if (!fields) return true;
  std::vector<std::string_view> pieces;
  std::string_view rest(*fields);
  for (;;) {
    std::size_t star = rest.find('*');
    pieces.push_back(rest.substr(0, star));
    if (star == std::string_view::npos) break;
    rest.remove_prefix(star + 1);
  }
  if (pieces.size() == 1) return name == pieces.front();
  if (name.substr(0, pieces.front().size()) != pieces.front()) return false;
  std::string_view tail = name.substr(pieces.front().size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // An empty middle piece (two adjacent stars) is found at once.
    std::size_t at = tail.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    tail.remove_prefix(at + pieces[i].size());
  }
  const std::string_view last = pieces.back();
  // Checked against what is left of the name, not the whole of it, so one character cannot serve
  // two pieces: "ab*b" does not match "ab".
  return tail.size() >= last.size() && tail.substr(tail.size() - last.size()) == last;
}

const std::vector<std::string>& FieldStyle::paletteNameList() {
  static const std::vector<std::string> names = {
      "BrBG",    "PiYG",   "PRGn",    "PuOr",   "RdBu",   "RdGy",   "RdYlBu", "RdYlGn", "Spectral",
      "Accent",  "Dark2",  "Paired",  "Pastel1", "Pastel2", "Set1",  "Set2",   "Set3",   "Blues",
      "BuGn",    "BuPu",   "GnBu",    "Greens", "Greys",  "Oranges", "OrRd",  "PuBu",   "PuBuGn",
      "PuRd",    "Purples", "RdPu",   "Reds",   "YlGn",   "YlGnBu", "YlOrBr", "YlOrRd"};
  return names;
}

const std::set<std::string, std::less<>>& FieldStyle::paletteNames() {
  // Built from the list, so the two cannot disagree. The transparent comparison lets a string_view
  // be looked up without making a string.
  static const std::set<std::string, std::less<>> names(paletteNameList().begin(), paletteNameList().end());
  return names;
}

FieldStyle FieldStyle::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  FieldStyle s;
  s.fields = r.optional("fields", readString);
  s.palette = r.required("palette", readString);
  s.reverse = r.optional("reverse", readBool);
  s.classes = r.optional("classes", readInt);
  s.categorical = r.optional("categorical", readBool);
  s.min = r.optional("min", readDouble);
  s.max = r.optional("max", readDouble);
  s.quantiles = r.optional("quantiles", readDoubles);
  s.midpoint = r.optional("midpoint", readDouble);
  return s;
}

Json FieldStyle::toJSON() const {
  Json j = Json::object();
  if (fields) j["fields"] = *fields;
  j["palette"] = palette;
  if (reverse) j["reverse"] = *reverse;
  if (classes) j["classes"] = *classes;
  if (categorical) j["categorical"] = *categorical;
  if (min) j["min"] = *min;
  if (max) j["max"] = *max;
  if (quantiles) j["quantiles"] = *quantiles;
  if (midpoint) j["midpoint"] = *midpoint;
  return j;
}

// Gives 0 for the output's own id and n for "id_n" when the output is repeated: with id "map",
// "map_12" is 12, while "map_0", "map_012" and "map_x" are nothing.
std::optional<std::int64_t> Output::instance(std::string_view resultId) const {
  if (resultId == id) return 0;
  if (!isRepeated()) return std::nullopt;
  // The length is tested first. It keeps the index of the underscore in range and leaves at least
  // one character for suffix.front() below.
  if (resultId.size() <= id.size() + 1 || resultId.substr(0, id.size()) != id || resultId[id.size()] != '_') {
    return std::nullopt;
  }
  std::string_view suffix = resultId.substr(id.size() + 1);
  // Refusing a leading zero gives each instance number a single spelling, and keeps 0 for the bare
  // id.
  if (suffix.front() == '0') return std::nullopt;
  std::int64_t n = 0;
  for (char c : suffix) {
    if (c < '0' || c > '9') return std::nullopt;
    // A number beyond the 64-bit range is no instance number.
    if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n >= 1 ? std::optional<std::int64_t>(n) : std::nullopt;
}

Output Output::fromJSON(const Json& j, const CodingPath& path) {
  ObjectReader r(j, path);
  Output o;
  o.id = r.required("id", readString);
  // The type is read as text and mapped by fromRawValue.
  o.type = r.required("type", [](const Json& v, const CodingPath& p) {
    return readEnum<OutputType>(v, p, OutputTypes::fromRawValue, "OutputType");
  });
  o.title = r.required("title", readRecord<LocalizedText>);
  o.help = r.optional("help", readRecord<LocalizedText>);
  o.chart = r.optional("chart", readString);
  o.of = r.optional("of", readString);
  o.optional = r.optional("optional", readBool);
  o.repeat = r.optional("repeat", readBool);
  o.repeatOver = r.optional("repeatOver", readString);
  o.pages = r.optional("pages", readBool);
  o.styles = r.optional("styles", readRecords<FieldStyle>);
  return o;
}

Json Output::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["type"] = std::string(OutputTypes::rawValue(type));
  j["title"] = title.toJSON();
  if (help) j["help"] = help->toJSON();
  if (chart) j["chart"] = *chart;
  if (of) j["of"] = *of;
  if (optional) j["optional"] = *optional;
  if (repeat) j["repeat"] = *repeat;
  if (repeatOver) j["repeatOver"] = *repeatOver;
  if (pages) j["pages"] = *pages;
  if (styles) j["styles"] = recordsJSON(*styles);
  return j;
}

}  // namespace kestrow::toolkit
