// A stand-in for the worker program in the client's tests. It takes the worker's
// command line, reads the request and follows the script in its params text, one
// command per line:
//   progress HEX   write these bytes to the progress pipe in one call
//   result HEX     write these bytes to the result file
//   sleep MS       wait
//   signal N       end by that signal
//   exit N         end with that code (the default end is exit 0)
//   extend N       make the result file N bytes long (a sparse tail of zeros)
//   descendant PATH MS   start a process that holds every channel for MS
//                  milliseconds and writes its process id into the file PATH
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire.h"

namespace {

std::vector<char> unhex(std::string_view hex) {
  std::vector<char> bytes;
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return bytes;
}

void writeAll(int fd, const std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int fds[3] = {-1, -1, -1};
  const char* names[3] = {"--request-fd", "--result-fd", "--progress-fd"};
  for (int i = 1; i + 1 < argc; i += 2) {
    for (int k = 0; k < 3; ++k) {
      if (std::strcmp(argv[i], names[k]) == 0) fds[k] = std::atoi(argv[i + 1]);
    }
  }
  if (fds[0] < 0 || fds[1] < 0 || fds[2] < 0) return 2;
  struct stat st;
  if (::fstat(fds[0], &st) != 0 || st.st_size <= 0) return 2;
  std::vector<char> image(static_cast<std::size_t>(st.st_size));
  if (::pread(fds[0], image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) return 2;
  std::string script;
  try {
    script = morvex::wire::read_request(image.data(), image.size()).params;
  } catch (...) {
    return 2;
  }
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find('\n', at);
    if (end == std::string::npos) end = script.size();
    const std::string_view line(script.data() + at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    const std::string_view command = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (command == "progress") {
      writeAll(fds[2], unhex(value));
    } else if (command == "result") {
      writeAll(fds[1], unhex(value));
    } else if (command == "sleep") {
      ::usleep(static_cast<useconds_t>(std::atoi(std::string(value).c_str())) * 1000);
    } else if (command == "signal") {
      const int sig = std::atoi(std::string(value).c_str());
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    } else if (command == "extend") {
      if (::ftruncate(fds[1], static_cast<off_t>(std::atoll(std::string(value).c_str()))) != 0) ::_exit(4);
    } else if (command == "descendant") {
      const std::size_t blank = value.find(' ');
      const std::string path(value.substr(0, blank));
      const int ms = std::atoi(std::string(value.substr(blank + 1)).c_str());
      if (::fork() == 0) {
        const std::string pid = std::to_string(::getpid());
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
          writeAll(out, std::vector<char>(pid.begin(), pid.end()));
          ::close(out);
        }
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        ::_exit(0);
      }
    } else if (command == "exit") {
      ::_exit(std::atoi(std::string(value).c_str()));
    }
  }
  ::_exit(0);
}
