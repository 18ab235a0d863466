#include "toolkit/json_coding.h"

#include <cmath>
#include <limits>

namespace kestrow::toolkit {

std::string codingPathText(const CodingPath& path) {
  std::string out;
  for (const auto& k : path) {
    if (k.index) {
      out += "[" + std::to_string(*k.index) + "]";
    } else {
      if (!out.empty()) out += ".";
      out += k.key;
    }
  }
  return out;
}

namespace {
std::string describe(DecodingError::Kind kind, const CodingPath& path, const std::string& text) {
  const char* name = "";
  switch (kind) {
    case DecodingError::Kind::keyNotFound: name = "key not found"; break;
    case DecodingError::Kind::typeMismatch: name = "type mismatch"; break;
    case DecodingError::Kind::valueNotFound: name = "value not found"; break;
    case DecodingError::Kind::dataCorrupted: name = "data corrupted"; break;
  }
  std::string where = codingPathText(path);
  return std::string(name) + (where.empty() ? std::string() : " at " + where) + ": " + text;
}

const char* kindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}
}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
    : std::runtime_error(describe(kind, codingPath, debugDescription)),
      kind_(kind),
      path_(std::move(codingPath)),
      description_(std::move(debugDescription)) {}

namespace {

// Whether some container opens deeper than maxDepth levels. The brackets
// outside strings are the parser's containers for as long as the text is valid
// JSON. Counting them here keeps the plain parser: its callback form rescans
// the enclosing array at the end of every object, quadratic in array length.
bool nestedDeeperThan(std::string_view bytes, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Json parseJsonDocument(std::string_view bytes, std::size_t maxDepth) {
  const bool tooDeep = nestedDeeperThan(bytes, maxDepth);
  Json doc;
  try {
    // Syntax errors come first, as they always have; the parser itself keeps
    // its own stack, so even hostile depths do not exhaust the thread's.
    doc = Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        std::string("The given data was not valid JSON. ") + e.what());
  }
  if (tooDeep) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "The given data is nested more than " + std::to_string(maxDepth) + " levels deep.");
  }
  return doc;
}

namespace coding {

CodingPath appended(const CodingPath& path, std::string key) {
  CodingPath p = path;
  p.push_back(CodingKey::member(std::move(key)));
  return p;
}

CodingPath appended(const CodingPath& path, std::size_t index) {
  CodingPath p = path;
  p.push_back(CodingKey::element(index));
  return p;
}

void typeMismatch(const CodingPath& path, std::string_view expected, const Json& got) {
  throw DecodingError(DecodingError::Kind::typeMismatch, path,
                      "Expected " + std::string(expected) + " but found " + kindName(got) + " instead.");
}

void corrupted(const CodingPath& path, std::string description) {
  throw DecodingError(DecodingError::Kind::dataCorrupted, path, std::move(description));
}

std::string readString(const Json& j, const CodingPath& path) {
  if (!j.is_string()) typeMismatch(path, "a string", j);
  return j.get<std::string>();
}

bool readBool(const Json& j, const CodingPath& path) {
  if (!j.is_boolean()) typeMismatch(path, "a boolean", j);
  return j.get<bool>();
}

double readDouble(const Json& j, const CodingPath& path) {
  if (!j.is_number()) typeMismatch(path, "a number", j);
  return j.get<double>();
}

std::int64_t readInt(const Json& j, const CodingPath& path) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      corrupted(path, "Number " + std::to_string(u) + " does not fit in a signed 64-bit integer.");
    }
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_float()) {
    // A whole number written with a point or an exponent still counts.
    double d = j.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2233720368547758e18) {
      return static_cast<std::int64_t>(d);
    }
    corrupted(path, "Number " + j.dump() + " is not a whole number.");
  }
  typeMismatch(path, "an integer", j);
}

std::vector<std::string> readStrings(const Json& j, const CodingPath& path) {
  return readArray(j, path, readString);
}

std::vector<double> readDoubles(const Json& j, const CodingPath& path) {
  return readArray(j, path, readDouble);
}

ObjectReader::ObjectReader(const Json& j, CodingPath path) : object_(&j), path_(std::move(path)) {
  if (!j.is_object()) typeMismatch(path_, "an object", j);
}

const Json* ObjectReader::find(std::string_view key) const {
  auto it = object_->find(key);
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& ObjectReader::require(std::string_view key) const {
  auto it = object_->find(key);
  if (it == object_->end()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, path_,
                        "No value associated with key \"" + std::string(key) + "\".");
  }
  if (it->is_null()) {
    throw DecodingError(DecodingError::Kind::valueNotFound, pathOf(key),
                        "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
  }
  return *it;
}

}  // namespace coding
}  // namespace kestrow::toolkit
