// Linked into every test program: the process starts with a home and XDG
// folders of its own, removed when it ends, so that a case which does not set
// them (or one whose fixture unsets them on the way out) writes its settings,
// untitled projects and caches there, never into the user's folders nor into
// a folder another test program, running at the same time, reads.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

struct PrivateHome {
  PrivateHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kestrow-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    owner = ::getpid();
    ::setenv("HOME", folder.c_str(), 1);
    constexpr std::pair<const char*, const char*> places[] = {
        {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}};
    for (const auto& [variable, name] : places) {
      const std::filesystem::path place = folder / name;
      std::error_code ignored;
      std::filesystem::create_directory(place, ignored);
      ::setenv(variable, place.c_str(), 1);
    }
  }
  ~PrivateHome() {
    // A child forked by a case ends with its copy of this object; the folder
    // is the parent's to remove.
    if (folder.empty() || ::getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  pid_t owner = 0;
};

const PrivateHome home;

}  // namespace
