#include "toolkit/json_coding.h"
#include "toolkit/stored_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <locale.h>
#include <stdlib.h>

namespace kestrow::toolkit {

std::string memberPointer(const std::string& at, const std::string& name) {
  return at + (Json::json_pointer() / name).to_string();
}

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

JsonSyntaxError::JsonSyntaxError(Cause cause, std::size_t byte, std::size_t maxDepth, std::string description)
    : DecodingError(Kind::dataCorrupted, {}, std::move(description)), cause_(cause), byte_(byte), maxDepth_(maxDepth) {}

NumberOutOfRange::NumberOutOfRange(std::string number)
    : DecodingError(Kind::dataCorrupted, {}, "The number " + number + " is out of range."), number_(std::move(number)) {}

namespace {

// The next number's text of a document from byte `at` on, `at` left past
// it: outside its strings, a number is the one token that starts with "-"
// or a digit.
std::optional<std::string_view> numberTokenFrom(std::string_view bytes, std::size_t& at) {
  const auto inNumber = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
  for (std::size_t& i = at; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '"') {
      for (++i; i < bytes.size() && bytes[i] != '"'; i += bytes[i] == '\\' ? 2 : 1) {
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = i;
      while (i < bytes.size() && inNumber(bytes[i])) ++i;
      return bytes.substr(start, i - start);
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// Builds the document while nlohmann's parser reads it, which keeps its own
// stack of one bit a level: a container deeper than maxDepth is never built
// (copies and dumps of a tree recurse), yet the text is read to its end so that
// a syntax error is reported before the depth. Each container is made when it
// closes, from what was read into it: an ordered object copies its members
// (their names are constant) whenever it grows, so its members wait in a list
// that moves them and go into the object, made to their number, at once. A
// repeated key keeps its first place and takes the last value, as the plain
// parser has it, through an index per open object: ordered_json's own
// insertion searches every member, quadratic in their count.
class DocumentBuilder {
 public:
  // `numbersDepth`, `numbersKept`: only the texts of numbers that deep at
  // most, the first so many, are kept (a request's members and their
  // elements, for its reply to quote).
  explicit DocumentBuilder(std::size_t maxDepth, bool refuseRepeats = false, std::string_view numbersOf = {},
                           NumberTexts* numbers = nullptr, std::size_t numbersDepth = SIZE_MAX,
                           std::size_t numbersKept = SIZE_MAX)
      : maxDepth_(maxDepth),
        refuseRepeats_(refuseRepeats),
        numbers_(numbers),
        numbersOf_(numbersOf),
        numbersDepth_(numbersDepth),
        numbersKept_(numbersKept) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return putNumber(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return putNumber(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return putNumber(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(Json::string_t& k) {
    if (!tooDeep_) key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    syntax_ = e.what();
    fault_ = {position, token, afterRoot_, tooDeep_};
    // The reader's own code for a number that overflows a double.
    if (dynamic_cast<const nlohmann::detail::out_of_range*>(&e) && e.id == 406) outOfRange_ = token;
    return false;
  }

  // The document, or the reader's error.
  Json finished(bool parsed, std::string_view bytes) {
    if (outOfRange_) throw NumberOutOfRange(*outOfRange_);
    if (repeated_) {
      throw DecodingError(DecodingError::Kind::dataCorrupted, repeated_->first,
                          "The key \"" + repeated_->second + "\" appears more than once in one object.");
    }
    if (!parsed || syntax_) {
      const auto [cause, byte] = faultIn(bytes);
      throw JsonSyntaxError(cause, byte, maxDepth_, "The given data was not valid JSON. " + syntax_.value_or(""));
    }
    if (tooDeep_) {
      throw JsonSyntaxError(JsonSyntaxError::Cause::tooDeep, 0, maxDepth_,
                            "The given data is nested more than " + std::to_string(maxDepth_) + " levels deep.");
    }
    return std::move(root_);
  }

 private:
  struct Open {
    bool object = false;
    // The member name the container goes under in the object around it.
    std::string name;
    Json::array_t elements;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_map<std::string, std::size_t> keys;
  };
  static_assert(std::is_nothrow_move_constructible_v<Open>, "open containers move as the stack grows");

  // A finished value: the root, the end of the open array, or the pending
  // key's member of the open object.
  void place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return;
    }
    Open& at = open_.back();
    if (!at.object) {
      at.elements.push_back(std::move(v));
      return;
    }
    const auto [it, fresh] = at.keys.try_emplace(key_, at.members.size());
    if (!fresh) {
      if (refuseRepeats_ && !repeated_) repeated_.emplace(pathHere(), key_);
      at.members[it->second].second = std::move(v);
      return;
    }
    at.members.emplace_back(std::move(key_), std::move(v));
  }
  bool put(Json&& v) {
    if (!tooDeep_) place(std::move(v));
    if (depth_ == 0) afterRoot_ = true;
    return true;
  }
  // The reader hands integers over without their text, and "-0" reads as
  // the integer 0: every number's text is taken from the bytes, in order.
  bool putNumber(Json&& v) {
    // Past the numbers kept, the rest of the document is not scanned.
    if (numbers_ && !tooDeep_ && numbers_->size() < numbersKept_) {
      const std::optional<std::string_view> text = nextNumberToken();
      if (text && open_.size() <= numbersDepth_ && v.dump() != *text)
        numbers_->emplace_back(pointerHere(), std::string(*text));
    }
    return put(std::move(v));
  }

  // The next number's text of the document, in order. Read as the parser
  // meets each number, so that a document of millions of numbers keeps no
  // list of them.
  std::optional<std::string_view> nextNumberToken() { return numberTokenFrom(numbersOf_, scanned_); }

  // The JSON pointer of the value placed next.
  std::string pointerHere() const {
    std::string pointer;
    for (std::size_t i = 1; i <= open_.size(); ++i) {
      const Open& outer = open_[i - 1];
      const std::size_t element = outer.elements.size();
      if (!outer.object) {
        pointer += "/" + std::to_string(element);
      } else {
        pointer = memberPointer(pointer, i < open_.size() ? open_[i].name : key_);
      }
    }
    return pointer;
  }
  bool open(bool object) {
    ++depth_;
    if (depth_ > maxDepth_) tooDeep_ = true;
    if (!tooDeep_) {
      Open& at = open_.emplace_back();
      at.object = object;
      at.name = std::move(key_);
    }
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 0) afterRoot_ = true;
    if (tooDeep_) return true;
    Open done = std::move(open_.back());
    open_.pop_back();
    Json value;
    if (done.object) {
      value = Json::object();
      auto& members = value.get_ref<Json::object_t&>();
      members.reserve(done.members.size());
      for (auto& [name, member] : done.members) members.emplace_back(std::move(name), std::move(member));
    } else {
      value = Json::array();
      value.get_ref<Json::array_t&>() = std::move(done.elements);
    }
    key_ = std::move(done.name);
    place(std::move(value));
    return true;
  }

  // Where the open object is, by its members' names and elements' places.
  CodingPath pathHere() const {
    CodingPath path;
    for (std::size_t i = 1; i < open_.size(); ++i) {
      const Open& outer = open_[i - 1];
      path.push_back(outer.object ? CodingKey::member(open_[i].name) : CodingKey::element(outer.elements.size()));
    }
    return path;
  }

  // The first fault's cause and byte, from the reader's report of it: its
  // position is that of the last byte it took (one past the end at the end).
  std::pair<JsonSyntaxError::Cause, std::size_t> faultIn(std::string_view bytes) const {
    using Cause = JsonSyntaxError::Cause;
    const std::string& said = syntax_.value_or("");
    const std::size_t end = std::min(fault_.position, bytes.size());
    // Met before the fault: the text went deeper than allowed first.
    if (fault_.deep) return {Cause::tooDeep, 0};
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) return {Cause::empty, 0};
    const bool aWholeValue = startsAValue(said);
    if (fault_.afterRoot) {
      if (aWholeValue) return {Cause::secondValue, tokenStart(bytes, end)};
      if (const std::size_t start = cutShortStart(bytes)) return {Cause::secondValue, start};
      return {Cause::unexpected, std::max<std::size_t>(end, 1)};
    }
    if (fault_.position > bytes.size()) return {Cause::endsEarly, 0};
    if (said.find("control character") != std::string::npos) return {Cause::controlCharacter, end};
    if (said.find("surrogate") != std::string::npos) return {Cause::loneSurrogate, surrogateStart(bytes, end, said.find("must be followed by") != std::string::npos)};
    // A text, a literal or a number out of place was read whole before the
    // reader refused it: the place to mend is where it begins.
    return {Cause::unexpected, aWholeValue ? tokenStart(bytes, end) : std::max<std::size_t>(end, 1)};
  }

  // The first byte (1-based) of a value begun after the first and cut off
  // by the end of the text, or 0: a second value all the same, not a wrong
  // byte. The reader's token may hold bytes from before the value.
  std::size_t cutShortStart(std::string_view bytes) const {
    if (fault_.position <= bytes.size()) return 0;
    const std::string& token = fault_.token;
    const bool inAText = syntax_ && syntax_->find("invalid string") != std::string::npos;
    if (inAText && token.starts_with('"') && bytes.ends_with(token)) return bytes.size() - token.size() + 1;
    const std::size_t before = bytes.find_last_not_of("+-.0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    if (start == bytes.size() || std::string_view("-0123456789tfn").find(bytes[start]) == std::string_view::npos) return 0;
    return start + 1;
  }

  // The reader refused a value it had read whole, not a byte within one.
  static bool startsAValue(const std::string& said) {
    for (const char* start : {"unexpected '{'", "unexpected '['", "unexpected string literal", "unexpected number literal",
                              "unexpected true literal", "unexpected false literal", "unexpected null literal"}) {
      if (said.find(start) != std::string::npos) return true;
    }
    return false;
  }

  // The first byte of the value that ends at `end` (1-based): a bracket or a
  // literal word, else the string or number the reader names as its token.
  std::size_t tokenStart(std::string_view bytes, std::size_t end) const {
    for (std::string_view word : {"{", "[", "true", "false", "null"}) {
      if (end >= word.size() && bytes.substr(end - word.size(), word.size()) == word) return end - word.size() + 1;
    }
    const std::string& token = fault_.token;
    if (!token.empty() && end >= token.size() && bytes.substr(end - token.size(), token.size()) == token) {
      return end - token.size() + 1;
    }
    return std::max<std::size_t>(end, 1);
  }

  // The surrogate escape at or before `end` (1-based), by its backslash. A
  // high half refused for what follows it is the unpaired one, even when the
  // follower is a high half too.
  static std::size_t surrogateStart(std::string_view bytes, std::size_t end, bool refusedFollower) {
    std::size_t from = end ? end - 1 : 0;
    if (refusedFollower && end >= 6 && bytes.substr(end - 6, 2) == "\\u") from = end - 6 ? end - 7 : 0;
    for (std::size_t at = bytes.rfind("\\u", from); at != std::string_view::npos;
         at = at ? bytes.rfind("\\u", at - 1) : std::string_view::npos) {
      if (at + 3 < bytes.size() && (bytes[at + 2] == 'd' || bytes[at + 2] == 'D') &&
          std::string_view("89abcdefABCDEF").find(bytes[at + 3]) != std::string_view::npos) {
        return at + 1;
      }
    }
    return std::max<std::size_t>(end, 1);
  }

  struct Fault {
    std::size_t position = 0;
    std::string token;
    bool afterRoot = false;
    bool deep = false;
  };

  std::size_t maxDepth_;
  bool refuseRepeats_ = false;
  Fault fault_;
  // A whole value has been read at the top level.
  bool afterRoot_ = false;
  NumberTexts* numbers_ = nullptr;
  std::string_view numbersOf_;
  std::size_t numbersDepth_;
  std::size_t numbersKept_;
  std::size_t scanned_ = 0;
  // The first key named twice in one object, with where.
  std::optional<std::pair<CodingPath, std::string>> repeated_;
  std::size_t depth_ = 0;
  bool tooDeep_ = false;
  std::optional<std::string> syntax_;
  std::optional<std::string> outOfRange_;
  Json root_;
  std::vector<Open> open_;
  std::string key_;
};

}  // namespace

Json parseJsonDocument(std::string_view bytes, std::size_t maxDepth) {
  DocumentBuilder builder(maxDepth);
  const bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &builder);
  return builder.finished(parsed, bytes);
}

namespace {

// A number's value read with a point as its decimal mark, whatever the
// host's locale.
double strtodInC(const std::string& token) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(token.c_str(), nullptr, c);
}

// Whether a number's text may lie past a double's range, read without
// converting it: its value is below 10^(d + e), d the digits before its
// point (none for a lone 0) and e its exponent, and only d + e of 309 or more
// reaches 1.8e308. Every other number of a request (all of them, in a
// state's) goes by without a copy or a conversion.
bool mayOverflow(std::string_view token) {
  const auto digit = [&token](std::size_t i) { return i < token.size() && token[i] >= '0' && token[i] <= '9'; };
  std::size_t i = token.starts_with('-') ? 1 : 0;
  const std::size_t first = i;
  while (digit(i)) ++i;
  std::int64_t reach = static_cast<std::int64_t>(i - first);
  if (reach == 1 && token[first] == '0') reach = 0;
  if (i < token.size() && token[i] == '.') {
    for (++i; digit(i);) ++i;
  }
  if (i >= token.size() || (token[i] != 'e' && token[i] != 'E')) return reach >= 309;
  ++i;
  const bool below = i < token.size() && token[i] == '-';
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
  // Far past any double's exponent either way; the cap keeps the sum in range.
  std::int64_t exponent = 0;
  for (; digit(i); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (token[i] - '0'), 1'000'000);
  return reach + (below ? -exponent : exponent) >= 309;
}

// The text with each number too large for a double (1e400, a 400-digit
// integer) written as the largest power of ten a double holds, of the same
// sign, padded with spaces to the same length, or nothing when it has none:
// such a number is still one the host sent, past any end or range, and the
// bytes after it keep their places for a fault's position.
std::optional<std::string> overflowsWrittenHuge(std::string_view bytes) {
  std::optional<std::string> out;
  std::size_t at = 0;
  while (const std::optional<std::string_view> token = numberTokenFrom(bytes, at)) {
    // The shortest number past a double's range, "2e308", is as long as
    // the stand-in.
    if (token->size() < 5 || !mayOverflow(*token) || !std::isinf(strtodInC(std::string(*token)))) continue;
    std::string huge = token->front() == '-' ? "-1e308" : "1e308";
    if (huge.size() > token->size()) continue;
    huge.resize(token->size(), ' ');
    if (!out) out.emplace(bytes);
    out->replace(static_cast<std::size_t>(token->data() - bytes.data()), token->size(), huge);
  }
  return out;
}

}  // namespace

Json parseRequestDocument(std::string_view bytes, NumberTexts& numbers) {
  numbers.clear();
  // A request's members and their elements; a reply quotes no more than a
  // few of them.
  constexpr std::size_t kDepth = 2, kKept = 64;
  const std::optional<std::string> written = overflowsWrittenHuge(bytes);
  const std::string_view read = written ? std::string_view(*written) : bytes;
  // The numbers are quoted from the text as sent.
  DocumentBuilder builder(512, false, bytes, &numbers, kDepth, kKept);
  const bool parsed = Json::sax_parse(read.begin(), read.end(), &builder);
  return builder.finished(parsed, read);
}

Json parseStoredJsonDocument(std::string_view bytes, std::size_t maxDepth, NumberTexts* numbers) {
  if (numbers) numbers->clear();
  DocumentBuilder builder(maxDepth, true, bytes, numbers);
  const bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &builder);
  return builder.finished(parsed, bytes);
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
