/*
 * Turns parsed JSON into checked values and writes values back as compact JSON text. On the
 * reading side the free functions check one value's type and range, while the record reader looks
 * up members; failures end in a decoding error that carries the key path. On the writing side each
 * value call first lets the innermost open frame place a comma, then appends to one string. The
 * same frames supply the key path when a value is refused, so begin, key, value and end calls must
 * come in document order.
 */
#include "charts/chart_json.h"

#include <charconv>
#include <cmath>

#include "workerclient/utf8.h"

namespace kestrow::charts {

// ---- Reading -----------------------------------------------------------------

CodingPath ReadPath::codingPath() const {
  // Collected from the innermost step outwards, then reversed. The root has no parent and adds no
  // step: element 2 of member "a" is gathered as 2, a and returned as a, 2.
  std::vector<const ReadPath*> chain;
  for (const ReadPath* p = this; p && p->parent; p = p->parent) chain.push_back(p);
  CodingPath out;
  out.reserve(chain.size());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ReadPath* p = *it;
    out.push_back(p->isIndex ? toolkit::CodingKey::element(p->index) : toolkit::CodingKey::member(std::string(p->key)));
  }
  return out;
}

namespace {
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

void typeMismatch(const ReadPath& path, std::string_view expected, const Json& got) {
  throw DecodingError(DecodingError::Kind::typeMismatch, path.codingPath(),
                      "Expected " + std::string(expected) + " but found " + kindName(got) + " instead.");
}

void corrupted(const ReadPath& path, std::string description) {
  throw DecodingError(DecodingError::Kind::dataCorrupted, path.codingPath(), std::move(description));
}

void valueNotFound(const ReadPath& path, std::string description) {
  throw DecodingError(DecodingError::Kind::valueNotFound, path.codingPath(), std::move(description));
}

std::string readText(const Json& j, const ReadPath& path) {
  if (!j.is_string()) typeMismatch(path, "a string", j);
  return j.get_ref<const std::string&>();
}

bool readFlag(const Json& j, const ReadPath& path) {
  if (!j.is_boolean()) typeMismatch(path, "a boolean", j);
  return j.get<bool>();
}

double readNumber(const Json& j, const ReadPath& path) {
  if (!j.is_number()) typeMismatch(path, "a number", j);
  const double d = j.get<double>();
  // The parser turns a literal beyond the double range into an infinity.
  if (j.is_number_float() && !std::isfinite(d)) corrupted(path, "Number " + j.dump() + " does not fit in a double.");
  return d;
}

std::int64_t readInteger(const Json& j, const ReadPath& path) {
  // Unsigned first: the JSON library counts unsigned numbers as integers too.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    // Checked before the cast, so 9223372036854775808 is refused instead of turning negative.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) {
      corrupted(path, "Number " + std::to_string(u) + " does not fit in a signed 64-bit integer.");
    }
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_float()) {
    // 2.0 and 1e3 are whole numbers; -2^63 fits, 2^63 does not.
    const double d = j.get<double>();
    // This power of two is exact as a double, while INT64_MAX is not and would round up to it;
    // hence the strict upper bound below.
    constexpr double two63 = 9223372036854775808.0;
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined behaviour. 2.5 fails the trunc test and is reported as corrupted, not as a type
    // mismatch.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -two63 && d < two63) return static_cast<std::int64_t>(d);
    corrupted(path, "Number " + j.dump() + " is not a whole number in the signed 64-bit range.");
  }
  typeMismatch(path, "an integer", j);
}

LocalizedText readLocalizedText(const Json& j, const ReadPath& path) {
  if (!j.is_object()) typeMismatch(path, "an object", j);
  // The path is built here even when the read succeeds, unlike in the number and flag readers.
  return LocalizedText::fromJSON(j, path.codingPath());
}

Language readLanguage(const Json& j, const ReadPath& path) {
  if (!j.is_string()) typeMismatch(path, "a string", j);
  return Language(j.get_ref<const std::string&>());
}

// Keeps a pointer to the JSON and a reference to the path, so both must outlive the reader.
RecordReader::RecordReader(const Json& j, const ReadPath& path) : object_(&j), path_(path) {
  if (!j.is_object()) typeMismatch(path, "an object", j);
}

// A member that is present but null is returned as a pointer to that null; callers decide whether
// it counts as absent.
const Json* RecordReader::member(std::string_view key) const {
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

// The two failures carry different paths: a missing key is reported at the record itself, a null
// value at the member.
const Json& RecordReader::require(std::string_view key) const {
  const Json* v = member(key);
  if (!v) {
    throw DecodingError(DecodingError::Kind::keyNotFound, path_.codingPath(),
                        "No value associated with key \"" + std::string(key) + "\".");
  }
  if (v->is_null()) {
    valueNotFound(path_.member(key), "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
  }
  return *v;
}

// ---- Writing -----------------------------------------------------------------

EncodingError::EncodingError(CodingPath codingPath, std::string debugDescription)
    : std::runtime_error("invalid value" +
                         (codingPath.empty() ? std::string() : " at " + toolkit::codingPathText(codingPath)) + ": " +
                         debugDescription),
      path_(std::move(codingPath)),
      description_(std::move(debugDescription)) {}

JsonWriter::JsonWriter() { frames_.reserve(16); }

// Places commas for array elements only; in an object key() has already done it, and a top-level
// value needs none.
void JsonWriter::beforeValue() {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.isArray) {
    if (f.count > 0) out_.push_back(',');
    ++f.count;
  }
}

// The enclosing array must count this object before the new frame is pushed, or the comma and
// count would go to the wrong frame.
void JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  frames_.push_back({false, 0, {}});
}

// Needs an open frame. The parent's count was raised at the start, so nothing is updated here.
void JsonWriter::endObject() {
  frames_.pop_back();
  out_.push_back('}');
}

void JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  frames_.push_back({true, 0, {}});
}

void JsonWriter::endArray() {
  frames_.pop_back();
  out_.push_back(']');
}

void JsonWriter::key(std::string_view k) {
  Frame& f = frames_.back();
  if (f.count > 0) out_.push_back(',');
  ++f.count;
  // Only a view is kept, so the key's characters must stay alive while its value is being written,
  // in case fail() reads them.
  f.key = k;
  appendQuoted(k);
  out_.push_back(':');
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::flag(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::integer(std::int64_t i) {
  beforeValue();
  // The longest value, -9223372036854775808, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

namespace {
void appendDouble(std::string& out, double d) {
  if (d == 0) {
    // "-0" would read back as the integer 0 and lose its sign.
    out += std::signbit(d) ? "-0.0" : "0";
    return;
  }
  // to_chars gives the shortest text that reads back as the same double, at most 24 characters.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}
}  // namespace

void JsonWriter::number(double d) {
  // Tested before beforeValue(), because fail() expects the refused value not to be counted yet.
  if (!std::isfinite(d)) fail(std::isnan(d) ? "NaN cannot be written in JSON." : "An infinity cannot be written in JSON.");
  beforeValue();
  appendDouble(out_, d);
}

void JsonWriter::dataNumber(double d) {
  // The null still counts as an element, so later cells keep their positions.
  beforeValue();
  if (std::isfinite(d)) {
    appendDouble(out_, d);
  } else {
    out_ += "null";
  }
}

namespace {
// Any byte from 0x80 up also returns false, which sends all non-ASCII text through the UTF-8
// repair.
bool plainText(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters without
    // this cast.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
}
}  // namespace

void JsonWriter::text(std::string_view s) {
  beforeValue();
  appendQuoted(s);
}

void JsonWriter::appendQuoted(std::string_view s) {
  out_.push_back('"');
  // Plain ASCII is appended directly, with no repaired copy.
  if (plainText(s)) {
    out_.append(s);
  } else {
    appendEscaped(out_, workerclient::utf8Repaired(s));
  }
  out_.push_back('"');
}

void JsonWriter::localizedText(const LocalizedText& t) {
  beginObject();
  key("en");
  text(t.en());
  key("zh");
  text(t.zh());
  endObject();
}

// The code zh-Hans is shortened to "zh"; other codes are written unchanged.
void JsonWriter::language(const Language& l) { text(l.code() == "zh-Hans" ? std::string_view("zh") : l.code()); }

void JsonWriter::fail(std::string description) const {
  CodingPath path;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const Frame& f = frames_[i];
    if (f.isArray) {
      // An enclosing array has already counted the element that holds the value.
      const bool innermost = i + 1 == frames_.size();
      // In [[1],[NaN]] the outer count is already 2, giving index 1, while the inner count is
      // still 0, giving index 0.
      path.push_back(toolkit::CodingKey::element(innermost ? f.count : f.count - 1));
    } else if (f.count > 0) {
      // An object with no key written yet adds no step.
      path.push_back(toolkit::CodingKey::member(std::string(f.key)));
    }
  }
  throw EncodingError(std::move(path), std::move(description));
}

}  // namespace kestrow::charts
