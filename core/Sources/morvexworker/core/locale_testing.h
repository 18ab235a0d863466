#pragma once
// Test support: a comma-decimal LC_NUMERIC locale for the tests that prove number
// texts ignore the host locale. The installed de_DE.UTF-8 is used when there is
// one; otherwise it is compiled with localedef (the `locales` package's sources)
// into a scratch folder named by LOCPATH. Everything is undone when it ends.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvex::testing {

class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) compile();
    char probe[16] = "";
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    active_ = std::string(probe) == "0,5";
  }
  ~CommaDecimalLocale() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (!scratch_.empty()) {
      unsetenv("LOCPATH");
      std::error_code ec;
      std::filesystem::remove_all(scratch_, ec);
    }
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  // Whether printf now writes a decimal comma.
  bool active() const { return active_; }

 private:
  void compile() {
    std::string folder = (std::filesystem::temp_directory_path() / "kestrow-locale-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    scratch_ = folder;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + scratch_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    // localedef warns (exit 1) about harmless details of some sources; the locale is still written.
    if (std::system(command.c_str()) == -1) return;
    setenv("LOCPATH", scratch_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }

  std::string saved_;
  std::string scratch_;
  bool active_ = false;
};

}  // namespace morvex::testing
