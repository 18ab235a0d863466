#pragma once
// Test support of the project store: a temporary folder removed at the end,
// and the project's own catalogues as the shared catalogue.
// (Test support only: this header is not part of the library.)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrow::project::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrow-project-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Points the shared catalogue at the project's catalogues before it is read.
inline const bool catalogueSet = [] {
  ::setenv("MORVEX_I18N", KESTROW_SOURCE_DIR "/Resources/i18n", 1);
  return true;
}();

}  // namespace kestrow::project::testing
