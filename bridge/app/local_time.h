#pragma once
// Start times as the user reads them: a stored UTC text in the local time zone.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "project/timestamp.h"

namespace kestrow::app {

// The broken-down local time of a stored timestamp; none for a text that is
// not one or a time the C library cannot place.
inline std::optional<std::tm> localTime(const std::string& stored) {
  const std::optional<project::Timestamp::Seconds> t = project::Timestamp::parse(stored);
  if (!t) return std::nullopt;
  const std::time_t seconds = static_cast<std::time_t>(t->time_since_epoch().count());
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return std::nullopt;
  return local;
}

// "yyyy-MM-dd HH:mm" in the local time zone, or the stored text when it is
// not a timestamp: the history lists a run by it, and a remedy that sends
// the user there names the run so.
inline std::string startText(const std::string& stored) {
  const std::optional<std::tm> local = localTime(stored);
  char text[64];
  if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &*local) == 0) return stored;
  return text;
}

// The zone local times are shown in, as TZ names it (the system's own when
// it is unset): what a kept local time was made for.
inline std::string zoneName() {
  const char* zone = std::getenv("TZ");
  return zone ? std::string(1, '=') + zone : std::string();
}

}  // namespace kestrow::app
