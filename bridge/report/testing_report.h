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

// The first thing a report says twice, in any two of its sections or in
// one: two of its texts (method and step paragraphs, bullets, notes) alike,
// or two opening with one claim, the same three words or more (each with a
// letter) before their first colon ("E says little on these data: …", not
// a label such as "automap / gstat: …"), whatever grounds each gives after
// it. Empty where the report says each thing once.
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
  return {};
}

}  // namespace kestrow::report::testing
