/*
 * Sends tables out as C records and reads them back, and hands hand-made records to the readers to
 * see what they refuse or tolerate. Records made by withCTables exist only while its action runs,
 * so the tests inspect them inside the lambda and return values that own their data. The remaining
 * cases cover the order of releases in the arena and how status, messages, outputs and logs of a
 * result are mapped.
 */
#include "workerclient/c_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "workerclient/test_support.h"

namespace kestrow::workerclient {
namespace {

using testing::keyOf;

// One column of each kind, each with a missing value in its three rows. The numeric column adds a
// NaN that is not NA, and the string column an empty text beside the missing one.
BridgeTable sample() {
  return BridgeTable("t", {
                              BridgeColumn::numeric("d", {1.0, std::nullopt, std::nan("")}),
                              BridgeColumn::integers("i", {1, std::nullopt, -3}),
                              BridgeColumn::logical("l", {true, std::nullopt, false}),
                              BridgeColumn::categorical("c", {"b", "a", std::nullopt}),
                              BridgeColumn::strings("s", {"x", std::nullopt, ""}),
                          });
}

TEST(CArena, ReleasesInReverseOrder) {
  // Declared outside the block so that it outlives the arena, whose destructor appends to it.
  std::vector<int> order;
  {
    CArena arena;
    arena.frees.emplace_back([&] { order.push_back(1); });
    arena.frees.emplace_back([&] { order.push_back(2); });
    char* s = arena.cString("abc");
    EXPECT_STREQ(s, "abc");
    const char** texts = arena.cStrings(std::vector<std::optional<std::string>>{"a", std::nullopt});
    EXPECT_STREQ(texts[0], "a");
    EXPECT_EQ(texts[1], nullptr);
    // Added after real blocks, so the arena runs 3, frees the blocks made before it, then runs 2
    // and 1.
    arena.frees.emplace_back([&] { order.push_back(3); });
    // An empty array still gets a block.
    EXPECT_NE(arena.copy(std::vector<double>{}), nullptr);
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(CTables, NoTablesGiveNullAndZero) {
  // Returning true shows that the action ran; otherwise the expectations inside it could be
  // skipped unnoticed.
  const bool called = withCTables({}, [](const morvex_table* t, int32_t n) {
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(n, 0);
    return true;
  });
  EXPECT_TRUE(called);
}

TEST(CTables, RecordsHoldCopiesAndReadBackBitForBit) {
  const BridgeTable original = sample();
  const BridgeTable empty("e", {BridgeColumn::numeric("x", {})});
  const auto back = withCTables({original, empty}, [&](const morvex_table* t, int32_t n) {
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(t[0].name, "t");
    EXPECT_EQ(t[0].ncol, 5);
    EXPECT_EQ(t[0].nrow, 3);
    const morvex_column* c = t[0].cols;
    EXPECT_EQ(c[0].type, 0);
    EXPECT_NE(c[0].values, std::get<BridgeColumn::Doubles>(original.columns[0].data).values.data());
    // Compared as bits, since a NaN never equals itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(c[0].values[1]), RNA::realBits);
    EXPECT_EQ(c[2].type, 2);
    EXPECT_EQ(c[3].type, 3);
    EXPECT_EQ(c[3].nlabels, 2);
    // The values b, a give the sorted labels a, b, so the first label is not the first value.
    EXPECT_STREQ(c[3].labels[0], "a");
    EXPECT_EQ(c[4].strings[1], nullptr);
    // An integer column fills only ints; the other pointers stay null from the zeroed record.
    EXPECT_EQ(c[1].values, nullptr);
    EXPECT_EQ(c[1].strings, nullptr);
    EXPECT_NE(t[1].cols[0].values, nullptr);  // a valid block although empty
    return std::vector<BridgeTable>{tableFromC(t[0]), tableFromC(t[1])};
  });
  // Table equality compares doubles bit for bit, so this also proves that NA and the other NaN
  // came back unchanged.
  EXPECT_EQ(back[0], original);
  EXPECT_EQ(back[1], empty);
}

TEST(CTables, OptionsRecord) {
  const morvex_options o = cOptions(BridgeOptions(6, BridgeOptions::Mode::reference));
  EXPECT_EQ(o.threads, 6);
  EXPECT_EQ(o.mode, 1);
}

TEST(CTables, UnknownTypeReadsAsText) {
  const char* cells[] = {"p", nullptr};
  morvex_column col{};
  col.name = "u";
  // Outside the known codes 0 to 4, so the reader takes its default branch and looks at strings.
  col.type = 7;
  col.n = 2;
  col.strings = cells;
  // The null table name must read as an empty one.
  const morvex_table t{nullptr, &col, 1, 2};
  const BridgeTable back = tableFromC(t);
  EXPECT_EQ(back.name, "");
  EXPECT_EQ(back.columns[0], BridgeColumn::strings("u", {"p", std::nullopt}));
}

TEST(CTables, BrokenRecordsAreRefusedWithoutReading) {
  const std::string corrupt = "morvexbridgecore.wire.the_worker_s_data_could.66a844";
  // Gives an empty string when nothing is thrown, which cannot match an expected key.
  const auto key = [](const morvex_table& t) {
    try {
      tableFromC(t);
    } catch (const BridgeError& e) {
      return keyOf(e.message());
    }
    return std::string();
  };
  morvex_column col{};
  col.name = "c";
  EXPECT_EQ(key(morvex_table{"t", nullptr, 1, 0}), corrupt);
  EXPECT_EQ(key(morvex_table{"t", &col, -1, 0}), corrupt);
  col.type = 0;
  col.n = 3;  // no values behind the count
  EXPECT_EQ(key(morvex_table{"t", &col, 1, 3}), corrupt);
  // A negative count is refused while the columns are read, before the table check could compare
  // it with the row count.
  col.n = -1;
  EXPECT_EQ(key(morvex_table{"t", &col, 1, 0}), corrupt);
  const int32_t codes[] = {1};
  const char* labels[] = {nullptr};
  // Clears what the earlier cases left behind, so that only the null label can cause the refusal.
  col = morvex_column{};
  col.name = "c";
  col.type = 3;
  col.n = 1;
  col.ints = codes;
  col.labels = labels;
  col.nlabels = 1;
  EXPECT_EQ(key(morvex_table{"t", &col, 1, 1}), corrupt);
  // A well-formed record that fails the table check reports the check.
  const char* label[] = {"x"};
  col.labels = label;
  // One label is present, so code 2 is outside the labels although every pointer and count is in
  // order.
  const int32_t bad[] = {2};
  col.ints = bad;
  EXPECT_EQ(key(morvex_table{"t", &col, 1, 1}), "morvexbridgecore.bridgetable.column_has_code_outside_its.ce23ac");
}

TEST(CResult, StatusErrorAndRecords) {
  morvex_result r{};
  EXPECT_FALSE(resultFromC(r).error.has_value());
  // No message is set, so the error exists because of the status alone and its text is empty.
  r.status = 5;
  const BridgeResult cancelled = resultFromC(r);
  EXPECT_EQ(cancelled.status, BridgeStatus::cancelled);
  ASSERT_TRUE(cancelled.error.has_value());
  EXPECT_EQ(cancelled.error->en(), "");
  // A number without a status of its own maps to internalError, while statusCode keeps the 42.
  r.status = 42;
  EXPECT_EQ(resultFromC(r).status, BridgeStatus::internalError);
  EXPECT_EQ(resultFromC(r).statusCode, 42);

  const BridgeTable t = sample();
  const BridgeResult back = withCTables({t}, [](const morvex_table* tables, int32_t) {
    // The second output is the sparse extreme: null texts, an unknown kind and a zeroed table,
    // which is valid with no columns and no rows.
    const morvex_output outputs[] = {{"o", 1, "input", tables[0]}, {nullptr, 9, nullptr, morvex_table{}}};
    const morvex_chart charts[] = {{"c", "{}"}};
    const morvex_log logs[] = {{1, "warn", "警告"}, {4, nullptr, nullptr}};
    morvex_result full{};
    full.message_zh = "注意";
    full.outputs = outputs;
    full.n_outputs = 2;
    full.charts = charts;
    full.n_charts = 1;
    full.logs = logs;
    full.n_logs = 2;
    // Copies everything out before the arena and the local arrays end, so the result can be
    // examined afterwards.
    return resultFromC(full);
  });
  ASSERT_TRUE(back.error.has_value());  // status 0 with a message keeps it
  EXPECT_EQ(back.error->zh(), "注意");
  // ASSERT, because the elements are indexed next.
  ASSERT_EQ(back.outputs.size(), 2u);
  EXPECT_EQ(back.outputs[0].kind, BridgeResult::OutputKind::fields);
  EXPECT_EQ(back.outputs[0].target, "input");
  EXPECT_EQ(back.outputs[0].table, t);
  EXPECT_EQ(back.outputs[1].kind, BridgeResult::OutputKind::table);
  EXPECT_EQ(back.outputs[1].id, "");
  EXPECT_EQ(back.charts[0].json, "{}");
  EXPECT_EQ(back.logs[0].level, BridgeResult::Log::Level::warning);
  EXPECT_EQ(back.logs[1].level, BridgeResult::Log::Level::info);
  EXPECT_EQ(back.logs[1].text.en(), "");
}

}  // namespace
}  // namespace kestrow::workerclient
