#include "core/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
  // A file size limit then refuses the result's write (EFBIG) instead of
  // ending the worker, which reports it as a full disk.
  signal(SIGXFSZ, SIG_IGN);
  // A worker whose host has died computes for no one: it ends with the
  // process that started it. The host may have died before the request took
  // effect, which shows as another parent.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) raise(SIGKILL);
}

void silence_stdout() noexcept {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0 && null_fd != STDOUT_FILENO) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
}

int parse_descriptor(const char* text) noexcept {
  if (!text || *text == '\0') return -1;
  int fd = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    if (fd > (INT_MAX - (*p - '0')) / 10) return -1;
    fd = fd * 10 + (*p - '0');
  }
  return fd;
}

int descriptor_from_handle(const char* text) noexcept {
  const int fd = parse_descriptor(text);
  if (fd <= 0) return -1;
  return descriptor_is_open(fd) ? fd : -1;
}

void truncate_to_offset(int fd) noexcept {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end >= 0) (void)ftruncate(fd, end);
}

bool descriptor_is_open(int fd) noexcept { return fcntl(fd, F_GETFD) != -1; }

uint64_t memory_limit_bytes() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  uint64_t limit = pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : UINT64_MAX;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < limit) limit = r.rlim_cur;
  }
  return limit;
}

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
