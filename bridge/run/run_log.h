#pragma once
// What a stored run's log.txt says, read back: its notices for the tool panel
// (its warnings and the worker's reports of rows or points it dropped) and,
// for reports, every entry; each from the two lines of a log entry, English
// first. Holds no state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/localized_text.h"

namespace kestrow::run::RunLog {

// The text of the run's log.txt, read inside the run folder; nothing when it
// is missing, unreadable or not UTF-8.
std::optional<std::string> text(const std::filesystem::path& runFolder);
// Nothing when log.txt is missing, unreadable or not UTF-8.
std::vector<toolkit::LocalizedText> notices(const std::filesystem::path& runFolder);
std::vector<toolkit::LocalizedText> notices(std::string_view log);

// A warning's entry as the log writes it: its English line after "WARNING ",
// its Chinese line after "警告：", as the Chinese texts mark a warning.
std::string warningEntry(std::string_view english, std::string_view chinese);
// A line of the log without the warning mark of either language.
std::string_view unmarked(std::string_view line);

// Every entry of a log text in order, each from its two lines: the warnings
// and the worker's information entries. The output problems ("ERROR " lines)
// are not among them: the run record's error already carries them; nor are
// the notes appended after the run ("NOTE " lines), which say how the map
// drew an output, not what the run found.
std::vector<toolkit::LocalizedText> entries(std::string_view log);

}  // namespace kestrow::run::RunLog
