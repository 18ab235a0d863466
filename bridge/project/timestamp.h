#pragma once
// Points in time as UTC texts, with civil-date arithmetic of our own, so no
// time zone, locale or calendar setting of the machine enters a result.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::project {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct Timestamp {
  // Whole seconds since 1970-01-01T00:00:00Z. The clock's own time point spans
  // only about ±292 years, so the texts are defined on seconds and the clock
  // form is floored to the earlier second first.
  using Seconds = std::chrono::sys_seconds;

  static std::string iso8601(Seconds t);  // 2024-05-01T09:05:03Z
  static std::string iso8601(std::chrono::system_clock::time_point t);
  static std::string fileSafe(Seconds t);  // 2024-05-01T09-05-03
  static std::string fileSafe(std::chrono::system_clock::time_point t);
  // Exactly YYYY-MM-DDTHH:MM:SSZ; a day past the month's end and second 60 run
  // into what follows.
  static std::optional<Seconds> parse(std::string_view text);
  // Any RFC 3339 date-time, as other programs write one: a fraction of a
  // second (dropped, as the record is to the earlier second), "Z" or a
  // zone offset ("+00:00", "-05:30"), "T" and "Z" in either case.
  static std::optional<Seconds> parseRFC3339(std::string_view text);
  // Of such a time, the fraction of its second (zero for none), to the
  // nanosecond: a file time compared with it is kept as finely. Nothing
  // where the text is no such time.
  static std::optional<std::chrono::nanoseconds> fractionRFC3339(std::string_view text);

  static CivilDate civilFromDays(std::int64_t days);
  static std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

  static Seconds floor(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t);
  }
};

}  // namespace kestrow::project
