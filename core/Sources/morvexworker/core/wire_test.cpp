/*
 * Checks the wire format from both ends. Request bytes are put together by hand and decoded, in
 * valid, damaged and truncated forms, and the Writer's output is read back from temporary files or
 * only counted. Hand-built images start with a header whose length is filled in at the end, so
 * each test must finish its bytes before calling fix_length. The last tests send progress records
 * through a pipe.
 */
#include "core/wire.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <new>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"

namespace morvex::wire {
namespace {

// Builds wire bytes by hand, independent of the encoder under test.
struct Bytes {
  std::vector<char> b;
  void raw(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    b.insert(b.end(), c, c + n);
  }
  void u32(uint32_t v) { raw(&v, 4); }
  void i32(int32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void i64(int64_t v) { raw(&v, 8); }
  void pad() {
    while (b.size() % 8) b.push_back(0);
  }
  // Same layout as a wire string: "t" becomes 8 bytes of length, the letter, a NUL and 6 bytes of
  // padding, 16 in all.
  void str(const std::string& s) {
    u64(s.size());
    raw(s.data(), s.size());
    b.push_back(0);
    pad();
  }
  void header(uint32_t kind) {
    raw("MVXWIRE1", 8);
    u32(kind);
    u32(0);
    // The total length is not known yet; fix_length writes it over these 8 bytes.
    u64(0);
  }
  // Offset 16 lies behind the magic (8), the kind (4) and the reserved word (4). Call it after the
  // last append, or the stored length will be short and the header refused.
  void fix_length() {
    const uint64_t n = b.size();
    std::memcpy(b.data() + 16, &n, 8);
  }
};

// Gives 80 bytes: header 24, method 24, parameters 16 and four words. The caller appends as many
// tables as it claims, or fewer to provoke an error.
Bytes request_prefix(uint32_t tables) {
  Bytes r;
  r.header(1);
  r.str("__example_mean");
  r.str("{}");
  r.i32(2);
  r.i32(1);
  r.u32(tables);
  r.u32(0);
  return r;
}

// Asks for the one corrupt-data error with both texts. An exception of another type is not caught
// here and fails the test.
void expect_corrupt(const Bytes& r) {
  try {
    read_request(r.b.data(), r.b.size());
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 9);
    EXPECT_EQ(e.en(), "The worker's data could not be read (corrupt or truncated).");
    EXPECT_EQ(e.zh(), "无法读取计算进程的数据（已损坏或不完整）。");
  }
}

TEST(WireRequest, DecodesEveryColumnTypeInPlace) {
  Bytes r = request_prefix(1);
  r.str("t");
  r.u32(5);
  r.u32(0);
  r.i64(2);
  r.str("d");
  // Each column head after the name is type, label count and cell count: here type 0 (double), no
  // labels, 2 cells.
  r.u32(0), r.i32(0), r.i64(2);
  const double d[2] = {1.5, -2};
  r.raw(d, 16);
  r.str("i");
  r.u32(1), r.i32(0), r.i64(2);
  r.i32(7), r.i32(INT32_MIN);
  r.pad();
  r.str("l");
  // One cell in a table of 2 rows, and 3 in the text column below: decoding does not compare cell
  // counts with the row count.
  r.u32(2), r.i32(0), r.i64(1);
  r.i32(1);
  r.pad();
  r.str("c");
  r.u32(3), r.i32(2), r.i64(2);
  r.i32(2), r.i32(1);
  r.pad();
  r.str("lo");
  r.str("hi");
  r.str("s");
  r.u32(4), r.i32(0), r.i64(3);
  r.str("abc");
  r.i64(-1);
  r.i64(-5);  // any negative length is a missing text
  r.fix_length();
  const Request q = read_request(r.b.data(), r.b.size());
  EXPECT_EQ(q.method, "__example_mean");
  EXPECT_EQ(q.params, "{}");
  EXPECT_EQ(q.options.threads, 2);
  EXPECT_EQ(q.options.mode, 1);
  ASSERT_EQ(q.tables.size(), 1u);
  const morvex_table& t = q.tables[0];
  EXPECT_STREQ(t.name, "t");
  ASSERT_EQ(t.ncol, 5);
  EXPECT_EQ(t.nrow, 2);
  EXPECT_EQ(t.cols[0].values[0], 1.5);
  // The cells start 144 bytes into the image, a multiple of 8. Comparing remainders shows this
  // without assuming how the vector's own memory is aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.cols[0].values) % 8, reinterpret_cast<uintptr_t>(r.b.data()) % 8);
  EXPECT_GE(reinterpret_cast<const char*>(t.cols[0].values), r.b.data());  // in place, not copied
  EXPECT_EQ(t.cols[1].ints[1], INT32_MIN);
  EXPECT_EQ(t.cols[2].ints[0], 1);
  EXPECT_EQ(t.cols[3].nlabels, 2);
  EXPECT_STREQ(t.cols[3].labels[1], "hi");
  EXPECT_STREQ(t.cols[4].strings[0], "abc");
  EXPECT_EQ(t.cols[4].strings[1], nullptr);
  EXPECT_EQ(t.cols[4].strings[2], nullptr);
  // The record is cleared before decoding, so pointers that do not belong to the column's type
  // stay null.
  EXPECT_EQ(t.cols[0].ints, nullptr);
}

TEST(WireRequest, CorruptForms) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes r;
    r.header(1);
    // The header is complete and its length right, so the refusal comes from the first string,
    // whose 8-byte length has no bytes left.
    r.fix_length();
    cases.push_back({"24-byte request", r});
  }
  {
    Bytes r;
    r.header(1);
    r.u64(1000);  // longer than the file
    r.raw("ab", 2);
    r.fix_length();
    cases.push_back({"string length past the end", r});
  }
  {
    Bytes r;
    r.header(1);
    r.u64(UINT64_MAX);  // must not wrap around
    r.raw("abcdefgh", 8);
    r.fix_length();
    cases.push_back({"string length 2^64-1", r});
  }
  {
    Bytes r;
    r.header(1);
    r.u64(2);
    // Length 2 puts the NUL at the third byte, where the X stands. The padding makes sure there
    // are enough bytes, so only the terminator can be at fault.
    r.raw("abX", 3);
    r.pad();
    r.fix_length();
    cases.push_back({"missing NUL", r});
  }
  {
    Bytes r;
    r.header(1);
    r.u64(2);
    r.raw("ab", 2);
    // Text and NUL end at byte 35, which is also the end of the file, while the padding would need
    // 5 more.
    r.b.push_back(0);
    r.fix_length();
    cases.push_back({"padding past the end", r});
  }
  {
    Bytes r = request_prefix(1);
    r.str("t");
    r.u32(1), r.u32(0), r.i64(0);
    r.str("x");
    r.u32(5), r.i32(0), r.i64(0);
    r.fix_length();
    cases.push_back({"type 5", r});
  }
  {
    Bytes r = request_prefix(1);
    r.str("t");
    r.u32(1), r.u32(0), r.i64(0);
    r.str("x");
    r.u32(1), r.i32(2), r.i64(0);
    r.fix_length();
    cases.push_back({"labels on an integer column", r});
  }
  {
    Bytes r = request_prefix(1);
    r.str("t");
    r.u32(0), r.u32(0), r.i64(-1);
    r.fix_length();
    cases.push_back({"negative row count", r});
  }
  {
    // After the table name, 16 bytes would remain; the count check already sees only 16 after the
    // prefix and allows 16 / 32 = 0 tables, so 1000 is refused before any is decoded.
    Bytes r = request_prefix(1000);
    r.str("t");
    r.fix_length();
    cases.push_back({"table count larger than the rest", r});
  }
  {
    Bytes r = request_prefix(1);
    r.str("t");
    r.u32(1), r.u32(0), r.i64(4);
    r.str("x");
    // Four doubles need 32 bytes and 8 are there, so the limit is 8 / 8 = 1 cell.
    r.u32(0), r.i32(0), r.i64(4);
    r.raw("12345678", 8);
    r.fix_length();
    cases.push_back({"doubles past the end", r});
  }
  {
    Bytes r = request_prefix(0);
    r.fix_length();
    r.b.push_back(0);  // length field one byte short of the file
    cases.push_back({"length one off", r});
  }
  {
    Bytes r = request_prefix(0);
    // Byte 8 is the low byte of the kind on a little-endian machine, so a request turns into a
    // result image and nothing else changes.
    r.b[8] = 2;
    r.fix_length();
    cases.push_back({"result kind", r});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_corrupt(c.bytes);
  }
}

TEST(WireRequest, AcceptedOddities) {
  Bytes r = request_prefix(1);
  r.b[12] = 9;  // reserved field not 0
  r.str("t");
  r.u32(1), r.u32(0), r.i64(3);
  r.str("cat");
  r.u32(3), r.i32(0), r.i64(1);
  // The decoder does not check category codes against the labels, so a column with no labels may
  // still hold a cell.
  r.i32(INT32_MIN);
  r.pad();
  // Accepted because the stored length includes them and read_request does not ask that the tables
  // reach the end of the image.
  r.raw("trailing bytes", 14);
  r.fix_length();
  const Request q = read_request(r.b.data(), r.b.size());
  EXPECT_EQ(q.tables[0].cols[0].nlabels, 0);
  EXPECT_EQ(q.tables[0].nrow, 3);  // cell count vs row count is checked later
}

TEST(WireRequest, MutatedAndTruncatedRequestsNeverCrash) {
  Bytes r = request_prefix(1);
  r.str("t");
  r.u32(3), r.u32(0), r.i64(2);
  r.str("d");
  r.u32(0), r.i32(0), r.i64(2);
  const double d[2] = {1, 2};
  r.raw(d, 16);
  r.str("c");
  r.u32(3), r.i32(1), r.i64(2);
  r.i32(1), r.i32(1);
  r.pad();
  r.str("only");
  r.str("s");
  r.u32(4), r.i32(0), r.i64(2);
  r.str("x");
  r.i64(-1);
  r.fix_length();
  // A fixed seed makes each run try the same mutations, so a failure can be repeated.
  std::mt19937 gen(7);
  int accepted = 0;
  for (size_t cut = 0; cut < r.b.size(); ++cut) {
    std::vector<char> t(r.b.begin(), r.b.begin() + static_cast<long>(cut));
    // The length is corrected to the cut size; otherwise the header check would refuse each piece
    // and the code behind it would not be reached. Pieces under 24 bytes have no full header to
    // correct.
    if (t.size() >= 24) {
      const uint64_t n = t.size();
      std::memcpy(t.data() + 16, &n, 8);
    }
    try {
      read_request(t.data(), t.size());
      ++accepted;
    } catch (const Error& e) {
      ASSERT_EQ(e.code(), 9);
    }
  }
  for (int trial = 0; trial < 5000; ++trial) {
    std::vector<char> t = r.b;
    const int flips = 1 + static_cast<int>(gen() % 4);
    for (int f = 0; f < flips; ++f) {
      // Starts behind the header, so magic, kind and length stay valid and the damage hits the
      // body.
      size_t at = 24 + gen() % (t.size() - 24);
      // 0xFF is favoured because it easily makes lengths and counts huge or negative, which is
      // where the bounds checks matter.
      t[at] = static_cast<char>(gen() % 3 == 0 ? 0xFF : gen());
    }
    try {
      read_request(t.data(), t.size());
    } catch (const Error& e) {
      ASSERT_EQ(e.code(), 9);
    }
  }
  EXPECT_GE(accepted, 0);
}

std::string read_all(int fd) {
  std::string s;
  char buf[65536];
  // The writer has left the file offset at the end, so reading must go back to the start first.
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

int temp_file() {
  char path[] = "/tmp/morvex-wire-XXXXXX";
  const int fd = mkstemp(path);
  // The name is removed at once; the file lives on through the descriptor and vanishes when the
  // test closes it.
  unlink(path);
  return fd;
}

TEST(WireWriter, ZeroRowColumnsWithoutDataWriteOnlyTheirHeads) {
  // Empty columns of every type may come without a data pointer; nothing is copied.
  morvex_column cols[5] = {{"d", MORVEX_COL_DOUBLE, 0, nullptr, nullptr, nullptr, nullptr, 0},
                           {"i", MORVEX_COL_INTEGER, 0, nullptr, nullptr, nullptr, nullptr, 0},
                           {"l", MORVEX_COL_LOGICAL, 0, nullptr, nullptr, nullptr, nullptr, 0},
                           {"c", MORVEX_COL_CATEGORICAL, 0, nullptr, nullptr, nullptr, nullptr, 0},
                           {"s", MORVEX_COL_STRING, 0, nullptr, nullptr, nullptr, nullptr, 0}};
  morvex_table t{"t", cols, 5, 0};
  const int fd = temp_file();
  Writer w(fd);
  w.write(nullptr, 0);
  w.table(t);
  ASSERT_EQ(w.flush(), 0);
  const std::string bytes = read_all(fd);
  close(fd);
  // table name 16 + counts 16, then per column name 16 + type/labels/cells 16
  EXPECT_EQ(bytes.size(), 32u + 5 * 32);
  std::string file(24, '\0');
  std::memcpy(file.data(), "MVXWIRE1", 8);
  file[8] = 1;
  Bytes body;
  body.raw(file.data(), 24);
  body.str("m"), body.str("{}"), body.i32(1), body.i32(0), body.u32(1), body.u32(0);
  // The table was written from position 0 and lands at offset 72 here. Both are multiples of 8, so
  // its padding still fits.
  body.raw(bytes.data(), bytes.size());
  body.fix_length();
  const Request q = read_request(body.b.data(), body.b.size());
  ASSERT_EQ(q.tables.size(), 1u);
  EXPECT_EQ(q.tables[0].ncol, 5);
  EXPECT_EQ(q.tables[0].cols[4].n, 0);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(WireRequest, LabelCountsAreBoundedBeforeAnyMemoryIsSetAside) {
  // A categorical column claiming a label per remaining byte of a 64 MiB image: each
  // label needs 16 bytes, so the claim is refused before 8 bytes per claimed label
  // (512 MiB) are reserved. The child runs under a 256 MiB data limit.
  Bytes r = request_prefix(1);
  r.str("t");
  r.u32(1), r.u32(0), r.i64(0);
  r.str("c");
  r.u32(3), r.i32(0), r.i64(0);
  const size_t size = size_t{64} << 20;
  const int32_t claimed = static_cast<int32_t>(size - r.b.size() - 8);
  // The head just written ends with the label count (4 bytes) and the cell count (8), so the label
  // count starts 12 bytes before the end. The claim is 67108712 labels, while the check allows
  // 67108720 / 16 = 4194295.
  std::memcpy(r.b.data() + r.b.size() - 12, &claimed, 4);
  r.b.resize(size);
  r.fix_length();
  // The memory limit is set in a child so that it does not bind the remaining tests. The child
  // leaves through _exit, which skips the exit handlers inherited from the test program, and
  // reports by its exit code.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 256 MiB beyond what the process already holds (the image among it).
    // The limit only lowers: a hard limit already below it stays.
    rlim_t used = 0;
    // VmData is the Linux count of data memory in kB; the shift by 10 turns it into bytes. If the
    // file cannot be opened, used stays 0 and the limit is simply tighter.
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned long kib = 0;
      while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmData: %lu kB", &kib) == 1) used = static_cast<rlim_t>(kib) << 10;
      }
      std::fclose(status);
    }
    const rlimit limit{used + (rlim_t{256} << 20), used + (rlim_t{256} << 20)};
    setrlimit(RLIMIT_DATA, &limit);
    try {
      read_request(r.b.data(), r.b.size());
      _exit(1);
    } catch (const Error& e) {
      _exit(e.code() == 9 ? 0 : 2);
    } catch (const std::bad_alloc&) {
      _exit(3);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 accepted, 2 another error, 3 out of memory";
}
#endif

TEST(WireWriter, EmptyResultIsEightyBytes) {
  morvex_result r{};
  r.message_en = "";
  r.message_zh = "";
  const int fd = temp_file();
  Writer w(fd);
  write_result(w, r);
  ASSERT_EQ(w.flush(), 0);
  const std::string bytes = read_all(fd);
  close(fd);
  // Header 24, status and zero word 8, two empty texts of 16 each, and 16 for the three counts
  // with their zero word.
  ASSERT_EQ(bytes.size(), 80u);
  uint64_t total = 0;
  std::memcpy(&total, bytes.data() + 16, 8);
  EXPECT_EQ(total, 80u);
  EXPECT_EQ(bytes.substr(0, 8), "MVXWIRE1");
  EXPECT_EQ(bytes[8], 2);
}

TEST(WireWriter, MissingAndEmptyStringCells) {
  const char* cells[2] = {nullptr, ""};
  morvex_column col{"s", 4, 2, nullptr, nullptr, cells, nullptr, 0};
  morvex_table t{"t", &col, 1, 2};
  // No descriptor is needed: the sizes alone show that a missing cell takes 8 bytes and an empty
  // text 16.
  Writer counter(-1);
  counter.table(t);
  // name 16 + counts 16 + column name 16 + type/labels/cells 16 + missing 8 + empty 16
  EXPECT_EQ(counter.position(), 16u + 16 + 16 + 16 + 8 + 16);
}

TEST(WireWriter, BufferBoundaryAndLargeWrites) {
  const int fd = temp_file();
  std::vector<char> big(Writer::kBufferSize, 'a');
  // One byte under the buffer size is the largest block that is still copied into the buffer; it
  // stays there until flush.
  std::vector<char> less(Writer::kBufferSize - 1, 'b');
  Writer w(fd);
  w.write("x", 1);
  w.write(big.data(), big.size());    // drains "x", then straight to the descriptor
  w.write(less.data(), less.size());  // through the buffer
  ASSERT_EQ(w.flush(), 0);
  const std::string bytes = read_all(fd);
  close(fd);
  ASSERT_EQ(bytes.size(), 1 + big.size() + less.size());
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(bytes[1], 'a');
  EXPECT_EQ(bytes.back(), 'b');
}

TEST(WireWriter, FullDeviceAndBadDescriptorErrors) {
  // Linux device that fails every write with ENOSPC.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Writer w(full);
  // Only fills the buffer, so no error can show before flush hands the bytes to the device.
  w.write("abc", 3);
  EXPECT_EQ(w.flush(), ENOSPC);
  w.write("more", 4);
  EXPECT_EQ(w.position(), 7u);  // counted though dropped
  // The first error is kept, and flush returns it again without another attempt to write.
  EXPECT_EQ(w.flush(), ENOSPC);
  close(full);
  // Relies on descriptor 1000 not being open in the test process.
  Writer bad(1000);
  bad.write("abc", 3);
  EXPECT_EQ(bad.flush(), EBADF);
}

TEST(WireProgress, RecordLayoutAndCut) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::string long_text(2000, 'm');
  write_progress_record(&fds[1], 0.25, long_text.c_str());
  write_progress_record(&fds[1], 1.0, nullptr);
  // The read loop below ends only when no write end is open; with this one left open it would
  // block. Both records are small enough to wait in the pipe until then.
  close(fds[1]);
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // The first record is 12 + 1024 bytes after the cut from 2000, the second its 12 bytes alone,
  // since a null message counts as no text. It follows at 1036 without padding.
  ASSERT_EQ(bytes.size(), 1036u + 12u);
  uint32_t n = 0;
  double f = 0;
  std::memcpy(&n, bytes.data(), 4);
  std::memcpy(&f, bytes.data() + 4, 8);
  EXPECT_EQ(n, 1024u);
  EXPECT_EQ(f, 0.25);
  std::memcpy(&n, bytes.data() + 1036, 4);
  EXPECT_EQ(n, 0u);
}

TEST(WireProgress, ClosedPipeIsIgnored) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  // Must come before the write: the default action of SIGPIPE would end the test process. Ignored,
  // the write fails with EPIPE, and the callback still answers 0.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write_progress_record(&fds[1], 0.5, "x"), 0);
  close(fds[1]);
}

}  // namespace
}  // namespace morvex::wire
