#pragma once
// Test support of the report tests (not part of the library): the project's
// catalogue, temporary folders, fixture PNGs and running the outside tools
// (Python, LibreOffice, TeX) that check the files.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"

namespace kestrow::report::testing {

namespace fs = std::filesystem;

inline fs::path sourceDir() { return fs::path(KESTROW_SOURCE_DIR); }

// Headings render from the project's catalogues.
inline const bool kCatalogue = [] {
  setenv("MORVEX_I18N", (sourceDir() / "Resources/i18n").c_str(), 0);
  return true;
}();

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "kestrow-report-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  fs::path path_;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline PngBytes fixturePng(const std::string& name) {
  return makePng(readFile(sourceDir() / "bridge/report/testdata" / name));
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs a shell command line built by the test from fixed parts and temporary
// paths only.
inline CommandResult run(const std::string& command) {
  CommandResult r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The texts of a report's result bullets, in order.
inline std::vector<std::string> bulletsOf(const Report& r) {
  std::vector<std::string> out;
  for (const auto& b : r.results)
    if (const auto* x = std::get_if<Report::Bullet>(&b)) out.push_back(x->text);
  return out;
}

// The clauses of a text: its stretches between colons, semicolons and the
// ends of sentences, in English or Chinese marks, each without its marks and
// the blanks around it.
inline std::vector<std::string> clausesOf(const std::string& text) {
  static const std::vector<std::string> marks = {": ", "; ", ". ", "? ", "\uFF1A", "\uFF1B", "\u3002", "\uFF1F"};
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = std::string::npos, length = 0;
    for (const std::string& mark : marks)
      if (const std::size_t found = text.find(mark, from); found < at) {
        at = found;
        length = mark.size();
      }
    std::string clause = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    while (!clause.empty() && (clause.back() == '.' || clause.back() == ' ' || clause.back() == '?')) clause.pop_back();
    while (!clause.empty() && clause.front() == ' ') clause.erase(clause.begin());
    if (!clause.empty()) out.push_back(std::move(clause));
    if (at == std::string::npos) break;
    from = at + length;
  }
  return out;
}

// Whether a clause is a statement of its own that a report says once: eight
// words or more with a letter (or as much in Chinese, where two characters
// make about a word) and no figure. A clause with figures ("its 3 categories
// on 30 rows give q about 0.069 …") speaks of its sentence's subject, and two
// subjects of one shape are said alike without saying one thing twice.
inline bool aStatement(const std::string& clause) {
  if (std::any_of(clause.begin(), clause.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  std::size_t words = 0, chinese = 0;
  std::istringstream read(clause);
  for (std::string word; read >> word;)
    words += std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  for (std::size_t i = 0; i < clause.size(); ++i) {
    const auto c = static_cast<unsigned char>(clause[i]);
    chinese += c >= 0xE3 && c <= 0xE9;
  }
  return words + chinese / 2 >= 8;
}

// The first thing a report says twice, in any two of its sections or in
// one: two of its texts (method and step paragraphs, bullets, notes) alike,
// two opening with one claim, the same three words or more (each with a
// letter) before their first colon ("E says little on these data: …", not
// a label such as "automap / gstat: …"), whatever grounds each gives after
// it, or one statement said twice as a clause, in two texts or in one
// ("…: a printed value may be off by up to half a unit…" ending two
// sentences). Empty where the report says each thing once.
inline std::string saidTwice(const Report& r) {
  std::vector<std::string> texts(r.method.begin(), r.method.end());
  texts.insert(texts.end(), r.steps.begin(), r.steps.end());
  for (const auto& b : r.results) {
    if (const auto* x = std::get_if<Report::Bullet>(&b)) texts.push_back(x->text);
    if (const auto* x = std::get_if<Report::Note>(&b)) texts.push_back(x->text);
  }
  const auto claim = [](const std::string& text) {
    const std::size_t colon = std::min(text.find(": "), text.find("\uFF1A"));
    if (colon == std::string::npos) return std::string();
    const std::string words = text.substr(0, colon);
    std::istringstream read(words);
    int lettered = 0;
    for (std::string word; read >> word;)
      lettered += std::any_of(word.begin(), word.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
      });
    return lettered >= 3 ? words : std::string();
  };
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      if (texts[i] == texts[j] || (!claim(texts[i]).empty() && claim(texts[i]) == claim(texts[j])))
        return texts[i] + "\n  and again\n" + texts[j];
  std::vector<std::pair<std::string, std::size_t>> clauses;  // a clause and the text it is in
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::string& c : clausesOf(texts[i]))
      if (aStatement(c)) clauses.emplace_back(std::move(c), i);
  for (std::size_t a = 0; a < clauses.size(); ++a)
    for (std::size_t b = a + 1; b < clauses.size(); ++b)
      if (clauses[a].first == clauses[b].first)
        return "the clause \"" + clauses[a].first + "\" in\n" + texts[clauses[a].second] + "\n  and again in\n" +
               texts[clauses[b].second];
  return {};
}

}  // namespace kestrow::report::testing
