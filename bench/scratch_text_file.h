#pragma once
// A text written to a file of its own under /tmp and removed with the object:
// the later steps of a toolset read their catalogue by path, so a benchmark of
// them hands the step a real file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kestrow::bench {

class ScratchTextFile {
 public:
  ScratchTextFile() = default;
  ScratchTextFile(const std::string& text, const std::string& stem) {
    std::string name = "/tmp/" + stem + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
    path_ = name;
  }
  ~ScratchTextFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  ScratchTextFile(ScratchTextFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScratchTextFile& operator=(ScratchTextFile&& other) noexcept {
    if (this != &other) {
      if (!path_.empty()) std::remove(path_.c_str());
      path_ = std::move(other.path_);
      other.path_.clear();
    }
    return *this;
  }
  ScratchTextFile(const ScratchTextFile&) = delete;
  ScratchTextFile& operator=(const ScratchTextFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kestrow::bench
