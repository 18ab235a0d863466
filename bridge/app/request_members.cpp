#include "app/request_members.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include "toolkit/echoed.h"
#include "toolkit/localized_text.h"
#include "toolkit/unicode.h"
#include "toolkit/value_checks.h"

namespace kestrow::app {
namespace {

thread_local RequestMembers::Reading* reading = nullptr;
thread_local RequestMembers::SentNumbers* sentNumbers = nullptr;

// A request of thousands of members is named by its first few.
constexpr std::size_t kNamed = 8;


std::optional<std::int64_t> integerValue(const toolkit::Json& m) {
  if (m.is_number_unsigned()) {
    const auto value = m.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (m.is_number_integer()) return m.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

const toolkit::Json* RequestMembers::member(const toolkit::Json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  Reading::record(key);
  auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

RequestMembers::Reading::Reading() : outer_(reading) { reading = this; }

RequestMembers::Reading::~Reading() { reading = outer_; }

void RequestMembers::Reading::record(std::string_view key) {
  if (reading && !reading->read_.contains(key)) reading->read_.emplace(key);
}

void RequestMembers::Reading::recordMistyped(std::string_view key, Kind kind) {
  if (reading && std::none_of(reading->mistyped_.begin(), reading->mistyped_.end(),
                              [key](const auto& m) { return m.first == key; }))
    reading->mistyped_.emplace_back(key, kind);
}

namespace {

// What a member of `kind` is, in words ("a whole number").
toolkit::LocalizedText kindText(RequestMembers::Kind kind) {
  using Kind = RequestMembers::Kind;
  static const std::map<Kind, const char*> words = {
      {Kind::text, "kestrowbridge.bridge.kind_text.3a91c2"},
      {Kind::integer, "kestrowbridge.bridge.kind_integer.7d20e4"},
      {Kind::number, "kestrowbridge.bridge.kind_number.b4c615"},
      {Kind::boolean, "kestrowbridge.bridge.kind_boolean.1e8f37"},
      {Kind::integers, "kestrowbridge.bridge.kind_integers.c62a09"},
      {Kind::texts, "kestrowbridge.bridge.kind_texts.58d7b1"},
      {Kind::paths, "kestrowbridge.bridge.kind_paths.9f3e66"},
      {Kind::layer, "kestrowbridge.bridge.kind_layer.e07c5d"},
      {Kind::object, "kestrowbridge.bridge.kind_object.d41c2a"},
      {Kind::column, "kestrowbridge.bridge.kind_column.5a0e93"},
      {Kind::path, "kestrowbridge.bridge.kind_text.3a91c2"},
  };
  return toolkit::L(words.at(kind));
}

}  // namespace

toolkit::LocalizedText RequestMembers::mustBe(std::string_view key, Kind kind) {
  return toolkit::L("kestrowbridge.bridge.must_be.5e1a7c", {{"key", echoed(key)}, {"kind", kindText(kind)}});
}

toolkit::LocalizedText RequestMembers::lacking(std::string_view key) {
  return toolkit::L("kestrowbridge.bridge.the_request_has_no.95bc22", {{"key", echoed(key)}});
}

toolkit::LocalizedText RequestMembers::ofAnotherKind(std::string_view key, Kind kind, const toolkit::Json* sent) {
  if (!sent) return toolkit::L("kestrowbridge.bridge.request_member_must_be.8b2d41", {{"problem", mustBe(key, kind)}});
  // Chinese sets no blank before its full-width quotes, as it does before a
  // number, null or a list, so a text sent has a wording of its own.
  return toolkit::L("kestrowbridge.bridge.request_member_must_be.8b2d41",
                    {{"problem", toolkit::L(sent->is_string() ? "kestrowbridge.bridge.is_text_must_be.9c4e17"
                                                              : "kestrowbridge.bridge.is_value_must_be.4f7d2a",
                                            {{"key", echoed(key)},
                                             {"value", sentValue(*sent, toolkit::memberPointer("", std::string(key)))},
                                             {"kind", kindText(kind)}})}});
}

RequestMembers::SentNumbers::SentNumbers(const toolkit::NumberTexts& numbers) : numbers_(numbers), outer_(sentNumbers) {
  sentNumbers = this;
}

RequestMembers::SentNumbers::~SentNumbers() { sentNumbers = outer_; }

bool RequestMembers::SentNumbers::active() { return sentNumbers != nullptr; }

std::optional<std::string> RequestMembers::SentNumbers::at(const std::string& pointer) {
  const std::optional<std::string> text = whole(pointer);
  if (!text) return std::nullopt;
  return echoed(*text);
}

std::optional<std::string> RequestMembers::SentNumbers::whole(const std::string& pointer) {
  if (!sentNumbers) return std::nullopt;
  for (const auto& [where, text] : sentNumbers->numbers_) {
    if (where == pointer) return text;
  }
  return std::nullopt;
}

std::string RequestMembers::sentValue(const toolkit::Json& value, const std::string& pointer) {
  // A list is shown by so many of its first elements.
  constexpr std::size_t kElements = 3;
  switch (value.type()) {
    case toolkit::Json::value_t::string:
      return toolkit::L("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", echoed(value.get_ref<const std::string&>())}})
          .text();
    case toolkit::Json::value_t::number_integer:
    case toolkit::Json::value_t::number_unsigned:
    case toolkit::Json::value_t::number_float:
      if (const std::optional<std::string> sent = SentNumbers::at(pointer)) return *sent;
      // A number of a request whose text is the JSON's own writing of it
      // ("5.0") is kept in no list: it was sent so. (Past the first few
      // others a request's list keeps, it is written as the JSON writes it.)
      return value.is_number_float() && !SentNumbers::active() ? shownNumber(value.get<double>()) : value.dump();
    case toolkit::Json::value_t::array: {
      if (value.empty()) return "[]";
      std::string out = "[";
      for (std::size_t i = 0; i < value.size() && i < kElements; ++i) {
        const toolkit::Json& element = value[i];
        out += (i ? ", " : "") + (element.is_array()    ? std::string(element.empty() ? "[]" : "[…]")
                                  : element.is_object() ? std::string(element.empty() ? "{}" : "{…}")
                                                        : sentValue(element, pointer + "/" + std::to_string(i)));
      }
      return out + (value.size() > kElements ? ", …]" : "]");
    }
    case toolkit::Json::value_t::object: return value.empty() ? "{}" : "{…}";
    default: return value.dump();
  }
}

void RequestMembers::Reading::recordTyped(std::string_view key) {
  if (reading && !reading->typed_.contains(key)) reading->typed_.emplace(key);
}

std::optional<toolkit::Json> RequestMembers::Reading::mistypedNote(std::string_view command) const {
  // A member a command reads as one type and then as another (a text or a
  // number) is mistyped only when no reading took it.
  std::vector<std::string> names;
  std::vector<Kind> kinds;
  for (const auto& [name, kind] : mistyped_) {
    if (typed_.contains(name)) continue;
    names.push_back(name);
    kinds.push_back(kind);
  }
  return namedNote(names, command, "kestrowbridge.bridge.members_mistyped.4c8e1b", "kestrowbridge.bridge.member_mistyped.2a6f90",
                   &kinds);
}

toolkit::Json RequestMembers::Reading::notes(const toolkit::Json& request, std::string_view command,
                                             const std::vector<std::string_view>& declared) const {
  toolkit::Json out = toolkit::Json::object();
  if (auto note = unknownNote(request, command, declared)) out["unknown"] = std::move(*note);
  if (auto note = mistypedNote(command)) out["mistyped"] = std::move(*note);
  return out;
}

std::optional<toolkit::Json> RequestMembers::Reading::unknownNote(const toolkit::Json& request, std::string_view command,
                                                                  const std::vector<std::string_view>& declared) const {
  return RequestMembers::unknownNote(request, command, [&](std::string_view name) {
    return read_.contains(name) || std::find(declared.begin(), declared.end(), name) != declared.end();
  });
}

std::optional<std::int64_t> RequestMembers::integer(const toolkit::Json& request, std::string_view key) {
  const toolkit::Json* m = member(request, key);
  if (!m) return std::nullopt;
  std::optional<std::int64_t> value = integerValue(*m);
  if (value)
    Reading::recordTyped(key);
  else
    Reading::recordMistyped(key, Kind::integer);
  return value;
}

namespace {

// A JSON number read as a whole number: its value where it fits 64 bits,
// else its text as sent; nothing when it is not whole.
struct WholeNumber {
  std::optional<std::int64_t> value;
  std::string shown;
};


// `pointer`: where the request holds it, for its text as sent.
std::optional<WholeNumber> wholeNumber(const toolkit::Json& m, const std::string& pointer) {
  if (m.is_number_unsigned() || m.is_number_integer()) {
    if (const std::optional<std::int64_t> value = integerValue(m))
      return WholeNumber{value, RequestMembers::sentValue(m, pointer)};
    return WholeNumber{std::nullopt, RequestMembers::sentValue(m, pointer)};
  }
  const double value = m.get<double>();
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  // Exactly the doubles from -2^63 up to below 2^63 convert without
  // overflow. The number is quoted as sent, not as the whole number it
  // converts to: -9223372036854775809 arrives as the double -2^63 and was
  // quoted as -9223372036854775808, another number.
  if (value >= -0x1p63 && value < 0x1p63)
    return WholeNumber{static_cast<std::int64_t>(value), RequestMembers::sentValue(m, pointer)};
  return WholeNumber{std::nullopt, RequestMembers::sentValue(m, pointer)};
}

toolkit::LocalizedText notWholeText(std::string_view key, const toolkit::Json& value, const std::string& pointer) {
  return toolkit::L("kestrowbridge.requestmembers.not_a_whole_position.4d2f61",
                    {{"member", toolkit::echoed(key)}, {"value", RequestMembers::sentValue(value, pointer)}});
}

}  // namespace

std::string RequestMembers::shownNumber(double value) {
  char text[32];
  // Past 2^53 a double holds no longer every whole number: written out in
  // full it would read as one the host did not send (-9223372036854775809
  // arrives as -2^63), so it is shown as the approximation it is. Below, a
  // whole number is written out (-100000, not -1e5).
  const bool whole = std::trunc(value) == value;
  const auto written = std::fabs(value) >= 0x1p53
                           ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific)
                       : whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                               : std::to_chars(text, text + sizeof text, value);
  std::string out(text, written.ptr);
  // 1e300 and 1e-7 as a host writes them, not "1e+300" and "1e-07".
  if (const std::size_t e = out.find('e'); e != std::string::npos) {
    std::size_t digits = e + 1;
    if (out[digits] == '+') out.erase(digits, 1);
    if (out[digits] == '-') ++digits;
    while (digits + 1 < out.size() && out[digits] == '0') out.erase(digits, 1);
  }
  return out;
}

RequestMembers::Position RequestMembers::position(const toolkit::Json& request, std::string_view key,
                                                  std::optional<std::int64_t> fallback, std::int64_t low,
                                                  std::int64_t high, const Outside& outside) {
  const toolkit::Json* m = member(request, key);
  // A member left out is read as its default sent: a command says the same
  // of both, so a host learns what the default names where it names nothing.
  const toolkit::Json sentDefault = fallback ? toolkit::Json(*fallback) : toolkit::Json();
  if (!m && !fallback) return {std::nullopt, lacking(key)};
  if (!m) m = &sentDefault;
  // The note says what a mistyped member would: the reply says it once.
  Reading::recordTyped(key);
  if (!m->is_number()) return {std::nullopt, ofAnotherKind(key, Kind::integer, m)};
  const std::string pointer = toolkit::memberPointer("", std::string(key));
  const std::optional<WholeNumber> whole = wholeNumber(*m, pointer);
  if (!whole) return {std::nullopt, notWholeText(key, *m, pointer)};
  if (whole->value && *whole->value >= low && *whole->value <= high) return {whole->value, std::nullopt};
  // Past the high end: beyond 64 bits only upwards is a number not negative.
  const bool above = whole->value ? *whole->value > high : whole->shown.front() != '-';
  if (outside) return {std::nullopt, outside(whole->shown), true, above};
  // Below a range open upwards (the host's own numbering, a count taken to
  // the end) only the low end is a bound a user keeps: "0 to
  // 9223372036854775807" is none.
  if (!above && high == std::numeric_limits<std::int64_t>::max())
    return {std::nullopt,
            toolkit::L("kestrowbridge.requestmembers.at_least.5e2c90",
                       {{"member", toolkit::echoed(key)}, {"value", whole->shown}, {"low", std::to_string(low)}}),
            true, above};
  return {std::nullopt, outsideRange(key, whole->shown, low, high), true, above};
}

RequestMembers::Position RequestMembers::place(const toolkit::Json& request, std::string_view key,
                                               std::optional<std::int64_t> fallback, std::int64_t end,
                                               const Outside& below) {
  Position p = position(request, key, fallback, 0, std::numeric_limits<std::int64_t>::max(), below);
  // Past 64 bits upwards is past the end as much as 99 is.
  if (p.outside && p.above) return {end, std::nullopt};
  if (p.value && *p.value > end) p.value = end;
  return p;
}

toolkit::LocalizedText RequestMembers::outsideRange(std::string_view key, const std::string& shown, std::int64_t low,
                                                    std::int64_t high, Past past) {
  const bool none = past == Past::namesNone;
  if (high < low)
    return toolkit::L(none ? "kestrowbridge.requestmembers.nothing_to_name_none.8e5a13"
                           : "kestrowbridge.requestmembers.nothing_to_name.2b7e90",
                      {{"member", toolkit::echoed(key)}, {"value", shown}});
  return toolkit::L(none ? "kestrowbridge.requestmembers.outside_its_range_none.3b9d47"
                         : "kestrowbridge.requestmembers.outside_its_range.6c14d3",
                    {{"member", toolkit::echoed(key)},
                     {"value", shown},
                     {"low", std::to_string(low)},
                     {"high", std::to_string(high)}});
}

RequestMembers::Positions RequestMembers::positions(const toolkit::Json& request, std::string_view key) {
  Positions out;
  const toolkit::Json* m = member(request, key);
  if (!m) return out;
  Reading::recordTyped(key);
  if (!m->is_array()) {
    out.note = ofAnotherKind(key, Kind::integers, m);
    return out;
  }
  const std::string pointer = toolkit::memberPointer("", std::string(key));
  for (std::size_t i = 0; i < m->size(); ++i) {
    const toolkit::Json& element = (*m)[i];
    const std::string at = pointer + "/" + std::to_string(i);
    const std::optional<WholeNumber> whole = element.is_number() ? wholeNumber(element, at) : std::nullopt;
    if (!whole) {
      out.values.clear();
      out.shown.clear();
      out.beyond.clear();
      out.note = element.is_number() ? notWholeText(key, element, at) : ofAnotherKind(key, Kind::integers, m);
      return out;
    }
    if (whole->value) {
      out.values.push_back(*whole->value);
      out.shown.push_back(whole->shown);
    } else {
      out.beyond.push_back(whole->shown);
    }
  }
  return out;
}

std::optional<toolkit::LocalizedText> RequestMembers::outsideOf(std::string_view key, const Positions& positions,
                                                                std::int64_t count) {
  const auto past = std::find_if(positions.values.begin(), positions.values.end(),
                                 [count](std::int64_t p) { return p < 0 || p >= count; });
  if (past != positions.values.end())
    return outsideRange(key, positions.shown[static_cast<std::size_t>(past - positions.values.begin())], 0, count - 1);
  if (!positions.beyond.empty()) return outsideRange(key, positions.beyond.front(), 0, count - 1);
  return std::nullopt;
}

std::vector<std::int64_t> RequestMembers::integers(const toolkit::Json& request, std::string_view key) {
  std::vector<std::int64_t> out;
  const toolkit::Json* m = member(request, key);
  if (!m) return out;
  if (!m->is_array()) {
    Reading::recordMistyped(key, Kind::integers);
    return out;
  }
  for (const toolkit::Json& element : *m) {
    const std::optional<std::int64_t> value = integerValue(element);
    if (!value) {
      Reading::recordMistyped(key, Kind::integers);
      return {};
    }
    out.push_back(*value);
  }
  Reading::recordTyped(key);
  return out;
}

std::vector<std::string> RequestMembers::strings(const toolkit::Json& request, std::string_view key, Kind kind) {
  std::vector<std::string> out;
  const toolkit::Json* m = member(request, key);
  if (!m) return out;
  if (!m->is_array()) {
    Reading::recordMistyped(key, kind);
    return out;
  }
  for (const toolkit::Json& element : *m) {
    if (!element.is_string()) {
      Reading::recordMistyped(key, kind);
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  Reading::recordTyped(key);
  return out;
}

std::string RequestMembers::hostPath(std::string text) {
  if (text.empty() || text.front() == '/') return text;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(text), ec);
  if (ec) return text;
  // A path of blanks alone, or one that begins with a blank, names nothing
  // there as a rule (a slip of the typing): it stays as the host sent it, so
  // that its failure quotes the name the user typed, not the working folder
  // glued before it.
  if (toolkit::isWhitespaceCharacter(toolkit::graphemeClusters(text).front()) &&
      !std::filesystem::exists(std::filesystem::symlink_status(absolute, ec)))
    return text;
  return std::move(absolute).string();
}

std::optional<double> RequestMembers::number(const toolkit::Json& request, std::string_view key) {
  const toolkit::Json* m = member(request, key);
  if (!m) return std::nullopt;
  if (!m->is_number()) {
    Reading::recordMistyped(key, Kind::number);
    return std::nullopt;
  }
  Reading::recordTyped(key);
  return m->get<double>();
}

std::optional<bool> RequestMembers::boolean(const toolkit::Json& request, std::string_view key) {
  const toolkit::Json* m = member(request, key);
  if (!m) return std::nullopt;
  if (!m->is_boolean()) {
    Reading::recordMistyped(key, Kind::boolean);
    return std::nullopt;
  }
  Reading::recordTyped(key);
  return m->get<bool>();
}

std::optional<std::string> RequestMembers::string(const toolkit::Json& request, std::string_view key) {
  const toolkit::Json* m = member(request, key);
  if (!m) return std::nullopt;
  if (!m->is_string()) {
    Reading::recordMistyped(key, Kind::text);
    return std::nullopt;
  }
  Reading::recordTyped(key);
  return m->get<std::string>();
}

const toolkit::Json* RequestMembers::object(const toolkit::Json& request, std::string_view key) {
  const toolkit::Json* m = member(request, key);
  if (!m) return nullptr;
  if (!m->is_object()) {
    Reading::recordMistyped(key, Kind::object);
    return nullptr;
  }
  Reading::recordTyped(key);
  return m;
}

std::string RequestMembers::echoed(std::string_view text) { return toolkit::echoed(text); }

std::optional<toolkit::Json> RequestMembers::unknownNote(const toolkit::Json& request, std::string_view command,
                                                         const std::vector<std::string_view>& known) {
  return unknownNote(request, command,
                     [&known](std::string_view name) { return std::find(known.begin(), known.end(), name) != known.end(); });
}

std::optional<toolkit::Json> RequestMembers::unknownNote(const toolkit::Json& request, std::string_view command,
                                                         const std::function<bool(std::string_view)>& known) {
  if (!request.is_object()) return std::nullopt;
  // One past the named few, so that the note says more were left off.
  std::vector<std::string> names;
  for (const auto& [name, value] : request.items()) {
    if (name == "op" || known(name)) continue;
    names.push_back(name);
    if (names.size() > kNamed) break;
  }
  return namedNote(names, command, "kestrowbridge.bridge.members_not_read.9e4b21", "kestrowbridge.bridge.member_not_read.7c13e5");
}

std::optional<toolkit::Json> RequestMembers::namedNote(const std::vector<std::string>& members, std::string_view command,
                                                       const char* key, const char* oneKey, const std::vector<Kind>* kinds) {
  if (members.empty()) return std::nullopt;
  toolkit::Json names = toolkit::Json::array();
  std::vector<toolkit::LocalizedText> quoted;
  std::vector<toolkit::LocalizedText> musts;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (names.size() == kNamed) {
      quoted.push_back(toolkit::LocalizedText::same("…"));
      break;
    }
    names.push_back(echoed(members[i]));
    quoted.push_back(toolkit::L("kestrowbridge.bridge.quoted_member.1d7c42", {{"name", echoed(members[i])}}));
    if (kinds) musts.push_back(mustBe(members[i], (*kinds)[i]));
  }
  toolkit::TextArguments arguments = {
      {"command", echoed(command)},
      {"names", toolkit::LocalizedText::list(std::move(quoted), toolkit::L("kestrowbridge.bridge.member_separator.60a8d3"))}};
  if (kinds)
    arguments.emplace_back("kinds", toolkit::LocalizedText::list(std::move(musts), toolkit::L("kestrowbridge.bridge.kind_separator.2b7e90")));
  const toolkit::LocalizedText text = toolkit::L(members.size() == 1 ? oneKey : key, arguments);
  return toolkit::Json{{"members", std::move(names)}, {"text", text.text()}};
}

}  // namespace kestrow::app
