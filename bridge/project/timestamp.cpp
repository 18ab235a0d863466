#include "project/timestamp.h"

namespace kestrow::project {
namespace {

struct Parts {
  CivilDate date;
  unsigned hour, minute, second;
};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

Parts parts(Timestamp::Seconds t) {
  std::int64_t s = t.time_since_epoch().count();
  std::int64_t days = floorDiv(s, 86400);
  auto r = static_cast<unsigned>(s - days * 86400);
  return {Timestamp::civilFromDays(days), r / 3600, (r % 3600) / 60, r % 60};
}

std::string two(std::int64_t n) { return n <= 9 ? "0" + std::to_string(n) : std::to_string(n); }

std::string written(Timestamp::Seconds t, char timeSeparator, const char* end) {
  Parts p = parts(t);
  return std::to_string(p.date.year) + "-" + two(p.date.month) + "-" + two(p.date.day) + "T" + two(p.hour) +
         timeSeparator + two(p.minute) + timeSeparator + two(p.second) + end;
}

std::optional<int> digits(std::string_view text, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

CivilDate Timestamp::civilFromDays(std::int64_t days) {
  std::int64_t z = days + 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t Timestamp::daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t m = month;
  std::int64_t doy = (153 * (m <= 2 ? m + 9 : m - 3) + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string Timestamp::iso8601(Seconds t) { return written(t, ':', "Z"); }
std::string Timestamp::iso8601(std::chrono::system_clock::time_point t) { return iso8601(floor(t)); }
std::string Timestamp::fileSafe(Seconds t) { return written(t, '-', ""); }
std::string Timestamp::fileSafe(std::chrono::system_clock::time_point t) { return fileSafe(floor(t)); }

std::optional<Timestamp::Seconds> Timestamp::parse(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour >= 24 || *minute >= 60 || *second >= 61) {
    return std::nullopt;
  }
  std::int64_t s = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                   *hour * 3600 + *minute * 60 + *second;
  return Seconds(std::chrono::seconds(s));
}

std::optional<Timestamp::Seconds> Timestamp::parseRFC3339(std::string_view text) {
  if (text.size() < 20 || (text[10] != 'T' && text[10] != 't')) return std::nullopt;
  std::size_t at = 19;
  if (text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  std::int64_t offset = 0;
  const std::string_view zone = text.substr(at);
  if (zone != "Z" && zone != "z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto hours = digits(zone, 1, 2), minutes = digits(zone, 4, 2);
    if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
    offset = (*hours * 3600 + *minutes * 60) * (zone[0] == '-' ? -1 : 1);
  }
  const std::string plain = std::string(text.substr(0, 10)) + "T" + std::string(text.substr(11, 8)) + "Z";
  const std::optional<Seconds> local = parse(plain);
  if (!local) return std::nullopt;
  // 12:00+02:00 is 10:00 on the Earth's clock.
  return *local - std::chrono::seconds(offset);
}

std::optional<std::chrono::nanoseconds> Timestamp::fractionRFC3339(std::string_view text) {
  if (!parseRFC3339(text)) return std::nullopt;
  std::int64_t nanoseconds = 0;
  if (text[19] == '.') {
    // Digits past the ninth are below what a file clock keeps.
    std::int64_t scale = 100000000;
    for (std::size_t at = 20; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
      nanoseconds += (text[at] - '0') * scale;
  }
  return std::chrono::nanoseconds(nanoseconds);
}

}  // namespace kestrow::project
