#pragma once
// A full disk for the writes a test makes through the library, without root:
// a file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) makes the kernel
// refuse a write past the limit part-way, as a full disk refuses the bytes
// it has no block for. The bytes before stay in the file, the write returns
// short and then fails (EFBIG), and only the writer learns why: what a
// writer does with a refused write is what it does on a full disk. A small
// file system cannot be mounted here without root.
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace kestrow::host_testing {

class FullDisk {
 public:
  // Files of this process hold at most `bytes` until the object ends.
  explicit FullDisk(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &oldAction_);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
  }

 private:
  rlimit old_{};
  struct sigaction oldAction_ {};
};

}  // namespace kestrow::host_testing
