/*
 * Runs one request from start to end: it takes three channels from the command line, maps the
 * request file, runs the named method on it and writes the result. Progress records go out through
 * their own channel while the method runs. The steps depend on their order, because the request
 * refers to the mapped memory and must be gone before that is unmapped. The exit code is 0 on
 * success, 75 when the result hits a file size or space limit, and 2 for the other failures
 * handled here.
 */
#include "core/worker_main.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "core/platform.h"
#include "core/run_method.h"
#include "core/wire.h"

namespace morvex {

namespace {

constexpr char kUsage[] =
    "usage: morvexworker --request-fd N --result-fd N --progress-fd N\n"
    "(started by the Kestrow app; not meant to be run by hand)\n";

int usage() {
  // The size is taken from the array, less its terminating zero.
  platform::write_stderr(std::string(kUsage, sizeof(kUsage) - 1));
  return 2;
}

void diagnostic(const std::string& text) { platform::write_stderr("morvexworker: " + text + "\n"); }

std::string with_errno(const char* what, int err) {
  return std::string(what) + " (" + std::strerror(err) + ")";
}

struct Channels {
  // -1 means not given, which worker_main answers with the usage text.
  int request = -1;
  int result = -1;
  int progress = -1;
};

void parse_arguments(int argc, char** argv, Channels& ch) {
  struct Option {
    std::string_view name;
    // A pointer to member lets one loop fill whichever channel the option names.
    int Channels::*channel;
    bool handle;
  };
  static const Option options[] = {
      {"--request-fd", &Channels::request, false},     {"--result-fd", &Channels::result, false},
      {"--progress-fd", &Channels::progress, false},   {"--request-handle", &Channels::request, true},
      {"--result-handle", &Channels::result, true},    {"--progress-handle", &Channels::progress, true},
  };
  // Arguments are read in pairs. An unknown option is skipped together with its value, a last
  // option without a value is ignored, and a repeated option takes its last value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt(argv[i]);
    for (const Option& o : options) {
      if (opt == o.name) {
        ch.*o.channel = o.handle ? platform::descriptor_from_handle(argv[i + 1])
                                  : platform::parse_descriptor(argv[i + 1]);
      }
    }
  }
}

// The request stays mapped until the run has returned: its columns are used in place.
struct Mapping {
  // MAP_FAILED doubles as "nothing mapped", so the destructor unmaps on early returns but does
  // nothing after a failed mmap.
  void* base = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (base != MAP_FAILED) munmap(base, size);
  }
};

}  // namespace

int worker_main(int argc, char** argv) {
  platform::prepare_process();
  if (argc < 3) return usage();
  Channels ch;
  parse_arguments(argc, argv, ch);
  if (ch.request < 0 || ch.result < 0 || ch.progress < 0) return usage();
  // A channel given as descriptor 1 is used as it is.
  if (ch.request != STDOUT_FILENO && ch.result != STDOUT_FILENO && ch.progress != STDOUT_FILENO) {
    platform::silence_stdout();
  }

  struct stat st {};
  if (fstat(ch.request, &st) != 0) {
    diagnostic(with_errno("cannot read the request", errno));
    return 2;
  }
  // Only a regular file has a size to map; a pipe or terminal cannot be sized.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    // Neither case sets errno, so a fitting code is chosen: EINVAL for an empty regular file,
    // ESPIPE for anything that is not a regular file.
    diagnostic(with_errno("cannot read the request", S_ISREG(st.st_mode) ? EINVAL : ESPIPE));
    return 2;
  }
  Mapping map;
  map.size = static_cast<size_t>(st.st_size);
  map.base = mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, ch.request, 0);
  if (map.base == MAP_FAILED) {
    diagnostic(with_errno("cannot map the request", errno));
    return 2;
  }

  morvex_result* result = nullptr;
  {
    // The inner block ends the life of the request, whose columns point into the mapping, before
    // munmap is called.
    wire::Request request;
    try {
      request = wire::read_request(map.base, map.size);
    } catch (const std::exception& e) {
      diagnostic(e.what());
      return 2;
    }
    // The progress descriptor travels as a pointer to ch, which outlives the run.
    result = run_method(request.method.c_str(), request.params.c_str(), request.tables.data(),
                        static_cast<int32_t>(request.tables.size()), &request.options,
                        &wire::write_progress_record, &ch.progress);
  }
  munmap(map.base, map.size);
  // Tells the destructor that the mapping is gone, so it is not unmapped a second time.
  map.base = MAP_FAILED;

  wire::Writer writer(ch.result);
  wire::write_result(writer, *result);
  morvex_free_result(result);
  const int err = writer.flush();
  if (err != 0) {
    diagnostic(with_errno("cannot write the result", err));
    // A full disk (ENOSPC) or a file size limit (EFBIG) gets its own exit code, so the caller can
    // tell it from other write errors.
    return err == EFBIG || err == ENOSPC ? 75 : 2;
  }
  // Reached only after a flush without error, so a failed write leaves the file's length alone.
  platform::truncate_to_offset(ch.result);
  return 0;
}

}  // namespace morvex
