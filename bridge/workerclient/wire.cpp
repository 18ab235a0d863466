/*
 * Converts requests and results between the bridge's own types and the worker's byte images,
 * leaving the layout to the morvex codec. Going out, tables and texts become C records whose
 * memory an arena holds, and a codec writer sends them to a descriptor or, through imageOf, to a
 * memory file that is read back as a vector. Coming in, a cursor walks the image strictly in field
 * order, texts are repaired to UTF-8 and tables are rebuilt and checked. Codec errors leave the
 * decoders as the single corrupt-data error, while a table that fails its check keeps its own
 * error.
 */
#include "workerclient/wire.h"

#include <bit>
#include <cstring>
#include <deque>
#include <list>
#include <new>

#include "core/error.h"
#include "core/wire.h"
#include "core/wire_cursor.h"
#include "workerclient/c_table.h"
#include "workerclient/platform.h"
#include "workerclient/utf8.h"

namespace kestrow::workerclient {

static_assert(std::endian::native == std::endian::little, "the wire's numbers are copied as they lie in memory");

using toolkit::L;
using toolkit::LocalizedText;

namespace {

// The image a body writer produces, made through a file in memory because the
// worker's writer speaks to descriptors.
template <class Body>
std::vector<uint8_t> imageOf(const Body& body) {
  platform::UniqueFd file;
  if (platform::memoryFile(file) != 0) throw std::bad_alloc();
  uint64_t size;
  {
    // The inner scope ends the writer before the file is read back. The position is taken only
    // after a flush that returned 0, so the buffer is never sized from a failed write.
    morvex::wire::Writer writer(file.get(), morvex::wire::TextEnd::length_prefix);
    body(writer);
    if (writer.flush() != 0) throw std::bad_alloc();
    size = writer.position();
  }
  std::vector<uint8_t> image(static_cast<std::size_t>(size));
  if (platform::readAllAt(file.get(), image.data(), image.size(), 0) != 0) throw std::bad_alloc();
  return image;
}

// The view is built from the stored length, not by looking for a terminator, so a text with NUL
// bytes inside keeps its tail. The returned string owns its bytes and does not depend on the
// image.
std::string readText(morvex::wire::Cursor& cursor) {
  uint64_t length = 0;
  const char* text = cursor.string(&length);
  return utf8Repaired(std::string_view(text, static_cast<std::size_t>(length)));
}

BridgeTable readTable(morvex::wire::Cursor& cursor) {
  morvex_table record;
  // These lists are the storage the codec fills for the record, so they have to stay alive until
  // the columns and the name are converted. A std::list leaves its earlier elements in place as it
  // grows, so pointers to them stay valid.
  std::list<std::vector<morvex_column>> columnArrays;
  std::list<std::vector<const char*>> textArrays;
  cursor.table(record, columnArrays, textArrays);
  auto columns = detail::columnsOf(record, detail::TextEnd::length_prefix);
  try {
    return BridgeTable(detail::textOf(record.name, detail::TextEnd::length_prefix), std::move(columns), record.nrow);
  } catch (const BridgeError& e) {
    // The table's own complaint travels as the "message" argument of the outer text, so the reader
    // learns which check failed. A column holding code 2 with one label ends up here, for
    // instance.
    throw BridgeError(L("morvexbridgecore.wire.the_worker_s_result_is.8523dd", {{"message", e.message()}}));
  }
}

// The cursor only points into the image, which must outlive it. With refuse_stray_labels off, a
// label count on a column that is not categorical does not make the image corrupt.
morvex::wire::Cursor cursorOver(std::span<const uint8_t> image) {
  morvex::wire::Cursor cursor{reinterpret_cast<const char*>(image.data()), image.size(), 0};
  cursor.refuse_stray_labels = false;
  return cursor;
}

// Runs a decoding step with the worker codec's corrupt-data error turned into ours.
template <class Step>
auto decoding(const Step& step) {
  // Only the codec's error is translated. A BridgeError thrown by readTable passes through
  // unchanged, which keeps "result is invalid" distinct from "corrupt".
  try {
    return step();
  } catch (const morvex::Error&) {
    throw Wire::corrupt();
  }
}

}  // namespace

const std::array<char, 8>& Wire::magic() {
  static const std::array<char, 8> bytes = [] {
    std::array<char, 8> m;
    std::memcpy(m.data(), morvex::wire::kMagic, 8);
    return m;
  }();
  return bytes;
}

const BridgeError& Wire::corrupt() {
  static const BridgeError error(L("morvexbridgecore.wire.the_worker_s_data_could.66a844"));
  return error;
}

// Layout: magic in bytes 0 to 7, kind in 8 to 11, zeros in 12 to 15, total length in 16 to 23. The
// total includes the header itself, so a payload of 56 bytes is announced as 80.
std::array<uint8_t, 24> Wire::header(Kind kind, int64_t payloadLength) {
  std::array<uint8_t, 24> h{};
  std::memcpy(h.data(), magic().data(), 8);
  const auto k = static_cast<uint32_t>(kind);
  std::memcpy(h.data() + 8, &k, 4);
  const uint64_t total = static_cast<uint64_t>(payloadLength) + morvex::wire::kHeaderSize;
  std::memcpy(h.data() + 16, &total, 8);
  return h;
}

int Wire::writeRequest(int fd, const std::string& method, const std::string& params, const BridgeOptions& options,
                       const std::vector<BridgeTable>& tables) {
  // The arena backs the records, so it is declared first and lives until the flush has finished.
  CArena arena;
  const morvex_table* records = cTableRecords(tables, arena, RecordForm::forWire);
  morvex::wire::Writer writer(fd, morvex::wire::TextEnd::length_prefix);
  morvex::wire::write_request(writer, method.data(), method.size(), params.data(), params.size(), cOptions(options),
                              records, static_cast<int32_t>(tables.size()));
  return writer.flush();
}

std::vector<uint8_t> Wire::request(const std::string& method, const std::string& params, const BridgeOptions& options,
                                   const std::vector<BridgeTable>& tables) {
  CArena arena;
  const morvex_table* records = cTableRecords(tables, arena, RecordForm::forWire);
  return imageOf([&](morvex::wire::Writer& writer) {
    morvex::wire::write_request(writer, method.data(), method.size(), params.data(), params.size(), cOptions(options),
                                records, static_cast<int32_t>(tables.size()));
  });
}

std::vector<uint8_t> Wire::result(const BridgeResult& result) {
  CArena arena;
  const auto text = [&arena](const std::string& s) { return arena.lengthPrefixed(s); };
  std::vector<morvex_output> outputs;
  outputs.reserve(result.outputs.size());
  for (const auto& o : result.outputs) {
    outputs.push_back(
        {text(o.id), static_cast<int32_t>(o.kind), text(o.target), cTableRecord(o.table, arena, RecordForm::forWire)});
  }
  std::vector<morvex_chart> charts;
  charts.reserve(result.charts.size());
  for (const auto& c : result.charts) charts.push_back({text(c.id), text(c.json)});
  std::vector<morvex_log> logs;
  logs.reserve(result.logs.size());
  for (const auto& l : result.logs) {
    logs.push_back({static_cast<int32_t>(l.level), text(l.text.en()), text(l.text.zh())});
  }
  // The record borrows raw pointers from the three vectors and the arena. They are taken after the
  // last push_back, since a vector that grows may move its elements.
  morvex_result r{};
  r.status = result.statusCode;
  r.message_en = result.error ? text(result.error->en()) : nullptr;
  r.message_zh = result.error ? text(result.error->zh()) : nullptr;
  r.outputs = outputs.data();
  r.n_outputs = static_cast<int32_t>(outputs.size());
  r.charts = charts.data();
  r.n_charts = static_cast<int32_t>(charts.size());
  r.logs = logs.data();
  r.n_logs = static_cast<int32_t>(logs.size());
  return imageOf([&r](morvex::wire::Writer& writer) { morvex::wire::write_result(writer, r); });
}

BridgeResult Wire::decodeResult(std::span<const uint8_t> image) {
  return decoding([&] {
    morvex::wire::Cursor cursor = cursorOver(image);
    cursor.header(static_cast<uint32_t>(Kind::result));
    const int32_t status = cursor.i32();
    // This word is stepped over whatever it holds, as are the ones after the counts, after an
    // output's kind and after a log's level. Dropping one of these reads would shift every later
    // field by four bytes.
    cursor.i32();
    std::string en = readText(cursor);
    std::string zh = readText(cursor);
    // Declarators in one declaration are initialised from left to right, so the counts are read in
    // the order they are stored.
    const uint32_t outputCount = cursor.u32(), chartCount = cursor.u32(), logCount = cursor.u32();
    cursor.u32();
    // Every record takes at least a byte: counts beyond the bytes left are refused
    // before any record is read. Nothing is reserved by count, so a large count
    // costs no memory before its records are really there.
    if (outputCount > cursor.remaining() || chartCount > cursor.remaining() || logCount > cursor.remaining()) {
      // Throws the codec's error, which decoding() turns into Wire::corrupt().
      morvex::wire::corrupt();
    }
    std::vector<BridgeResult::Output> outputs;
    for (uint32_t i = 0; i < outputCount; ++i) {
      BridgeResult::Output o;
      o.id = readText(cursor);
      // Only 1 selects fields; any other number, such as 7, is read as a table. Log levels below
      // follow the same pattern, with info as the fallback.
      o.kind = cursor.i32() == 1 ? BridgeResult::OutputKind::fields : BridgeResult::OutputKind::table;
      cursor.i32();
      o.target = readText(cursor);
      o.table = readTable(cursor);
      outputs.push_back(std::move(o));
    }
    std::vector<BridgeResult::Chart> charts;
    for (uint32_t i = 0; i < chartCount; ++i) {
      BridgeResult::Chart c;
      c.id = readText(cursor);
      c.json = readText(cursor);
      charts.push_back(std::move(c));
    }
    std::vector<BridgeResult::Log> logs;
    for (uint32_t i = 0; i < logCount; ++i) {
      const auto level = cursor.i32() == 1 ? BridgeResult::Log::Level::warning : BridgeResult::Log::Level::info;
      cursor.i32();
      std::string logEn = readText(cursor);
      std::string logZh = readText(cursor);
      logs.push_back(BridgeResult::Log::fromWorker(level, std::move(logEn), std::move(logZh)));
    }
    std::optional<LocalizedText> error;
    // The error is absent only when the status is 0 and both texts are empty. Status 6 without
    // texts still yields an error, and so does status 0 with the text "note".
    if (status != 0 || !en.empty() || !zh.empty()) error = shownWorkerText(en, zh);
    return BridgeResult(status, std::move(error), std::move(outputs), std::move(charts), std::move(logs));
  });
}

Wire::Request Wire::decodeRequest(std::span<const uint8_t> image) {
  return decoding([&] {
    morvex::wire::Cursor cursor = cursorOver(image);
    cursor.header(static_cast<uint32_t>(Kind::request));
    Request request;
    request.method = readText(cursor);
    request.params = readText(cursor);
    // Both numbers go into locals first because the order in which constructor arguments are
    // evaluated is not fixed, while the cursor must read threads before mode.
    const int32_t threads = cursor.i32();
    const int32_t mode = cursor.i32();
    request.options = BridgeOptions(threads, mode == 1 ? BridgeOptions::Mode::reference : BridgeOptions::Mode::fast);
    const uint32_t count = cursor.u32();
    cursor.u32();
    if (count > cursor.remaining()) morvex::wire::corrupt();
    for (uint32_t i = 0; i < count; ++i) request.tables.push_back(readTable(cursor));
    return request;
  });
}

}  // namespace kestrow::workerclient
