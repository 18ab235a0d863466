#include "run/run_log.h"

#include <optional>
#include <string>

#include "data/source_text.h"
#include "toolkit/paths.h"
#include "workerclient/bridge_result.h"

namespace kestrow::run::RunLog {

namespace {

constexpr std::string_view kWarning = "WARNING ";
constexpr std::string_view kChineseWarning = "\u8B66\u544A\uFF1A";  // 警告：

// Far above any log a run writes; a larger file is not a run's log.
constexpr std::size_t kMaxLogBytes = std::size_t{256} << 20;

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::string_view> englishOf(std::string_view line) {
  if (line.starts_with(kWarning)) return line.substr(kWarning.size());
  if (line.find(" dropped") != std::string_view::npos && line.find("(0 dropped") == std::string_view::npos)
    return line;
  return std::nullopt;
}

bool startsEntry(std::string_view line) {
  return line.starts_with(kWarning) || line.starts_with("ERROR ") || line.starts_with("NOTE ");
}

// Whether `next` is the Chinese line of the error entry `error`. Errors
// are written in both languages, an output's as "<id>: <why>" in each; logs
// from before gave an output's error in one language only, so a line that
// does not begin with the same output is an entry of its own.
bool isChineseOfError(std::string_view error, std::string_view next) {
  if (next.empty() || startsEntry(next)) return false;
  constexpr std::string_view output = "ERROR writing output ";
  if (!error.starts_with(output)) return true;
  const std::string_view problem = error.substr(output.size());
  const std::size_t colon = problem.find(": ");
  return colon != std::string_view::npos && next.starts_with(problem.substr(0, colon + 2));
}

}  // namespace

std::string warningEntry(std::string_view english, std::string_view chinese) {
  std::string out;
  out.reserve(kWarning.size() + english.size() + 1 + kChineseWarning.size() + chinese.size());
  return out.append(kWarning).append(english).append("\n").append(kChineseWarning).append(chinese);
}

std::string_view unmarked(std::string_view line) {
  // Logs written before the Chinese line was marked read alike.
  if (line.starts_with(kWarning)) line.remove_prefix(kWarning.size());
  if (line.starts_with(kChineseWarning)) line.remove_prefix(kChineseWarning.size());
  return line;
}

std::optional<std::string> text(const std::filesystem::path& runFolder) {
  // Checked as it is opened: a link put in its place must not lead out of the run.
  auto read = toolkit::readRegularFile(runFolder / "log.txt", kMaxLogBytes, runFolder);
  if (!read || !data::SourceText::isUTF8(*read)) return std::nullopt;
  return read;
}

std::vector<toolkit::LocalizedText> notices(const std::filesystem::path& runFolder) {
  const auto log = text(runFolder);
  if (!log) return {};
  return notices(std::string_view(*log));
}

std::vector<toolkit::LocalizedText> notices(std::string_view log) {
  const auto all = lines(log);
  std::vector<toolkit::LocalizedText> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto english = englishOf(all[i]);
    if (!english) continue;
    std::string_view chinese = *english;
    if (i + 1 < all.size()) {
      const auto next = all[i + 1];
      if (!next.empty() && !next.starts_with(kWarning) && !next.starts_with("ERROR ")) chinese = unmarked(next);
    }
    // A log written before names were quoted as they are now is shown as a
    // new run's notes are.
    out.push_back(workerclient::shownStoredWorkerText(*english, chinese));
  }
  return out;
}

std::vector<toolkit::LocalizedText> entries(std::string_view log) {
  const auto all = lines(log);
  std::vector<toolkit::LocalizedText> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string_view english = all[i];
    if (english.empty()) continue;
    if (english.starts_with("ERROR ")) {
      if (i + 1 < all.size() && isChineseOfError(english, all[i + 1])) ++i;
      continue;
    }
    const bool drawing = english.starts_with("NOTE ");
    english = unmarked(english);
    std::string_view chinese = english;
    // Every entry is written as its English line and its Chinese line; a log
    // cut short leaves the last one in English only.
    if (i + 1 < all.size() && !all[i + 1].empty() && !startsEntry(all[i + 1])) chinese = unmarked(all[++i]);
    if (drawing) continue;
    out.push_back(workerclient::shownStoredWorkerText(english, chinese));
  }
  return out;
}

}  // namespace kestrow::run::RunLog
