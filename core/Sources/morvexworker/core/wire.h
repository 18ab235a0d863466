#pragma once
// The one wire format between the bridge and the worker: request and result files
// ("MVXWIRE1") and the progress records of the progress pipe.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/morvex.h"

namespace morvex::wire {

inline constexpr char kMagic[8] = {'M', 'V', 'X', 'W', 'I', 'R', 'E', '1'};
inline constexpr uint32_t kRequestKind = 1;
inline constexpr uint32_t kResultKind = 2;
inline constexpr size_t kHeaderSize = 24;
inline constexpr uint32_t kMaxProgressText = 1024;
inline constexpr size_t kProgressHeader = 12;

// Raises the worker's corrupt-data error (code 9).
[[noreturn]] void corrupt();

// A decoded request: its records point into the mapped request bytes, so it is
// valid only while they stay mapped.
struct Request {
  std::string method;
  std::string params;
  morvex_options options{0, 0};
  std::vector<morvex_table> tables;
  // Arrays the records point to; list nodes keep each array at a fixed address.
  std::list<std::vector<morvex_column>> column_arrays;
  std::list<std::vector<const char*>> text_arrays;
};

Request read_request(const void* base, uint64_t size);

// Where a text handed to the writer (or read back in place) ends: at its NUL, or
// where the uint64 length in the 8 bytes in front of it says. The second is how
// texts lie in a wire image, and how the bridge hands over texts that hold NULs.
enum class TextEnd { nul, length_prefix };

class Writer {
 public:
  static constexpr size_t kBufferSize = 1 << 20;
  static constexpr size_t kMaxWriteCall = size_t{1} << 30;

  // Negative fd: a counting writer. `texts` says where the record texts end.
  explicit Writer(int fd, TextEnd texts = TextEnd::nul);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const void* bytes, size_t n);
  void pad();
  void write_u32(uint32_t v) { write(&v, 4); }
  void write_i32(int32_t v) { write(&v, 4); }
  void write_u64(uint64_t v) { write(&v, 8); }
  void write_i64(int64_t v) { write(&v, 8); }
  void write_string(const char* text, size_t length);
  void write_text(const char* text);  // a record text; null written as the empty text
  void table(const morvex_table& t);
  int flush();

  uint64_t position() const noexcept { return position_; }
  int error() const noexcept { return error_; }
  TextEnd texts() const noexcept { return texts_; }

 private:
  void drain();
  void put(const char* bytes, size_t n);

  int fd_;
  TextEnd texts_;
  uint64_t position_ = 0;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  size_t fill_ = 0;
};

void write_result(Writer& writer, const morvex_result& result);
void write_request(Writer& writer, const char* method, size_t method_length, const char* params,
                   size_t params_length, const morvex_options& options, const morvex_table* tables,
                   int32_t table_count);
// Decodes a result file into a new result block, copying everything it keeps.
morvex_result* read_result(const void* base, uint64_t size);

// The worker program's progress callback; context is the address of the
// progress descriptor (int). Always answers 0: cancellation ends the process.
int32_t write_progress_record(void* context, double fraction, const char* message);

}  // namespace morvex::wire
