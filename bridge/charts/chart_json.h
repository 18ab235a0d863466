#pragma once
// Reading and writing of chart documents.
//
// Reading is strict about JSON types and lenient about presence: a missing or
// null optional member is absent, unknown members are ignored, no value is
// converted from another JSON type. The key path of a value is kept as a chain
// of stack frames and turned into a CodingPath only when a read fails, so that
// a million-cell column costs no path copies.
//
// Writing goes straight into a string in the records' field order. Numbers are
// shortest round-trip texts; a non-finite number outside the data columns
// cannot be written and fails with its key path (a JSON library would quietly
// write null there).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/json_coding.h"
#include "toolkit/localized_text.h"

namespace kestrow::charts {

using toolkit::CodingPath;
using toolkit::DecodingError;
using toolkit::Json;
using toolkit::Language;
using toolkit::LocalizedText;

// ---- Enumerations by text ----------------------------------------------------

// Each enumeration of the chart model specialises this with its written forms,
// in declaration order.
template <class E>
struct EnumTexts;

template <class E>
constexpr std::string_view text(E e) {
  return EnumTexts<E>::texts[static_cast<std::size_t>(e)];
}

// The case whose written form is exactly `t`, case included.
template <class E>
constexpr std::optional<E> fromText(std::string_view t) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == t) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class E>
constexpr auto allCases() {
  std::array<E, EnumTexts<E>::texts.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

// ---- Reading -----------------------------------------------------------------

// One step of the path to a value being read; lives on the reader's stack.
struct ReadPath {
  const ReadPath* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;

  ReadPath member(std::string_view k) const { return {this, k, 0, false}; }
  ReadPath element(std::size_t i) const { return {this, {}, i, true}; }
  CodingPath codingPath() const;
};

[[noreturn]] void typeMismatch(const ReadPath& path, std::string_view expected, const Json& got);
[[noreturn]] void corrupted(const ReadPath& path, std::string description);
[[noreturn]] void valueNotFound(const ReadPath& path, std::string description);

std::string readText(const Json& j, const ReadPath& path);
bool readFlag(const Json& j, const ReadPath& path);
// A finite JSON number; an overflowing literal such as 1e400 is corrupted data.
double readNumber(const Json& j, const ReadPath& path);
// A whole number in the signed 64-bit range, written in any number form.
std::int64_t readInteger(const Json& j, const ReadPath& path);
LocalizedText readLocalizedText(const Json& j, const ReadPath& path);
Language readLanguage(const Json& j, const ReadPath& path);

template <class E>
E readEnum(const Json& j, const ReadPath& path) {
  if (!j.is_string()) typeMismatch(path, "a string", j);
  const auto& s = j.get_ref<const std::string&>();
  if (auto e = fromText<E>(s)) return *e;
  corrupted(path, "Cannot initialize " + std::string(EnumTexts<E>::name) + " from invalid value \"" + s + "\"");
}

// A list whose elements are all read by `read`; a null element is refused.
template <class Fn>
auto readList(const Json& j, const ReadPath& path, Fn&& read)
    -> std::vector<decltype(read(std::declval<const Json&>(), std::declval<const ReadPath&>()))> {
  if (!j.is_array()) typeMismatch(path, "an array", j);
  std::vector<decltype(read(std::declval<const Json&>(), std::declval<const ReadPath&>()))> out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    const ReadPath at = path.element(i);
    if (j[i].is_null()) valueNotFound(at, "Unexpected null found in an array.");
    out.push_back(read(j[i], at));
  }
  return out;
}

// A map from member names to values read by `read`; a null member value is refused.
template <class Fn>
auto readMap(const Json& j, const ReadPath& path, Fn&& read)
    -> std::map<std::string, decltype(read(std::declval<const Json&>(), std::declval<const ReadPath&>()))> {
  if (!j.is_object()) typeMismatch(path, "an object", j);
  std::map<std::string, decltype(read(std::declval<const Json&>(), std::declval<const ReadPath&>()))> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const ReadPath at = path.member(it.key());
    if (it.value().is_null()) valueNotFound(at, "Unexpected null found in an object.");
    out.insert_or_assign(it.key(), read(it.value(), at));
  }
  return out;
}

// The members of one record, read in the record's declaration order.
class RecordReader {
 public:
  RecordReader(const Json& j, const ReadPath& path);
  const ReadPath& path() const { return path_; }
  // The member, or nullptr when it is missing.
  const Json* member(std::string_view key) const;

  template <class Fn>
  auto required(std::string_view key, Fn&& read) const {
    const Json& v = require(key);
    const ReadPath at = path_.member(key);
    return read(v, at);
  }
  template <class Fn>
  auto optional(std::string_view key, Fn&& read) const
      -> std::optional<decltype(read(std::declval<const Json&>(), std::declval<const ReadPath&>()))> {
    const Json* v = member(key);
    if (!v || v->is_null()) return std::nullopt;
    const ReadPath at = path_.member(key);
    return read(*v, at);
  }
  // A required member: keyNotFound when missing, valueNotFound when null.
  const Json& require(std::string_view key) const;

 private:
  const Json* object_;
  const ReadPath& path_;
};

// Readers for records with `static T read(const Json&, const ReadPath&)`.
template <class T>
T readRecord(const Json& j, const ReadPath& path) {
  return T::read(j, path);
}
template <class T>
std::vector<T> readRecords(const Json& j, const ReadPath& path) {
  return readList(j, path, readRecord<T>);
}

inline std::vector<std::string> readTexts(const Json& j, const ReadPath& p) { return readList(j, p, readText); }
inline std::vector<double> readNumbers(const Json& j, const ReadPath& p) { return readList(j, p, readNumber); }
inline std::vector<std::int64_t> readIntegers(const Json& j, const ReadPath& p) { return readList(j, p, readInteger); }
inline std::map<std::string, LocalizedText> readTextMap(const Json& j, const ReadPath& p) {
  return readMap(j, p, readLocalizedText);
}

// ---- Writing -----------------------------------------------------------------

// A value that cannot be written; carries the key path of the value.
class EncodingError : public std::runtime_error {
 public:
  EncodingError(CodingPath codingPath, std::string debugDescription);
  const CodingPath& codingPath() const noexcept { return path_; }
  const std::string& debugDescription() const noexcept { return description_; }

 private:
  CodingPath path_;
  std::string description_;
};

// Compact JSON text in the order the calls give. Commas and the key path of
// the value being written are tracked here.
class JsonWriter {
 public:
  JsonWriter();

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next value of the current object.
  void key(std::string_view k);

  void null();
  void flag(bool b);
  void integer(std::int64_t i);
  // A finite number; EncodingError with the value's path otherwise.
  void number(double d);
  // A data value: a non-finite number is written as null.
  void dataNumber(double d);
  // Ill-formed UTF-8 is written as U+FFFD: the text of a JSON document is UTF-8.
  void text(std::string_view s);
  // A localised text as {"en", "zh"}, rendered now.
  void localizedText(const LocalizedText& t);
  void language(const Language& l);

  template <class E>
  void enumeration(E e) {
    text(charts::text(e));
  }

  // Throws EncodingError at the path of the value about to be written.
  [[noreturn]] void fail(std::string description) const;

  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool isArray;
    std::size_t count;
    std::string_view key;
  };
  void beforeValue();
  void appendQuoted(std::string_view s);
  std::string out_;
  std::vector<Frame> frames_;
};

// Writes `key` and the optional value with `write` when the value is present.
template <class T, class Fn>
void writeOptional(JsonWriter& w, std::string_view key, const std::optional<T>& value, Fn&& write) {
  if (!value) return;
  w.key(key);
  write(w, *value);
}

// Write functions for the value words.
inline void writeText(JsonWriter& w, const std::string& s) { w.text(s); }
inline void writeFlag(JsonWriter& w, bool b) { w.flag(b); }
inline void writeNumber(JsonWriter& w, double d) { w.number(d); }
inline void writeInteger(JsonWriter& w, std::int64_t i) { w.integer(i); }
inline void writeLocalizedText(JsonWriter& w, const LocalizedText& t) { w.localizedText(t); }
inline void writeLanguage(JsonWriter& w, const Language& l) { w.language(l); }
template <class E>
void writeEnum(JsonWriter& w, E e) {
  w.enumeration(e);
}
template <class T>
void writeRecord(JsonWriter& w, const T& record) {
  record.write(w);
}

template <class T, class Fn>
void writeList(JsonWriter& w, const std::vector<T>& list, Fn&& write) {
  w.beginArray();
  for (const auto& e : list) write(w, e);
  w.endArray();
}
template <class T, class Fn>
void writeMap(JsonWriter& w, const std::map<std::string, T>& map, Fn&& write) {
  w.beginObject();
  for (const auto& [k, v] : map) {
    w.key(k);
    write(w, v);
  }
  w.endObject();
}

}  // namespace kestrow::charts

namespace kestrow::charts {
inline void writeTexts(JsonWriter& w, const std::vector<std::string>& l) { writeList(w, l, writeText); }
inline void writeNumbers(JsonWriter& w, const std::vector<double>& l) { writeList(w, l, writeNumber); }
inline void writeIntegers(JsonWriter& w, const std::vector<std::int64_t>& l) { writeList(w, l, writeInteger); }
inline void writeTextMap(JsonWriter& w, const std::map<std::string, LocalizedText>& m) {
  writeMap(w, m, writeLocalizedText);
}
}  // namespace kestrow::charts
