/*
 * Turns JSON text into a typed tree and back, and reads, hashes and prints that tree. Text goes
 * through parseJsonDocument to a Json, which fromJSON copies recursively into JSONValue nodes;
 * toJSON makes the same trip in reverse, while jsonText writes straight from the tree. The
 * switches rely on kind() being the variant's index, so the order of Kind and that of the
 * variant's alternatives must stay in step. Typed reads convert nothing: a value of another kind
 * gives nullopt or nullptr.
 */
#include "toolkit/json_value.h"

#include <cmath>
#include <cstring>

#include "toolkit/hashing.h"
#include "toolkit/num.h"

namespace kestrow::toolkit {
namespace {


// Escapes the quote, the backslash and bytes up to 0x1F, and copies all other bytes as they are,
// so UTF-8 sequences, "/" and 0x7F pass through unchanged.
void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xE6 would be negative, pass the 0x1F test below
    // and index hex out of range.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c <= 0x1F) {
          // Backspace and form feed too: the four-digit form, never \b or \f.
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

JSONValue JSONValue::object(std::vector<std::pair<std::string, JSONValue>> pairs) {
  Object o;
  // Assigning over an existing key makes the last value win; emplace would keep the first. The
  // pairs were taken by value, so their parts can be moved out.
  for (auto& [k, v] : pairs) o.insert_or_assign(std::move(k), std::move(v));
  return JSONValue(std::move(o));
}

std::optional<bool> JSONValue::bool_() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<double> JSONValue::number() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::int_() const {
  auto* d = std::get_if<double>(&v_);
  // Infinity equals its own truncation, so it needs the isfinite test; 3.5 fails because it
  // truncates to 3.
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
  // Above 2^53 doubles lie at least 2 apart, so a value there may be a rounded neighbour of the
  // integer that was meant. The bound also keeps the cast within int64 range.
  if (std::fabs(*d) > 9007199254740992.0) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

// These three point into this value without copying, so a result must not outlive the value or a
// change of its content.
const std::string* JSONValue::string() const { return std::get_if<std::string>(&v_); }
const JSONValue::Array* JSONValue::array() const { return std::get_if<Array>(&v_); }
const JSONValue::Object* JSONValue::object() const { return std::get_if<Object>(&v_); }

std::optional<std::vector<double>> JSONValue::numbers() const {
  const Array* a = array();
  if (!a) return std::nullopt;
  std::vector<double> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    auto n = e.number();
    // One element of another kind voids the whole list: [1,"2"] gives nullopt, not [1].
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::optional<std::vector<std::string>> JSONValue::strings() const {
  const Array* a = array();
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    const std::string* s = e.string();
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

const JSONValue* JSONValue::member(std::string_view key) const {
  const Object* o = object();
  if (!o) return nullptr;
  // The map's std::less<> compares a string_view with the keys directly, so no temporary string is
  // built.
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// Nested values append to the same buffer, which spares a string per level. What out already holds
// is kept.
void JSONValue::appendJsonText(std::string& out) const {
  switch (kind()) {
    case Kind::null: out += "null"; break;
    case Kind::bool_: out += std::get<bool>(v_) ? "true" : "false"; break;
    case Kind::number: {
      double d = std::get<double>(v_);
      // JSON has no NaN or infinity. Such a number reads back as null, so text does not round-trip
      // it.
      out += std::isfinite(d) ? Num::short_(d) : std::string("null");
      break;
    }
    case Kind::string: appendQuoted(out, std::get<std::string>(v_)); break;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : std::get<Array>(v_)) {
        if (!first) out.push_back(',');
        first = false;
        e.appendJsonText(out);
      }
      out.push_back(']');
      break;
    }
    case Kind::object: {
      // std::map orders UTF-8 keys bytewise, which is code point order.
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : std::get<Object>(v_)) {
        if (!first) out.push_back(',');
        first = false;
        // Keys need the same escaping as texts, since a key may hold quotes or control characters.
        appendQuoted(out, k);
        out.push_back(':');
        v.appendJsonText(out);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string JSONValue::jsonText() const {
  std::string out;
  appendJsonText(out);
  return out;
}

JSONValue JSONValue::parse(std::string_view text) { return fromJSON(parseJsonDocument(text)); }

// The path grows by an index or a key at each level, so that a failure deep in the tree can say
// where it happened.
JSONValue JSONValue::fromJSON(const Json& j, const CodingPath& path) {
  switch (j.type()) {
    case Json::value_t::null: return JSONValue();
    case Json::value_t::boolean: return JSONValue(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // Integers become doubles as well, so those beyond 2^53 may be rounded: 18446744073709551615
    // is held as 2^64.
    case Json::value_t::number_float: return JSONValue(j.get<double>());
    case Json::value_t::string: return JSONValue(j.get<std::string>());
    case Json::value_t::array: {
      Array a;
      a.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) a.push_back(fromJSON(j[i], coding::appended(path, i)));
      return JSONValue(std::move(a));
    }
    case Json::value_t::object: {
      Object o;
      for (auto it = j.begin(); it != j.end(); ++it) {
        o.insert_or_assign(it.key(), fromJSON(it.value(), coding::appended(path, it.key())));
      }
      return JSONValue(std::move(o));
    }
    default: break;
  }
  // Reached for nlohmann's kinds that JSON text cannot express, such as binary. The call must not
  // return, because no value follows it.
  coding::corrupted(path, "not a JSON value");
}

Json JSONValue::toJSON() const {
  switch (kind()) {
    case Kind::null: return Json();
    case Kind::bool_: return Json(std::get<bool>(v_));
    // Numbers leave as nlohmann floats even when integral, so its dump shows 1.0 where jsonText
    // writes 1.
    case Kind::number: return Json(std::get<double>(v_));
    case Kind::string: return Json(std::get<std::string>(v_));
    case Kind::array: {
      Json a = Json::array();
      for (const auto& e : std::get<Array>(v_)) a.push_back(e.toJSON());
      return a;
    }
    case Kind::object: {
      // The map's keys are distinct already: appended in place, where
      // ordered_json's operator[] would search every member before each one.
      Json o = Json::object();
      auto& members = o.get_ref<Json::object_t&>();
      members.reserve(std::get<Object>(v_).size());
      for (const auto& [k, v] : std::get<Object>(v_)) members.emplace_back(k, v.toJSON());
      return o;
    }
  }
  return Json();
}

// Must agree with operator==: values that compare equal have to hash alike, or unordered
// containers would hold duplicates.
std::size_t JSONValue::hashValue() const {
  std::size_t seed = 0;
  // The index separates kinds whose contents could hash alike, such as true and the text "true".
  hashMix(seed, v_.index());
  switch (kind()) {
    case Kind::null: break;
    case Kind::bool_: hashMix(seed, std::get<bool>(v_) ? 1 : 0); break;
    case Kind::number: {
      // 0.0 and -0.0 compare equal, so hashDouble has to give both the same hash.
      hashMix(seed, hashDouble(std::get<double>(v_)));
      break;
    }
    case Kind::string: hashMix(seed, std::hash<std::string>{}(std::get<std::string>(v_))); break;
    case Kind::array: {
      const auto& a = std::get<Array>(v_);
      hashMix(seed, a.size());
      for (const auto& e : a) hashMix(seed, e.hashValue());
      break;
    }
    case Kind::object: {
      // Members are kept sorted, so the walk does not depend on insertion order.
      const auto& o = std::get<Object>(v_);
      hashMix(seed, o.size());
      for (const auto& [k, v] : o) {
        hashMix(seed, std::hash<std::string>{}(k));
        hashMix(seed, v.hashValue());
      }
      break;
    }
  }
  return seed;
}

}  // namespace kestrow::toolkit
