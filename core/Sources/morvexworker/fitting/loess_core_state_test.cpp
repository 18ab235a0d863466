/*
 * Checks the per-thread record behind the loess core: how messages are cut and formatted, how
 * blocks are tracked, how oversized requests, failures and cancellation leave by exception, and
 * which texts the error table gives. Most tests run inside a LoessCoreCall made by the fixture and
 * read the record directly. The last one uses two threads with a guard each to show that their
 * records do not mix.
 */
#include "fitting/loess_core_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/error.h"
#include "core/error_testing.h"
#include "core/locale_testing.h"
#include "fitting/loess_messages.h"

namespace morvex::r::loess_core {
namespace {

class LoessCoreStateTest : public ::testing::Test {
 protected:
  // Building the guard here clears the thread's record, so messages or blocks from an earlier test
  // cannot affect this one.
  void SetUp() override { call_ = std::make_unique<LoessCoreCall>(nullptr); }
  void TearDown() override { call_.reset(); }
  std::vector<std::string>& messages() { return loess_core_state().messages; }
  std::unique_ptr<LoessCoreCall> call_;
};

TEST_F(LoessCoreStateTest, MessagesLoseTrailingNewlinesAndAreCutAt1023Bytes) {
  loess_core_message("%s", "two newlines\n\n");
  // A text of nothing but newlines becomes empty and is still recorded, so the list has three
  // entries below.
  loess_core_message("%s", "\n");
  loess_core_message("%s", std::string(2000, 'x').c_str());
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[0], "two newlines");
  EXPECT_EQ(messages()[1], "");
  // The buffer has 1,024 bytes and the last one holds the terminating zero.
  EXPECT_EQ(messages()[2], std::string(1023, 'x'));
}

TEST_F(LoessCoreStateTest, TrackedBlocksAreZeroedRecordedAndFreedByAddress) {
  // A count of 0 is treated as 1, so these 8 bytes exist and may be read.
  auto* a = static_cast<unsigned char*>(loess_core_calloc(0, 8));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], 0);
  void* b = loess_core_alloc(3, 16);
  void* c = loess_core_calloc(2, 0);
  auto& blocks = loess_core_state().blocks;
  // Blocks are listed in the order they were allocated.
  ASSERT_EQ(blocks, (std::vector<void*>{a, b, c}));
  void* foreign = std::malloc(4);
  loess_core_free(foreign);  // not recorded: freed, the list unchanged
  EXPECT_EQ(blocks.size(), 3u);
  loess_core_free(b);  // a middle entry: the later ones keep their order
  EXPECT_EQ(blocks, (std::vector<void*>{a, c}));
  loess_core_free(c);
  EXPECT_EQ(blocks, (std::vector<void*>{a}));
  loess_core_free(nullptr);
  EXPECT_EQ(blocks.size(), 1u);
  loess_core_free_all();
  EXPECT_TRUE(blocks.empty());
}

TEST_F(LoessCoreStateTest, OversizedRequestsFailAsOutOfMemoryWithoutWrapping) {
  const auto oom = [](auto f) {
    return morvex::testing::raises(f, 6, "loess: out of memory.", "loess：内存不足。");
  };
  // A negative element size is sign-extended, so it never becomes a small block.
  EXPECT_TRUE(oom([] { loess_core_alloc(1, -1); }));
  EXPECT_TRUE(oom([] { loess_core_alloc(2, INT32_MIN); }));
  // count x size would wrap to 0 or a small number in 64 bits.
  EXPECT_TRUE(oom([] { loess_core_calloc(SIZE_MAX / 2 + 2, 2); }));
  EXPECT_TRUE(oom([] { loess_core_calloc(size_t{1} << 62, 8); }));
  // A refused request throws before anything is listed, so no entry is left behind.
  EXPECT_TRUE(loess_core_state().blocks.empty());
}

TEST_F(LoessCoreStateTest, FailThrowsStatus6WithBothPrefixes) {
  EXPECT_TRUE(morvex::testing::raises([] { loess_core_fail("span is too small"); }, 6,
                                      "loess: span is too small",
                                      "loess 计算失败：span is too small"));
  EXPECT_TRUE(morvex::testing::raises(
      [] { loess_core_fail("workspace required (%.0f) is too large%s.", 2400430050.0, ""); }, 6,
      "loess: workspace required (2400430050) is too large.",
      "loess 计算失败：workspace required (2400430050) is too large."));
  // A failure travels in the exception alone and does not add to the message list.
  EXPECT_TRUE(messages().empty());
}

TEST_F(LoessCoreStateTest, CancelledContextEndsTheCoreAndTheGuardCleansUp) {
  loess_core_check_cancel();  // no context: returns
  // The callback's true asks for cancellation; progress then throws, and the context remembers it
  // for later checks.
  Context context(1, 0, [](double, const char*) { return true; });
  EXPECT_THROW(context.progress(0.5, "ask"), Cancelled);
  ASSERT_TRUE(context.is_cancelled());
  try {
    // This guard lives inside the try block, so unwinding destroys it before the handler runs. The
    // checks after the handler therefore see what its destructor left.
    LoessCoreCall call(&context);
    loess_core_calloc(10, 8);
    loess_core_message("%s", "kept until the next call");
    EXPECT_EQ(loess_core_state().context, &context);
    loess_core_check_cancel();
    // Reached just when the check above fails to throw.
    ADD_FAILURE() << "not cancelled";
  } catch (const Cancelled& e) {
    EXPECT_EQ(e.code(), 5);
  }
  EXPECT_TRUE(loess_core_state().blocks.empty());
  // The pointer must be cleared, because context is a local object and the record outlives it.
  EXPECT_EQ(loess_core_state().context, nullptr);
}

TEST_F(LoessCoreStateTest, ErrorTableTextsAndDefault) {
  const std::pair<int32_t, std::string> cases[] = {
      {175, "need setLf=.true. for lowesl."},
      {104, "span too small.   fewer data values than degrees of freedom."},
      {102, "liv too small.    (Discovered by lowesd)"},
      {103, "lv too small.     (Discovered by lowesd)"},
      {101, "d>dMAX in ehg131.  Need to recompile with increased dimensions."},
      {105, "k>d2MAX in ehg136.  Need to recompile with increased dimensions."},
      {150, "Assert failed; error code 150"},
      {-1, "Assert failed; error code -1"},
      {197, "Assert failed; error code 197"},
      {999, "not yet implemented"},
  };
  for (const auto& [code, text] : cases) {
    // Emptied for each code, so that the size check sees one message per call.
    messages().clear();
    loess_record_error(code);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], text) << code;
  }
  messages().clear();
  loess_record_error(120);
  loess_record_error(120);
  EXPECT_EQ(messages().size(), 2u);  // never merged
}

TEST_F(LoessCoreStateTest, WarningsWithValuesUseCLocaleNumbers) {
  // With a decimal comma in force, 0.5 would print as 0,5 unless the formatter switches to the C
  // locale.
  morvex::testing::CommaDecimalLocale comma;
  const double reals[] = {0.00001, -1.0, 123456.7, -1.0, 0.5};
  // Three values at a stride of 2 are elements 0, 2 and 4, so the -1.0 entries in between must not
  // appear. Numbers show five significant digits, which turns 123456.7 into 1.2346e+05.
  record_real_warning("at ", reals, 3, 2);
  // A count of 0 leaves the text alone, without a number.
  record_real_warning("radius ", reals, 0, 1);
  const double trl[] = {3.216789};
  record_real_warning("Chernobyl! trL<k", trl, 1, 1);
  const int32_t ints[] = {200, 7};
  record_int_warning("k-d tree limited by memory; nvmax=", ints, 1, 1);
  record_int_warning("ints", ints, 2, 1);
  ASSERT_EQ(messages().size(), 5u);
  // Two blanks follow "at": one ends the text, the other is put before each number.
  EXPECT_EQ(messages()[0], "at  1e-05 1.2346e+05 0.5");
  EXPECT_EQ(messages()[1], "radius ");
  EXPECT_EQ(messages()[2], "Chernobyl! trL<k 3.2168");
  EXPECT_EQ(messages()[3], "k-d tree limited by memory; nvmax= 200");
  EXPECT_EQ(messages()[4], "ints 200 7");
}

TEST(ConcurrencyLoessCoreState, ThreadsKeepTheirOwnRecords) {
  auto work = [](const char* tag, std::vector<std::string>* out, size_t* blocks) {
    // The guard is made inside the thread, because it clears and fills the record of the thread it
    // runs on.
    LoessCoreCall call(nullptr);
    for (int i = 0; i < 200; ++i) {
      loess_core_message("%s %d", tag, i);
      loess_core_calloc(1, 16);
    }
    *out = call.take_messages();
    *blocks = loess_core_state().blocks.size();
  };
  std::vector<std::string> a, b;
  size_t na = 0, nb = 0;
  std::thread ta(work, "a", &a, &na);
  std::thread tb(work, "b", &b, &nb);
  ta.join();
  tb.join();
  ASSERT_EQ(a.size(), 200u);
  ASSERT_EQ(b.size(), 200u);
  // take_messages empties the messages but not the blocks, so each thread still counts its own 200
  // before its guard frees them. A shared record would mix the two counts.
  EXPECT_EQ(na, 200u);
  EXPECT_EQ(nb, 200u);
  for (int i = 0; i < 200; ++i) {
    // The order must hold as well: each thread sees its own messages from 0 to 199 without one
    // from the other.
    EXPECT_EQ(a[i], "a " + std::to_string(i));
    EXPECT_EQ(b[i], "b " + std::to_string(i));
  }
}

}  // namespace
}  // namespace morvex::r::loess_core
