// Developer harness: reads CSV files as input tables, writes a request, runs
// morvexworker on three descriptors and prints the decoded result.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/morvex.h"
#include "core/number_text.h"
#include "core/wire.h"

extern char** environ;

namespace {

struct Options {
  std::string method;
  std::string params = "{}";
  int threads = 0;
  int mode = 0;
  int max_rows = 10;
  int digits = 6;  // significant digits of printed numbers; 0: shortest round-trip text
  std::vector<std::string> csv;          // path or name=path
  std::vector<std::string> categorical;  // columns read as categorical
  std::vector<std::string> show;         // output ids to print; all when empty
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: morvex-harness --method NAME [--params JSON] [--csv [NAME=]FILE]... "
               "[--categorical COL]... [--threads N] [--mode 0|1] [--rows N] [--digits N] [--show OUTPUT]...\n"
               "  --digits N  significant digits of the printed numbers (default 6; 0 prints the\n"
               "              shortest text that reads back exactly, as the result file holds them)\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  // The list options (--csv, --categorical, --show) add up over repeats, while for the others the
  // last one given wins.
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so an option in last place ends in usage() even when its name is
    // known. No flag without a value can be added without changing this test.
    if (i + 1 >= argc) usage();
    const std::string v = argv[++i];
    if (a == "--method") o.method = v;
    else if (a == "--params") o.params = v;
    else if (a == "--csv") o.csv.push_back(v);
    else if (a == "--categorical") o.categorical.push_back(v);
    else if (a == "--threads") o.threads = std::atoi(v.c_str());
    else if (a == "--mode") o.mode = std::atoi(v.c_str());
    else if (a == "--rows") o.max_rows = std::atoi(v.c_str());
    else if (a == "--digits") o.digits = std::atoi(v.c_str());
    else if (a == "--show") o.show.push_back(v);
    else usage();
  }
  if (o.method.empty()) usage();
  return o;
}

int private_temp() {
  // An empty TMPDIR counts as unset; otherwise the path would start at the root directory.
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/morvex-harness-XXXXXX";
  // mkostemp overwrites the six X's in the string itself, so path must be writable and holds the
  // real name afterwards, which unlink below relies on.
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    std::perror("mkostemp");
    std::exit(1);
  }
  // With the name gone, the file lives only as long as a descriptor to it is open. Each way out of
  // the harness, early returns included, therefore leaves nothing behind in the directory.
  unlink(path.c_str());
  return fd;
}

// A number for a person to read: `digits` significant digits, or R's shortest
// round-trip text when digits is 0 (and always for NA, NaN and the infinities).
std::string number_text(double x, int digits) {
  if (digits <= 0 || !std::isfinite(x)) return morvex::format_number(x);
  char text[64];
  // More than 17 significant digits are never needed to identify a double, and 17 with sign, point
  // and exponent fit well within 64 bytes, so the error code is not looked at. With 6 digits,
  // 1234567 prints as 1.23457e+06.
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::general, std::min(digits, 17)).ptr;
  return std::string(text, end);
}

// The column type decides which array of the column may be read: values, strings or ints. Missing
// cells print as NA: a null pointer for strings, MORVEX_NA_INTEGER for the types held in ints.
std::string cell_text(const morvex_column& c, int64_t i, int digits) {
  switch (c.type) {
    case MORVEX_COL_DOUBLE: return number_text(c.values[i], digits);
    case MORVEX_COL_STRING: return c.strings[i] ? c.strings[i] : "NA";
    case MORVEX_COL_LOGICAL:
      return c.ints[i] == MORVEX_NA_INTEGER ? "NA" : c.ints[i] ? "TRUE" : "FALSE";
    case MORVEX_COL_CATEGORICAL:
      // Category codes count from 1, so code 1 is labels[0]. The NA test has to come first, as the
      // NA code is no index into labels.
      return c.ints[i] == MORVEX_NA_INTEGER ? "NA" : c.labels[c.ints[i] - 1];
    default: return c.ints[i] == MORVEX_NA_INTEGER ? "NA" : std::to_string(c.ints[i]);
  }
}

// Prints the true row count, then at most max_rows rows. With 12 rows and a limit of 10, ten rows
// and "..." appear; a limit of 0 leaves just the size and the column names of a table with rows,
// then "...".
void print_table(const morvex_table& t, int max_rows, int digits) {
  std::printf("  %lld rows x %d columns\n  ", static_cast<long long>(t.nrow), t.ncol);
  for (int32_t c = 0; c < t.ncol; ++c) std::printf("%s%s", c ? "\t" : "", t.cols[c].name);
  std::printf("\n");
  for (int64_t r = 0; r < t.nrow && r < max_rows; ++r) {
    std::printf("  ");
    for (int32_t c = 0; c < t.ncol; ++c) std::printf("%s%s", c ? "\t" : "", cell_text(t.cols[c], r, digits).c_str());
    std::printf("\n");
  }
  if (t.nrow > max_rows) std::printf("  ...\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  morvex::io::CsvColumnKinds kinds;
  kinds.categorical_columns = o.categorical;
  // Owns the data that the records in `tables` refer to, so it must stay alive and unchanged until
  // the request has been written.
  std::vector<std::unique_ptr<morvex::io::LoadedTable>> loaded;
  std::vector<morvex_table> tables;
  try {
    for (const std::string& spec : o.csv) {
      // Only the first '=' splits: "a=x=y.csv" is table "a" from file "x=y.csv". A path that
      // itself contains '=' therefore needs a name in front.
      const auto eq = spec.find('=');
      const std::string name = eq == std::string::npos ? "data" : spec.substr(0, eq);
      const std::string path = eq == std::string::npos ? spec : spec.substr(eq + 1);
      // The loaded table cannot move (its record points into itself): build it in place.
      loaded.emplace_back(new morvex::io::LoadedTable(morvex::io::read_csv_table(path, name, kinds)));
      tables.push_back(loaded.back()->view());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvex-harness: %s\n", e.what());
    return 1;
  }

  if (o.method == "opgd") {
    bool geometry = false;
    for (const morvex_table& t : tables) {
      for (int32_t c = 0; c < t.ncol; ++c) geometry = geometry || std::strcmp(t.cols[c].name, ".geom") == 0;
    }
    // Only a note: the run goes on without the column.
    if (!geometry) {
      std::printf("note: the risk-mean maps need a geometry column (\".geom\", WKT text), which these tables have not\n");
    }
  }

  // Both files exist before the worker starts. The result file stays empty until the worker writes
  // to it, which is how a missing result is told apart further down.
  const int request = private_temp();
  const int result = private_temp();
  {
    morvex::wire::Writer w(request);
    const morvex_options opts{o.threads, o.mode};
    morvex::wire::write_request(w, o.method.data(), o.method.size(), o.params.data(), o.params.size(), opts,
                                tables.data(), static_cast<int32_t>(tables.size()));
    // The request must be complete in the file before the worker is started, since nothing is
    // added to it later. flush gives 0 or an error number that strerror can name.
    if (const int err = w.flush()) {
      std::fprintf(stderr, "morvex-harness: cannot write the request (%s)\n", std::strerror(err));
      return 1;
    }
  }
  int progress[2];
  if (pipe2(progress, O_CLOEXEC) != 0) return 1;

  // MORVEX_WORKER replaces the built-in path when it is set and not empty. posix_spawn does not
  // search PATH, so the value has to be a path to the program.
  const char* env_worker = std::getenv("MORVEX_WORKER");
  const std::string worker = env_worker && *env_worker ? env_worker : MORVEXWORKER_PATH;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The descriptors opened here are close-on-exec, but the copies made by dup2 are not, so the
  // worker sees the three files under the fixed numbers 3, 4 and 5 that its arguments name.
  posix_spawn_file_actions_adddup2(&fa, request, 3);
  posix_spawn_file_actions_adddup2(&fa, result, 4);
  posix_spawn_file_actions_adddup2(&fa, progress[1], 5);
  // File actions run in the order they were added. This one must stay last: earlier, it could
  // close a source descriptor numbered 6 or higher before it was copied.
  posix_spawn_file_actions_addclosefrom_np(&fa, 6);
  std::vector<std::string> args = {worker, "--request-fd", "3", "--result-fd", "4", "--progress-fd", "5"};
  // Holds pointers into the strings of `args`, so `args` must not change from here until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv_c;
  for (auto& a : args) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  pid_t pid = 0;
  // The worker's own wall time, start to exit, apart from reading the CSV files.
  const auto started = std::chrono::steady_clock::now();
  if (const int err = posix_spawn(&pid, worker.c_str(), &fa, nullptr, argv_c.data(), environ)) {
    std::fprintf(stderr, "morvex-harness: cannot start %s (%s)\n", worker.c_str(), std::strerror(err));
    return 1;
  }
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write end, or the read loop below would never see the end of the
  // pipe, even after the worker has exited.
  close(progress[1]);

  // Progress records: uint32 length, double fraction, text.
  std::string pending;
  char buf[4096];
  // The pipe is drained before waitpid. In the other order a worker with much progress to report
  // would block on a full pipe while the harness waited for it to exit.
  for (ssize_t n; (n = read(progress[0], buf, sizeof buf)) > 0;) {
    pending.append(buf, static_cast<size_t>(n));
    // A read may end inside a record or bring several. The header takes 4 + 8 = 12 bytes, so a
    // record with 5 bytes of text takes 17; with 15 pending, the loop stops and keeps them for the
    // next read.
    while (pending.size() >= 12) {
      uint32_t len = 0;
      double fraction = 0;
      // Copied with memcpy because the fields are packed: the double starts at byte 4, where it
      // need not be aligned.
      std::memcpy(&len, pending.data(), 4);
      std::memcpy(&fraction, pending.data() + 4, 8);
      if (pending.size() < 12 + len) break;
      std::fprintf(stderr, "progress %5.1f%% %s\n", fraction * 100, pending.substr(12, len).c_str());
      pending.erase(0, 12 + len);
    }
  }
  close(progress[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::fprintf(stderr, "worker wall time %.3f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  // After a failed exit the result file is not opened at all, even if the worker had already
  // written part of it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFSIGNALED(status)) std::printf("worker ended by signal %d, no result\n", WTERMSIG(status));
    else std::printf("worker exit code %d\n", WEXITSTATUS(status));
    return 1;
  }
  struct stat st {};
  // The worker wrote through a copy of this descriptor, so fstat sees its file. The size must be
  // above zero before mapping, as mmap refuses a length of 0.
  if (fstat(result, &st) != 0 || st.st_size <= 0) {
    std::printf("worker wrote no result\n");
    return 1;
  }
  // Mapping from offset 0 makes the file position, which the worker's copy shares and has moved,
  // irrelevant.
  void* base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, result, 0);
  if (base == MAP_FAILED) return 1;
  morvex_result* r = nullptr;
  try {
    r = morvex::wire::read_result(base, static_cast<uint64_t>(st.st_size));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvex-harness: %s\n", e.what());
    return 1;
  }
  // Everything below uses r after the mapping is gone, so read_result must not return pointers
  // into it.
  munmap(base, static_cast<size_t>(st.st_size));

  // This is the status of the computation, apart from the worker's exit code. A nonzero one is
  // printed with its message, and the harness still returns 0 because a result was read.
  std::printf("status %d %s\n", r->status, morvex_status_name(r->status));
  if (r->status != 0) std::printf("message: %s\n         %s\n", r->message_en, r->message_zh);
  for (int32_t i = 0; i < r->n_logs; ++i) {
    std::printf("%s: %s | %s\n", r->logs[i].level ? "warning" : "info", r->logs[i].text_en, r->logs[i].text_zh);
  }
  for (int32_t i = 0; i < r->n_outputs; ++i) {
    const morvex_output& out = r->outputs[i];
    // The line with the id is printed for each output, so a run shows which ids --show can take;
    // the option only holds back the tables.
    bool wanted = o.show.empty();
    for (const auto& s : o.show) wanted = wanted || s == out.id;
    std::printf("output %s (%s%s%s)\n", out.id, out.kind ? "fields of " : "table", out.target, "");
    if (wanted) print_table(out.table, o.max_rows, o.digits);
  }
  if (r->n_charts > 0) {
    std::printf("charts:");
    for (int32_t i = 0; i < r->n_charts; ++i) {
      std::printf(" %s (%zu bytes)%s", r->charts[i].id, std::strlen(r->charts[i].json), i + 1 < r->n_charts ? "," : "\n");
    }
  }
  // Ids, texts and tables printed above belong to r, so this has to follow their last use.
  morvex_free_result(r);
  close(request);
  close(result);
  return 0;
}
