#pragma once
// Decoding of JSON-mapped records: the reader's error with the key path of the
// failing value, and small readers for required and optional members.
//
// Rules shared by every record: a missing member and a member given as null are
// both absent; members a record does not know are ignored; enumerations are
// exact, case-sensitive texts. Encoding writes members in declaration order
// (hence ordered_json) and leaves absent members out.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrow::toolkit {

using Json = nlohmann::ordered_json;

// An empty object with room for `members` members. An ordered object copies,
// rather than moves, the members it holds each time it grows (its member
// names are constant, so moving them might throw): a large member put in
// early, a list of thousands of texts or a drawing, would be copied whole
// again by every member added after it.
inline Json objectWithRoom(std::size_t members) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(members);
  return object;
}

// One step of a coding path: an object key or an array index.
struct CodingKey {
  std::string key;
  std::optional<std::size_t> index;
  static CodingKey member(std::string k) { return {std::move(k), std::nullopt}; }
  static CodingKey element(std::size_t i) { return {std::string(), i}; }
};
using CodingPath = std::vector<CodingKey>;

// Dotted text of a path, e.g. "params[2].label".
std::string codingPathText(const CodingPath& path);

class DecodingError : public std::runtime_error {
 public:
  enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };
  DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription);
  Kind kind() const noexcept { return kind_; }
  const CodingPath& codingPath() const noexcept { return path_; }
  const std::string& debugDescription() const noexcept { return description_; }

 private:
  Kind kind_;
  CodingPath path_;
  std::string description_;
};

// A number whose magnitude no double holds (1e999): the text is JSON, yet
// its value cannot be read.
class NumberOutOfRange : public DecodingError {
 public:
  explicit NumberOutOfRange(std::string number);
  const std::string& number() const noexcept { return number_; }

 private:
  std::string number_;
};

// A text that is no JSON document, with what went wrong first and where: a
// host that sent it needs to know which of its bytes to look at.
class JsonSyntaxError : public DecodingError {
 public:
  enum class Cause {
    // Nothing but white space, or no text at all.
    empty,
    // A byte JSON does not allow where it stands.
    unexpected,
    // The text stops inside its value.
    endsEarly,
    // A control character inside a string, where JSON wants an escape.
    controlCharacter,
    // A \uD800-\uDFFF escape without the other half of its pair.
    loneSurrogate,
    // A second value begins after the first has ended.
    secondValue,
    // Containers nested deeper than the reader's limit.
    tooDeep,
  };
  JsonSyntaxError(Cause cause, std::size_t byte, std::size_t maxDepth, std::string description);
  Cause cause() const noexcept { return cause_; }
  // The 1-based position of the byte the cause names (unused for empty,
  // endsEarly and tooDeep).
  std::size_t byte() const noexcept { return byte_; }
  std::size_t maxDepth() const noexcept { return maxDepth_; }

 private:
  Cause cause_;
  std::size_t byte_;
  std::size_t maxDepth_;
};

// The JSON pointer of the member `name` of the value `at` points to, `name`
// escaped as a pointer's steps are ("~" as "~0", "/" as "~1").
std::string memberPointer(const std::string& at, const std::string& name);

// Parses one JSON document of any top-level kind. Syntax errors and documents
// nested deeper than `maxDepth` become dataCorrupted errors (a JsonSyntaxError,
// whose cause is the first fault met), a number out of range a
// NumberOutOfRange.
Json parseJsonDocument(std::string_view bytes, std::size_t maxDepth = 512);

// The numbers of a document whose text is not the one its writer gives their
// value (123456789012345678901234567890, 1e-400, -0, 0.50, 1E2): the JSON
// pointer of each, and its text as read.
using NumberTexts = std::vector<std::pair<std::string, std::string>>;

// A host's request, read as parseJsonDocument reads it, with `numbers` given
// the NumberTexts of its members and of their elements (the first few), so
// that a reply quotes a number as it was sent.
Json parseRequestDocument(std::string_view bytes, NumberTexts& numbers);

namespace coding {

CodingPath appended(const CodingPath& path, std::string key);
CodingPath appended(const CodingPath& path, std::size_t index);

[[noreturn]] void typeMismatch(const CodingPath& path, std::string_view expected, const Json& got);
[[noreturn]] void corrupted(const CodingPath& path, std::string description);

std::string readString(const Json& j, const CodingPath& path);
bool readBool(const Json& j, const CodingPath& path);
double readDouble(const Json& j, const CodingPath& path);
std::int64_t readInt(const Json& j, const CodingPath& path);
std::vector<std::string> readStrings(const Json& j, const CodingPath& path);
std::vector<double> readDoubles(const Json& j, const CodingPath& path);

// Reads a record that must be an object; fails with typeMismatch otherwise.
class ObjectReader {
 public:
  ObjectReader(const Json& j, CodingPath path);
  const CodingPath& path() const { return path_; }
  // The member, or nullptr when it is missing or null.
  const Json* find(std::string_view key) const;
  // The member; keyNotFound / valueNotFound when missing or null.
  const Json& require(std::string_view key) const;
  CodingPath pathOf(std::string_view key) const { return appended(path_, std::string(key)); }

  template <class Fn>
  auto required(std::string_view key, Fn&& read) const {
    return read(require(key), pathOf(key));
  }
  template <class Fn>
  auto optional(std::string_view key, Fn&& read) const
      -> std::optional<decltype(read(std::declval<const Json&>(), CodingPath{}))> {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    return read(*v, pathOf(key));
  }

 private:
  const Json* object_;
  CodingPath path_;
};

// Each element of an array read by `read`.
template <class Fn>
auto readArray(const Json& j, const CodingPath& path, Fn&& read)
    -> std::vector<decltype(read(std::declval<const Json&>(), CodingPath{}))> {
  if (!j.is_array()) typeMismatch(path, "an array", j);
  std::vector<decltype(read(std::declval<const Json&>(), CodingPath{}))> out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) out.push_back(read(j[i], appended(path, i)));
  return out;
}

// Readers for record types with a static T::fromJSON(json, path).
template <class T>
T readRecord(const Json& j, const CodingPath& path) {
  return T::fromJSON(j, path);
}
template <class T>
std::vector<T> readRecords(const Json& j, const CodingPath& path) {
  return readArray(j, path, readRecord<T>);
}
// The array of the records' JSON forms.
template <class T>
Json recordsJSON(const std::vector<T>& records) {
  Json a = Json::array();
  for (const auto& r : records) a.push_back(r.toJSON());
  return a;
}

// An enumeration given by its exact text; `parse` answers nullopt for unknown texts.
template <class E, class Fn>
E readEnum(const Json& j, const CodingPath& path, Fn&& parse, std::string_view typeName) {
  std::string text = readString(j, path);
  std::optional<E> e = parse(text);
  if (!e) corrupted(path, "Cannot initialize " + std::string(typeName) + " from invalid value \"" + text + "\"");
  return *e;
}

}  // namespace coding
}  // namespace kestrow::toolkit
