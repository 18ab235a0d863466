/*
 * Pins down the wire format by comparing the bridge's images with bytes assembled by hand, and
 * checks how decoding treats odd, damaged and cut images. A small builder writes the fields one by
 * one and puts a header in front; helper functions supply common beginnings that a test completes
 * with its own records. Encoding tests compare whole images, round trips compare the decoded
 * values, and failure tests compare the key of the error thrown. One test also feeds a request to
 * the worker codec's reader, so both sides are held to the same bytes. The last test covers the
 * UTF-8 repair on which the decoded texts depend.
 */
#include "workerclient/wire.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/wire.h"
#include "workerclient/test_support.h"
#include "workerclient/utf8.h"

namespace kestrow::workerclient {
namespace {

using testing::keyOf;

// These must equal the keys used in wire.cpp. Tests compare keys rather than rendered sentences,
// so rewording a message does not break them.
const std::string kCorrupt = "morvexbridgecore.wire.the_worker_s_data_could.66a844";
const std::string kInvalidResult = "morvexbridgecore.wire.the_worker_s_result_is.8523dd";

// Wire bytes built by hand, independently of the code under test.
class Bytes {
 public:
  // The number writers copy the value as it lies in memory, which matches the wire only on a
  // little-endian machine; wire.cpp refuses to compile on others.
  Bytes& u32(uint32_t v) { return raw(&v, 4); }
  Bytes& i32(int32_t v) { return raw(&v, 4); }
  Bytes& u64(uint64_t v) { return raw(&v, 8); }
  Bytes& i64(int64_t v) { return raw(&v, 8); }
  Bytes& f64(double v) { return raw(&v, 8); }
  // Appends exactly n bytes with no length, terminator or padding, which lets a test build broken
  // fields too. Returning the object allows the calls to be chained in wire order.
  Bytes& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    body.insert(body.end(), b, b + n);
    return *this;
  }
  // Padding counts from the start of the file, 24 header bytes before the body.
  Bytes& pad() {
    while ((24 + body.size()) % 8) body.push_back(0);
    return *this;
  }
  // A text is its length in 8 bytes, its bytes, one NUL that the length does not count, and zeros
  // up to a multiple of 8. "opgd" takes 8 + 4 + 1 = 13 bytes and is padded to 16; an empty text
  // takes 9, padded to 16 as well.
  Bytes& text(std::string_view s) {
    u64(s.size());
    raw(s.data(), s.size());
    body.push_back(0);
    return pad();
  }
  // Puts the header before the body. lengthError falsifies only the announced total, not the
  // bytes: with -1 the unsigned sum wraps round to one less than the real size.
  std::vector<uint8_t> file(uint32_t kind, int64_t lengthError = 0) const {
    Bytes h;
    h.raw("MVXWIRE1", 8).u32(kind).u32(0).u64(24 + body.size() + static_cast<uint64_t>(lengthError));
    std::vector<uint8_t> out = h.body;
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  std::vector<uint8_t> body;
};

// A result without outputs, charts or logs.
Bytes emptyResult(int32_t status, std::string_view en = "", std::string_view zh = "") {
  // The body is 56 bytes when both texts are empty: 8 for the status and its filler, 16 for each
  // text, 16 for the three counts and their filler.
  Bytes b;
  b.i32(status).u32(0).text(en).text(zh).u32(0).u32(0).u32(0).u32(0);
  return b;
}

// A result head announcing one output, followed by its id, kind and target.
Bytes oneOutput(int32_t kind = 0) {
  // The head promises one output, so the caller has to append its table; without it the image is
  // incomplete.
  Bytes b;
  b.i32(0).u32(0).text("").text("").u32(1).u32(0).u32(0).u32(0);
  b.text("out").i32(kind).u32(0).text("");
  return b;
}

// Gives "" when nothing is thrown, and also when the error's text has no key. Exceptions of other
// types are not caught and fail the calling test.
std::string errorKey(const std::function<void()>& f) {
  try {
    f();
  } catch (const BridgeError& e) {
    return keyOf(e.message());
  }
  return "";
}

// Five rows in each of the five column kinds, with one missing cell per column. The doubles
// include -0.0 and a NaN, which only a bitwise comparison can verify, and the four categorical
// cells present share three labels.
BridgeTable allKinds() {
  return BridgeTable("input", {
                                  BridgeColumn::numeric("d", {1.5, std::nullopt, -0.0, std::nan(""), 1e300}),
                                  BridgeColumn::integers("i", {1, std::nullopt, INT32_MAX, -7, 0}),
                                  BridgeColumn::logical("l", {true, false, std::nullopt, true, false}),
                                  BridgeColumn::categorical("c", {"b", std::nullopt, "a", "\xE4\xB8\xAD", "b"}),
                                  BridgeColumn::strings("s", {"x", std::nullopt, "", "\xE6\x96\x87", "long text"}),
                              });
}

TEST(Wire, RequestOfMethodAndParamsWithoutTables) {
  const auto image = Wire::request("opgd", "{}", BridgeOptions(3, BridgeOptions::Mode::reference), {});
  Bytes b;
  // Two texts of 16 bytes each and four 4-byte numbers make the 48 bytes expected below; the
  // header brings the image to 72. Reference mode is written as 1.
  b.text("opgd").text("{}").i32(3).i32(1).u32(0).u32(0);
  ASSERT_EQ(b.body.size(), 48u);
  EXPECT_EQ(image, b.file(1));
  EXPECT_EQ(image.size(), 72u);
}

TEST(Wire, ColumnLayouts) {
  // 3 logical values: name, 16 header bytes, 12 data bytes and 4 padding bytes.
  const BridgeTable logical("t", {BridgeColumn::logical("flag", {true, false, std::nullopt})});
  const auto image = Wire::request("m", "", BridgeOptions(0, BridgeOptions::Mode::fast), {logical});
  Bytes b;
  b.text("m").text("").i32(0).i32(0).u32(1).u32(0);
  // A table starts with its name, column count, a zero word and row count. Each column then gives
  // its name, type, label count and value count before its values.
  b.text("t").u32(1).u32(0).i64(3);
  // Logical cells travel as 32-bit integers, 1 for true and 0 for false, with the integer NA for a
  // missing one.
  b.text("flag").u32(2).i32(0).i64(3).i32(1).i32(0).i32(RNA::integer).pad();
  EXPECT_EQ(image, b.file(1));

  // String cells "a", missing, "" take 16, 8 and 16 bytes.
  const BridgeTable strings("t", {BridgeColumn::strings("s", {"a", std::nullopt, ""})});
  Bytes s;
  s.text("m").text("").i32(0).i32(0).u32(1).u32(0);
  s.text("t").u32(1).u32(0).i64(3);
  // A missing string is just the length -1, with no terminator or padding after it, which is what
  // separates it from an empty string.
  s.text("s").u32(4).i32(0).i64(3).text("a").i64(-1).text("");
  EXPECT_EQ(Wire::request("m", "", BridgeOptions(0, BridgeOptions::Mode::fast), {strings}), s.file(1));
}

TEST(Wire, RequestRoundTripsBitForBit) {
  // The second table has rows but no columns, so its row count of 5 can survive only if it is
  // stored on its own.
  const std::vector<BridgeTable> tables = {allKinds(), BridgeTable("empty", {}, 5)};
  const std::string params = "{\"a\":1}";
  const auto image = Wire::request("__example_mean", params, BridgeOptions(-2, BridgeOptions::Mode::reference), tables);
  const Wire::Request back = Wire::decodeRequest(image);
  EXPECT_EQ(back.method, "__example_mean");
  EXPECT_EQ(back.params, params);
  EXPECT_EQ(back.options, BridgeOptions(-2, BridgeOptions::Mode::reference));
  EXPECT_EQ(back.tables, tables);  // doubles compare bit for bit

  // The worker reads the same bytes the same way.
  const auto req = morvex::wire::read_request(image.data(), image.size());
  ASSERT_EQ(req.tables.size(), 2u);
  const morvex_table& t = req.tables[0];
  ASSERT_EQ(t.ncol, 5);
  // Compared as bits because == on doubles cannot tell one NaN pattern from another.
  EXPECT_EQ(std::bit_cast<uint64_t>(t.cols[0].values[1]), RNA::realBits);
  EXPECT_EQ(t.cols[1].ints[1], RNA::integer);
  EXPECT_EQ(t.cols[3].nlabels, 3);
  EXPECT_STREQ(t.cols[3].labels[2], "\xE4\xB8\xAD");
  // A missing string cell reaches the worker as a null pointer.
  EXPECT_EQ(t.cols[4].strings[1], nullptr);
  EXPECT_EQ(req.tables[1].nrow, 5);
}

TEST(Wire, ResultRoundTrips) {
  // Every part of the result is filled, and the texts differ between the two languages, so a
  // swapped pair would show up in the checks below.
  BridgeResult r(6, toolkit::LocalizedText::pair("failed", "失败"),
                 {{"means", BridgeResult::OutputKind::fields, "input", allKinds()}},
                 {{"chart", "{\"type\":\"bar\"}"}},
                 {BridgeResult::Log(BridgeResult::Log::Level::warning, toolkit::LocalizedText::pair("w", "警"))});
  const BridgeResult back = Wire::decodeResult(Wire::result(r));
  EXPECT_EQ(back.statusCode, 6);
  EXPECT_EQ(back.status, BridgeStatus::computation);
  ASSERT_TRUE(back.error.has_value());
  EXPECT_EQ(back.error->en(), "failed");
  EXPECT_EQ(back.error->zh(), "失败");
  ASSERT_EQ(back.outputs.size(), 1u);
  EXPECT_EQ(back.outputs[0].id, "means");
  EXPECT_EQ(back.outputs[0].kind, BridgeResult::OutputKind::fields);
  EXPECT_EQ(back.outputs[0].target, "input");
  EXPECT_EQ(back.outputs[0].table, allKinds());
  ASSERT_EQ(back.charts.size(), 1u);
  EXPECT_EQ(back.charts[0].json, "{\"type\":\"bar\"}");
  ASSERT_EQ(back.logs.size(), 1u);
  EXPECT_EQ(back.logs[0].level, BridgeResult::Log::Level::warning);
  EXPECT_EQ(back.logs[0].text.zh(), "警");
}

TEST(Wire, ResultStatusAndMessages) {
  // The worker writes 80 bytes for an empty successful result.
  const auto empty = emptyResult(0).file(2);
  EXPECT_EQ(empty.size(), 80u);
  // 56 is the payload without the header. All 24 header bytes are compared with the hand-built
  // ones.
  const auto header = Wire::header(Wire::Kind::result, 56);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), empty.begin()));
  const BridgeResult ok = Wire::decodeResult(emptyResult(0).file(2));
  EXPECT_TRUE(ok.isOK());
  EXPECT_FALSE(ok.error.has_value());

  // A failing status without any text must still produce an error, here one with an empty English
  // text.
  const BridgeResult failedSilently = Wire::decodeResult(emptyResult(6).file(2));
  ASSERT_TRUE(failedSilently.error.has_value());
  EXPECT_EQ(failedSilently.error->en(), "");

  // The reverse case: the status says success, yet a text is present and must not be lost.
  const BridgeResult warned = Wire::decodeResult(emptyResult(0, "note", "").file(2));
  ASSERT_TRUE(warned.error.has_value());
  EXPECT_EQ(warned.error->en(), "note");

  // A status the bridge has no name for maps to internalError, while statusCode keeps the number
  // received.
  const BridgeResult odd = Wire::decodeResult(emptyResult(42).file(2));
  EXPECT_EQ(odd.status, BridgeStatus::internalError);
  EXPECT_EQ(odd.statusCode, 42);

  // Extra bytes after the last record count in the total and are ignored.
  Bytes extra = emptyResult(0);
  // file() computes the total from the whole body, so these 8 bytes are announced and the header
  // check passes.
  extra.u64(0xDEADBEEF);
  EXPECT_TRUE(Wire::decodeResult(extra.file(2)).isOK());
}

TEST(Wire, LenientFieldsDecode) {
  // An output kind of 7 is a table, a log level of 3 is info, a string cell of length
  // -2 is missing, invalid UTF-8 is repaired.
  Bytes b;
  // One output and one log are announced; the charts stay at zero.
  b.i32(0).u32(0).text("").text("").u32(1).u32(0).u32(1).u32(0);
  b.text("out").i32(7).u32(0).text("");
  b.text("t").u32(1).u32(0).i64(2);
  // Two cells: length -2 with nothing behind it, then three bytes of which the last can begin no
  // UTF-8 sequence and becomes U+FFFD.
  b.text("s").u32(4).i32(0).i64(2).i64(-2).text("ok\xFF");
  // The log's text ends in a lead byte whose continuation is absent, which is repaired to a single
  // U+FFFD.
  b.i32(3).u32(0).text("a\xC3").text("");
  const BridgeResult r = Wire::decodeResult(b.file(2));
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].kind, BridgeResult::OutputKind::table);
  EXPECT_EQ(std::get<BridgeColumn::Strings>(r.outputs[0].table.columns[0].data).values,
            (std::vector<std::optional<std::string>>{std::nullopt, "ok\xEF\xBF\xBD"}));
  EXPECT_EQ(r.logs[0].level, BridgeResult::Log::Level::info);
  EXPECT_EQ(r.logs[0].text.en(), "a\xEF\xBF\xBD");
}

TEST(Wire, TextsHoldingNulBytesTravelWhole) {
  using namespace std::string_literals;
  // The s suffix matters: a plain literal converted to std::string would stop at the first NUL.
  // The labels differ only after their NUL, so comparing them as C strings would merge two
  // categories into one.
  const BridgeTable t("ta\0ble"s, {BridgeColumn::strings("na\0me"s, {"x\0y"s, std::nullopt, "\0"s}),
                                    BridgeColumn::categorical("c", {"l\0a"s, "l\0b"s, "l\0a"s})});
  const auto image = Wire::request("m", "{}", BridgeOptions(1, BridgeOptions::Mode::fast), {t});
  Bytes b;
  b.text("m").text("{}").i32(1).i32(0).u32(1).u32(0);
  b.text("ta\0ble"s).u32(2).u32(0).i64(3);
  b.text("na\0me"s).u32(4).i32(0).i64(3).text("x\0y"s).i64(-1).text("\0"s);
  // Categorical codes count from 1: the cells are 1, 2, 1 for the first, second and first label.
  // Their 12 bytes are padded to 16 before the labels follow.
  b.text("c").u32(3).i32(2).i64(3).i32(1).i32(2).i32(1).pad().text("l\0a"s).text("l\0b"s);
  EXPECT_EQ(image, b.file(1));
  EXPECT_EQ(Wire::decodeRequest(image).tables.at(0), t);

  // The same texts in the result direction, where id, target and chart strings go through the
  // arena with their lengths.
  BridgeResult r(0, std::nullopt, {{"o\0ut"s, BridgeResult::OutputKind::fields, "in\0put"s, t}},
                 {{"ch\0art"s, "{\"a\":\"\0\"}"s}}, {});
  const BridgeResult back = Wire::decodeResult(Wire::result(r));
  ASSERT_EQ(back.outputs.size(), 1u);
  EXPECT_EQ(back.outputs[0].id, "o\0ut"s);
  EXPECT_EQ(back.outputs[0].target, "in\0put"s);
  EXPECT_EQ(back.outputs[0].table, t);
  EXPECT_EQ(back.charts.at(0).id, "ch\0art"s);
}

TEST(Wire, LabelCountOnAColumnThatIsNotCategoricalIsIgnored) {
  Bytes b = oneOutput();
  b.text("t").u32(2).u32(0).i64(1);
  // Announces two labels on an integer column but writes none. A reader that honoured the count
  // would take the next column's bytes for labels.
  b.text("i").u32(1).i32(2).i64(1).i32(7).pad();
  b.text("d").u32(0).i32(5).i64(1).f64(2.5);
  const BridgeResult r = Wire::decodeResult(b.file(2));
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(std::get<BridgeColumn::Ints>(r.outputs[0].table.columns[0].data).values, std::vector<int32_t>{7});
  EXPECT_EQ(std::get<BridgeColumn::Doubles>(r.outputs[0].table.columns[1].data).values, std::vector<double>{2.5});
}

TEST(Wire, TableWithoutColumnsRoundTrips) {
  // With no column to count values in, the row count has to come from the table's own field.
  const BridgeTable t("t", {}, 5);
  const auto image = Wire::request("m", "", BridgeOptions(1, BridgeOptions::Mode::fast), {t});
  Bytes b;
  b.text("m").text("").i32(1).i32(0).u32(1).u32(0).text("t").u32(0).u32(0).i64(5);
  EXPECT_EQ(image, b.file(1));
  EXPECT_EQ(Wire::decodeRequest(image).tables.at(0), t);
}

TEST(Wire, DecodedTablesAreChecked) {
  Bytes b = oneOutput();
  b.text("t").u32(1).u32(0).i64(1);
  // The bytes are well formed, but the single cell holds code 2 while only one label exists. The
  // fault is therefore found by the table check and not by the codec.
  b.text("c").u32(3).i32(1).i64(1).i32(2).pad().text("only");
  try {
    Wire::decodeResult(b.file(2));
    FAIL();
  } catch (const BridgeError& e) {
    EXPECT_EQ(keyOf(e.message()), kInvalidResult);
    const auto* args = e.message().arguments();
    ASSERT_NE(args, nullptr);
    // The outer error only says that the result is invalid; the precise reason is nested in its
    // "message" argument.
    EXPECT_EQ(keyOf(args->at("message")), "morvexbridgecore.bridgetable.column_has_code_outside_its.ce23ac");
  }

  Bytes length = oneOutput();
  // The table claims 2 rows and its column holds 1 value, again a fault of content rather than
  // structure.
  length.text("t").u32(1).u32(0).i64(2).text("d").u32(0).i32(0).i64(1).f64(1.0);
  EXPECT_EQ(errorKey([&] { Wire::decodeResult(length.file(2)); }), kInvalidResult);
}

TEST(Wire, StructuralFaultsAreCorrupt) {
  const auto huge = std::numeric_limits<uint64_t>::max();
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  // The body is intact in these first two cases, so only the comparison of the announced total
  // with the real size can refuse them.
  cases.emplace_back("total length one more", emptyResult(0).file(2, 1));
  cases.emplace_back("total length one less", emptyResult(0).file(2, -1));
  cases.emplace_back("request kind", emptyResult(0).file(1));
  cases.emplace_back("empty image", std::vector<uint8_t>{});
  // The header is correct and announces 24 bytes, so decoding fails at the first field after it.
  cases.emplace_back("header only", Bytes().file(2));
  {
    auto image = emptyResult(0).file(2);
    image[0] = 'X';
    cases.emplace_back("bad magic", image);
  }
  {
    Bytes b;
    // Added to the current position, such a length would wrap round, so a bounds check written as
    // a plain sum could let it through.
    b.i32(0).u32(0).u64(huge);
    cases.emplace_back("string length 2^64-1", b.file(2));
  }
  {
    Bytes b;
    // An X stands where the NUL belongs. The padding is complete, which leaves the terminator as
    // the only fault.
    b.i32(0).u32(0).u64(3).raw("abc", 3).raw("X", 1).pad();
    cases.emplace_back("missing terminator", b.file(2));
  }
  {
    Bytes b;
    // raw("", 1) copies the literal's own NUL, so the terminator is there and just the six padding
    // bytes are absent.
    b.i32(0).u32(0).u64(1).raw("a", 1).raw("", 1);  // padding cut off by the end of the file
    cases.emplace_back("missing padding", b.file(2));
  }
  {
    Bytes b;
    b.i32(0).u32(0).text("").text("").u32(0xFFFFFFFF).u32(0).u32(0).u32(0);
    cases.emplace_back("output count beyond the bytes", b.file(2));
  }
  {
    Bytes b;
    // Two logs against 8 remaining bytes pass the count check. The first log's level and filler
    // use those bytes up, and its text then finds nothing to read.
    b.i32(0).u32(0).text("").text("").u32(0).u32(0).u32(2).u32(0).u64(0);
    cases.emplace_back("log count beyond the records", b.file(2));
  }
  // Appends a table to a valid output head, so each case below can spoil one field of the table or
  // its column.
  const auto table = [](auto&& columnBytes) {
    Bytes b = oneOutput();
    columnBytes(b);
    return b.file(2);
  };
  cases.emplace_back("negative row count", table([](Bytes& b) { b.text("t").u32(0).u32(0).i64(-1); }));
  cases.emplace_back("column count beyond the bytes", table([](Bytes& b) { b.text("t").u32(1000).u32(0).i64(0); }));
  cases.emplace_back("negative value count", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(0).text("c").u32(0).i32(0).i64(-1);
                     }));
  // INT64_MAX values of 8 bytes each overflow a 64-bit byte count, so a size computed by
  // multiplying first could look small.
  cases.emplace_back("value count near 2^63", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(0).text("c").u32(0).i32(0).i64(INT64_MAX);
                     }));
  // Four doubles need 32 bytes and only 16 follow.
  cases.emplace_back("doubles beyond the bytes", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(4).text("c").u32(0).i32(0).i64(4).f64(1).f64(2);
                     }));
  cases.emplace_back("negative label count", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(0).text("c").u32(3).i32(-1).i64(0);
                     }));
  cases.emplace_back("label count beyond the bytes", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(0).text("c").u32(3).i32(1000).i64(0);
                     }));
  // The column types written in these tests run from 0 for doubles to 4 for strings, which makes 5
  // the first number past them.
  cases.emplace_back("column type 5", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(0).text("c").u32(5).i32(0).i64(0);
                     }));
  cases.emplace_back("negative column type", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(0).text("c").i32(-1).i32(0).i64(0);
                     }));
  // The length is positive, so it cannot pass for a missing cell and has to be checked against the
  // bytes left.
  cases.emplace_back("string cell length 2^63-1", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(1).text("c").u32(4).i32(0).i64(1).i64(INT64_MAX);
                     }));
  // The value itself is complete; the file ends where its 4 padding bytes should be.
  cases.emplace_back("ints without padding", table([](Bytes& b) {
                       b.text("t").u32(1).u32(0).i64(1).text("c").u32(1).i32(0).i64(1).i32(5);
                     }));
  for (const auto& [name, image] : cases) {
    EXPECT_EQ(errorKey([&] { Wire::decodeResult(image); }), kCorrupt) << name;
  }
  // The opposite mix-up: a sound result image is refused by decodeRequest because of its kind.
  EXPECT_EQ(errorKey([&] { Wire::decodeRequest(emptyResult(0).file(2)); }), kCorrupt);
}

// Every prefix of a rich image (with its total length fixed up so that the
// structure, not the header, is what fails) and every byte and field mutated
// decode or fail with a BridgeError, never anything else.
TEST(Wire, TruncatedAndMutatedImagesNeverCrash) {
  BridgeResult r(0, std::nullopt, {{"o", BridgeResult::OutputKind::table, "", allKinds()}}, {{"c", "{}"}},
                 {BridgeResult::Log(BridgeResult::Log::Level::info, toolkit::LocalizedText::pair("i", "信"))});
  const auto image = Wire::result(r);
  const auto fixTotal = [](std::vector<uint8_t>& img) {
    const uint64_t n = img.size();
    std::memcpy(img.data() + 16, &n, 8);
  };
  // Starting at 24 keeps the header whole, which fixTotal needs because it writes bytes 16 to 23.
  // Even a cut of one byte has to be refused, since padding is part of the last text.
  for (size_t n = 24; n < image.size(); ++n) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<ptrdiff_t>(n));
    fixTotal(cut);
    EXPECT_EQ(errorKey([&] { Wire::decodeResult(cut); }), kCorrupt) << n;
  }
  const uint64_t patterns[] = {0, 1, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull,
                               0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFF8ull};
  size_t decoded = 0, refused = 0;
  for (size_t at = 24; at < image.size(); ++at) {
    // The narrower widths take a pattern's lowest bytes, so 0x80000000 writes a plain 0 at width 1
    // and the sign bit of a 32-bit field at width 4.
    for (uint64_t p : patterns) {
      for (size_t width : {size_t{1}, size_t{4}, size_t{8}}) {
        if (at + width > image.size()) continue;
        std::vector<uint8_t> m = image;
        std::memcpy(m.data() + at, &p, width);
        try {
          Wire::decodeResult(m);
          ++decoded;
        } catch (const BridgeError&) {
          ++refused;
        }
      }
    }
  }
  // Both outcomes must occur. Without these checks the loop would also pass if every mutation were
  // refused or none were.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(decoded, 0u);
}

TEST(Utf8, RepairReplacesMaximalSubparts) {
  // The number of replacements follows sequenceAt. For E4 B8 "x" it returns -2, so two bytes
  // become one U+FFFD; for ED A0 80 the second byte is above the limit 9F, so the three bytes are
  // replaced one by one.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                        // a cut sequence is one subpart
      {"\xE4\xB8" "x", "\xEF\xBF\xBD" "x"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong: two subparts
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Repaired(c.in), c.out) << c.in;

  // Long ASCII texts are passed eight bytes at a time: an ill-formed or a
  // multi-byte sequence is found at every place among them.
  const std::string ascii = "abcdefghijklmnopqrstuvw";
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    const std::string bad = ascii.substr(0, at) + "\xFF" + ascii.substr(at);
    EXPECT_EQ(utf8Repaired(bad), ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii.substr(at)) << at;
    EXPECT_FALSE(isWellFormedUTF8(bad)) << at;
    // Here the text ends inside a sequence: the two bytes left over must give one replacement
    // wherever the end falls within a word.
    const std::string cut = ascii.substr(0, at) + "\xE4\xB8";
    EXPECT_EQ(utf8Repaired(cut), ascii.substr(0, at) + "\xEF\xBF\xBD") << at;
    const std::string good = ascii.substr(0, at) + "\xE4\xB8\xAD" + ascii.substr(at);
    EXPECT_TRUE(isWellFormedUTF8(good)) << at;
  }
  EXPECT_TRUE(isWellFormedUTF8(ascii));
}

}  // namespace
}  // namespace kestrow::workerclient
