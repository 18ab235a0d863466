#include "core/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace morvex::platform {

int parse_fma3_setting(const char* value) noexcept {
  if (value && (value[0] == '0' || value[0] == '1') && value[1] == '\0') return value[0] - '0';
  return 1;
}

namespace {
const int g_fma3 = parse_fma3_setting(std::getenv("MORVEX_UCRT_FMA3"));
}

int fma3_setting() noexcept { return g_fma3; }

void prepare_process() noexcept {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(SIGPIPE, SIG_IGN);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    if (null_fd != STDOUT_FILENO) {
      dup2(null_fd, STDOUT_FILENO);
      close(null_fd);
    }
  }
}

int descriptor_from_handle(const char* text) noexcept {
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (v == 0 || v > static_cast<unsigned long long>(INT_MAX)) return -1;
  const int fd = static_cast<int>(v);
  return descriptor_is_open(fd) ? fd : -1;
}

bool descriptor_is_open(int fd) noexcept { return fcntl(fd, F_GETFD) != -1; }

void write_stderr(const std::string& text) noexcept {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

void immediate_exit(int code) noexcept { _exit(code); }

}  // namespace morvex::platform
