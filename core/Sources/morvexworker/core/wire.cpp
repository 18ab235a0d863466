/*
 * Turns requests and results into wire images and back, and sends progress records. For reading, a
 * Cursor walks the image from the header on, and the decoded tables keep pointers into it instead
 * of copying cells. For writing, the content is produced twice through the same code: once into a
 * counting Writer to learn the length the header must carry, then into the real one, whose buffer
 * still has to be flushed by the caller. Both sides must keep the same field order and the same
 * padding to 8 bytes. Progress records bypass all this and go straight to their descriptor.
 */
#include "core/wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/wire_cursor.h"

namespace morvex::wire {

void corrupt() {
  throw_error(MORVEX_E_WORKER, "The worker's data could not be read (corrupt or truncated).",
              "无法读取计算进程的数据（已损坏或不完整）。");
}

// ---- reading ------------------------------------------------------------

void Cursor::need(uint64_t n) const {
  // Each move of pos follows a check like this one, so pos never passes size. The unsigned
  // subtraction in remaining() relies on that: it would wrap to a huge number otherwise.
  if (n > remaining()) corrupt();
}

uint32_t Cursor::u32() {
  need(4);
  uint32_t v;
  std::memcpy(&v, base + pos, 4);
  pos += 4;
  return v;
}

uint64_t Cursor::u64() {
  need(8);
  uint64_t v;
  std::memcpy(&v, base + pos, 8);
  pos += 8;
  return v;
}

void Cursor::skip_padding() {
  // Padding is counted from the start of the image: pos 13 skips 3 bytes, and the outer % 8 makes
  // pos 16 skip 0 instead of 8. The skipped bytes are not looked at.
  const uint64_t p = (8 - pos % 8) % 8;
  need(p);
  pos += p;
}

const char* Cursor::string(uint64_t* length) {
  const uint64_t n = u64();
  // Must come before the next check: a claimed length of 2^64-1 would make n + 1 wrap to 0 and
  // pass it.
  if (n > size) corrupt();
  // n + 1 cannot overflow: n is at most the file size.
  need(n + 1);
  const char* text = base + pos;
  // Callers use the returned pointer as a C string, so the terminator must really be there. NULs
  // inside the text are not refused; the length tells where it ends.
  if (text[n] != '\0') corrupt();
  pos += n + 1;
  skip_padding();
  if (length) *length = n;
  return text;
}

// Leaves pos at 24, the first byte of the body. The second word is read and ignored, and the
// stored length must equal the image size exactly, so a truncated file is refused here.
void Cursor::header(uint32_t kind) {
  need(kHeaderSize);
  if (std::memcmp(base, kMagic, 8) != 0) corrupt();
  pos = 8;
  if (u32() != kind) corrupt();
  u32();
  if (u64() != size) corrupt();
}

// Reads name, type, label count and cell count, then the cells, then the labels of a categorical
// column. The name is padded and the three counts take 16 bytes, so the cells start at a multiple
// of 8 from the image start.
void Cursor::column(morvex_column& col, std::list<std::vector<const char*>>& text_arrays) {
  col = morvex_column{};
  col.name = string(nullptr);
  const uint32_t type = u32();
  const int32_t nlabels = i32();
  const int64_t cells = i64();
  // A coarse limit, since a cell takes at least 4 bytes; it keeps the multiplication by 4 below
  // from overflowing. The exact size is checked for each type.
  if (nlabels < 0 || cells < 0 || static_cast<uint64_t>(cells) > remaining()) corrupt();
  if (refuse_stray_labels && nlabels != 0 && type != MORVEX_COL_CATEGORICAL) corrupt();
  const uint64_t n = static_cast<uint64_t>(cells);
  col.type = static_cast<int32_t>(type);
  col.n = cells;
  switch (type) {
    case MORVEX_COL_INTEGER:
    case MORVEX_COL_LOGICAL:
    case MORVEX_COL_CATEGORICAL: {
      // n is at most the remaining bytes, so 4 * n cannot overflow.
      need(4 * n);
      col.ints = reinterpret_cast<const int32_t*>(base + pos);
      pos += 4 * n;
      skip_padding();
      break;
    }
    case MORVEX_COL_DOUBLE: {
      // Dividing the rest avoids multiplying an unchecked count. With 8 bytes left and 4 cells
      // claimed, 4 > 1 is refused.
      if (n > remaining() / 8) corrupt();
      col.values = reinterpret_cast<const double*>(base + pos);
      pos += 8 * n;
      break;
    }
    case MORVEX_COL_STRING: {
      // Every cell takes at least its 8-byte length: claims beyond that are corrupt
      // before any memory is set aside for them.
      if (n > remaining() / 8) corrupt();
      auto& cells_out = text_arrays.emplace_back();
      // Sized once before data() is taken, so the array never moves while the column points to it.
      cells_out.resize(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i) {
        const int64_t len = i64();
        // A missing cell is its 8-byte length alone, with no NUL or padding after it, so the next
        // cell starts right here.
        if (len < 0) {
          cells_out[i] = nullptr;
          continue;
        }
        const uint64_t ulen = static_cast<uint64_t>(len);
        // The comparison is >= because the NUL needs one more byte: with 5 bytes left, a length of
        // 4 fits and 5 does not.
        if (ulen >= remaining()) corrupt();
        const char* text = base + pos;
        if (text[ulen] != '\0') corrupt();
        pos += ulen + 1;
        skip_padding();
        cells_out[i] = text;
      }
      col.strings = cells_out.data();
      break;
    }
    default:
      corrupt();
  }
  if (type == MORVEX_COL_CATEGORICAL) {
    // Every label takes at least 16 bytes (its length, its NUL, padding): a count
    // beyond that is corrupt before the pointer array is set aside for it.
    if (static_cast<uint64_t>(nlabels) > remaining() / 16) corrupt();
    auto& labels = text_arrays.emplace_back();
    labels.resize(static_cast<size_t>(nlabels));
    for (int32_t i = 0; i < nlabels; ++i) labels[static_cast<size_t>(i)] = string(nullptr);
    col.labels = labels.data();
    col.nlabels = nlabels;
  }
}

void Cursor::table(morvex_table& t, std::list<std::vector<morvex_column>>& column_arrays,
                   std::list<std::vector<const char*>>& text_arrays) {
  t = morvex_table{};
  t.name = string(nullptr);
  const uint32_t ncol = u32();
  u32();
  const int64_t nrow = i64();
  // Only the sign is checked; the cell counts of the columns are not compared with nrow here.
  if (nrow < 0) corrupt();
  // A column takes at least 32 bytes (its name and its counts).
  if (ncol > remaining() / 32) corrupt();
  auto& cols = column_arrays.emplace_back();
  // All columns get their place before any is decoded, so the pointer stored in t.cols stays good.
  cols.resize(ncol);
  for (uint32_t c = 0; c < ncol; ++c) column(cols[c], text_arrays);
  t.cols = cols.data();
  t.ncol = static_cast<int32_t>(ncol);
  t.nrow = nrow;
}

Request read_request(const void* base, uint64_t size) {
  Cursor cur{static_cast<const char*>(base), size, 0};
  cur.header(kRequestKind);
  Request req;
  uint64_t len = 0;
  const char* method = cur.string(&len);
  req.method.assign(method, std::strlen(method));
  const char* params = cur.string(&len);
  req.params.assign(params, std::strlen(params));
  cur.need(16);
  req.options.threads = cur.i32();
  req.options.mode = cur.i32();
  const uint32_t count = cur.u32();
  cur.u32();
  // A table takes at least 32 bytes (its name and its counts).
  if (count > cur.remaining() / 32) corrupt();
  req.tables.resize(count);
  for (uint32_t i = 0; i < count; ++i) cur.table(req.tables[i], req.column_arrays, req.text_arrays);
  // Handing the request out at most moves its containers, which keeps the elements where they are,
  // so the pointers between tables, columns and text arrays survive.
  return req;
}

// ---- writing ------------------------------------------------------------

Writer::Writer(int fd, TextEnd texts) : fd_(fd), texts_(texts) {
  if (fd_ >= 0) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
}

// Repeats until all bytes are out, because write may take only part of them. The first failure is
// kept in error_ and ends this and later output.
void Writer::put(const char* bytes, size_t n) {
  while (n > 0 && error_ == 0) {
    const size_t chunk = n < kMaxWriteCall ? n : kMaxWriteCall;
    const ssize_t w = ::write(fd_, bytes, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return;
    }
    if (w == 0) {
      // A return of 0 sets no errno, and trying again could loop forever, so it is recorded as a
      // full device.
      error_ = ENOSPC;
      return;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

void Writer::drain() {
  if (fill_ > 0) put(buffer_.get(), fill_);
  fill_ = 0;
}

void Writer::write(const void* bytes, size_t n) {
  // Counted before any early return: the counting writer lives on this number, and pad() needs it
  // to stay right even after an error.
  position_ += n;
  // An empty column may hand over a null pointer: nothing to copy.
  if (n == 0 || fd_ < 0 || error_ != 0) return;
  if (kBufferSize - fill_ < n) drain();
  if (error_ != 0) return;
  // A block of a full buffer or more goes directly to the descriptor. By then the buffer is empty,
  // drained above or never filled, so the bytes keep their order.
  if (n < kBufferSize) {
    std::memcpy(buffer_.get() + fill_, bytes, n);
    fill_ += n;
  } else {
    put(static_cast<const char*>(bytes), n);
  }
}

void Writer::pad() {
  static const char zeros[8] = {};
  // Depends on position_ having the same remainder by 8 as the place in the file, so an image must
  // begin at a multiple of 8.
  write(zeros, static_cast<size_t>((8 - position_ % 8) % 8));
}

// "abc" takes 8 bytes of length, 3 of text, 1 NUL and 4 of padding, 16 in all; an empty text takes
// 16 too.
void Writer::write_string(const char* text, size_t length) {
  write_u64(length);
  if (length) write(text, length);
  static const char nul = '\0';
  write(&nul, 1);
  pad();
}

void Writer::write_text(const char* text) {
  if (!text) {
    write_string("", 0);
    return;
  }
  uint64_t length;
  if (texts_ == TextEnd::length_prefix) {
    // With this setting each non-null record text must have its length in the 8 bytes before it.
    // Null is handled above, since there is nothing in front of it to read.
    std::memcpy(&length, text - 8, 8);
  } else {
    length = std::strlen(text);
  }
  write_string(text, static_cast<size_t>(length));
}

void Writer::table(const morvex_table& t) {
  write_text(t.name);
  write_u32(static_cast<uint32_t>(t.ncol));
  write_u32(0);
  write_i64(t.nrow);
  for (int32_t c = 0; c < t.ncol; ++c) {
    const morvex_column& col = t.cols[c];
    write_text(col.name);
    write_u32(static_cast<uint32_t>(col.type));
    // Other types write 0 whatever the record holds, because the reader refuses a label count on
    // them by default.
    write_i32(col.type == MORVEX_COL_CATEGORICAL ? col.nlabels : 0);
    write_i64(col.n);
    const size_t n = static_cast<size_t>(col.n);
    switch (col.type) {
      case MORVEX_COL_DOUBLE:
        write(col.values, n * sizeof(double));
        break;
      case MORVEX_COL_STRING:
        for (size_t i = 0; i < n; ++i) {
          // Null becomes length -1 and stays distinct from an empty text, which write_text would
          // merge with it.
          if (col.strings[i]) {
            write_text(col.strings[i]);
          } else {
            write_i64(-1);
          }
        }
        break;
      default:
        write(col.ints, n * sizeof(int32_t));
        // Three 4-byte cells take 12 bytes and get 4 of padding, so that what follows starts at a
        // multiple of 8 again.
        pad();
        break;
    }
    if (col.type == MORVEX_COL_CATEGORICAL) {
      for (int32_t l = 0; l < col.nlabels; ++l) write_text(col.labels[l]);
    }
  }
}

// Returns 0 or the errno value of the first failure. Without this call the last bytes may still
// sit in the buffer.
int Writer::flush() {
  if (fd_ < 0 || error_ != 0) return error_;
  drain();
  return error_;
}

namespace {

// The body runs twice and must write the same bytes both times, or the length in the header will
// not match the file.
template <class Body>
void write_file(Writer& writer, uint32_t kind, const Body& body) {
  // Takes over the text setting of the real writer, since the two ways of finding a text's end can
  // give different lengths.
  Writer counter(-1, writer.texts());
  body(counter);
  writer.write(kMagic, 8);
  writer.write_u32(kind);
  writer.write_u32(0);
  // The counter starts at 0 and the real body at 24, both multiples of 8, so the padding agrees.
  // An empty result has a body of 56 bytes and stores 80.
  writer.write_u64(counter.position() + kHeaderSize);
  body(writer);
}

}  // namespace

void write_result(Writer& writer, const morvex_result& r) {
  write_file(writer, kResultKind, [&r](Writer& w) {
    w.write_u32(static_cast<uint32_t>(r.status));
    // The zero words fill up odd counts of 4-byte fields, so the texts and tables after them start
    // at a multiple of 8.
    w.write_u32(0);
    w.write_text(r.message_en);
    w.write_text(r.message_zh);
    w.write_u32(static_cast<uint32_t>(r.n_outputs));
    w.write_u32(static_cast<uint32_t>(r.n_charts));
    w.write_u32(static_cast<uint32_t>(r.n_logs));
    w.write_u32(0);
    for (int32_t i = 0; i < r.n_outputs; ++i) {
      const morvex_output& o = r.outputs[i];
      w.write_text(o.id);
      w.write_u32(static_cast<uint32_t>(o.kind));
      w.write_u32(0);
      w.write_text(o.target);
      w.table(o.table);
    }
    for (int32_t i = 0; i < r.n_charts; ++i) {
      w.write_text(r.charts[i].id);
      w.write_text(r.charts[i].json);
    }
    for (int32_t i = 0; i < r.n_logs; ++i) {
      w.write_u32(static_cast<uint32_t>(r.logs[i].level));
      w.write_u32(0);
      w.write_text(r.logs[i].text_en);
      w.write_text(r.logs[i].text_zh);
    }
  });
}

void write_request(Writer& writer, const char* method, size_t method_length, const char* params,
                   size_t params_length, const morvex_options& options, const morvex_table* tables,
                   int32_t table_count) {
  // The order of fields here must match read_request.
  write_file(writer, kRequestKind, [&](Writer& w) {
    w.write_string(method ? method : "", method ? method_length : 0);
    w.write_string(params ? params : "", params ? params_length : 0);
    w.write_i32(options.threads);
    w.write_i32(options.mode);
    w.write_u32(static_cast<uint32_t>(table_count));
    w.write_u32(0);
    for (int32_t i = 0; i < table_count; ++i) w.table(tables[i]);
  });
}

// Sends the text length (4 bytes), the fraction (8) and the text without padding. The record is
// built in one buffer, so it normally leaves in a single write. Text beyond 1024 bytes is cut.
int32_t write_progress_record(void* context, double fraction, const char* message) {
  const int fd = *static_cast<const int*>(context);
  size_t n = message ? std::strlen(message) : 0;
  if (n > kMaxProgressText) n = kMaxProgressText;
  char record[kProgressHeader + kMaxProgressText];
  const uint32_t n32 = static_cast<uint32_t>(n);
  std::memcpy(record, &n32, 4);
  std::memcpy(record + 4, &fraction, 8);
  if (n) std::memcpy(record + kProgressHeader, message, n);
  const char* p = record;
  size_t left = kProgressHeader + n;
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of the record and is not reported, so a lost reader does
    // not stop the computation.
    if (w <= 0) break;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace morvex::wire
