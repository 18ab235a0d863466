// The randomForest runtime: the guard's result, message and clean-up, the
// tracked allocators, the hooks and R's index quicksort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "learners/rf_core.h"
#include "learners/rf_runtime.h"

namespace morvex::r {
namespace {

// The state the guard must leave behind: both lists empty with their arrays released, and no jump
// target. The context belongs to the calling thread, so a test can read it after the guard has
// returned, as long as it runs on the same thread.
bool lists_empty() {
  const morvex_rf_context& c = morvex_rf_thread_context();
  return c.owned_blocks.count == 0 && c.owned_blocks.blocks == nullptr && c.scratch_blocks.count == 0 &&
         c.scratch_blocks.blocks == nullptr && c.jump_target == nullptr;
}

// Each row runs one body under the guard and checks the result, the text in the buffer and the
// clean-up. The rows with a short, null or zero-length buffer show that the result is still 1 when
// the message is cut or cannot be stored at all.
TEST(RfGuard, ResultMessageAndCleanUp) {
  struct Case {
    const char* name;
    void (*body)(void*);
    bool null_buffer;
    int32_t length;
    int32_t result;
    std::string message;
  };
  // Static storage lets the lambda below name the string without a capture; a lambda with a
  // capture would not convert to the plain function pointer in the table.
  static const std::string long_text(300, 'x');
  const Case cases[] = {
      {"success leaves the buffer", [](void*) { (void)morvex_rf_calloc(10, 8); }, false, 256, 0, "untouched"},
      {"message cut to 255", [](void*) { morvex_rf_error("%s", long_text.c_str()); }, false, 256, 1,
       std::string(255, 'x')},
      {"message cut to the buffer", [](void*) { morvex_rf_error("abcdef"); }, false, 4, 1, "abc"},
      {"null buffer", [](void*) { morvex_rf_error("lost"); }, true, 256, 1, ""},
      {"zero length", [](void*) { morvex_rf_error("lost"); }, false, 0, 1, "untouched"},
      {"no generator", [](void*) { (void)morvex_rf_unif_rand(); }, false, 256, 1,
       "randomForest: no random number generator set"},
      {"weighted sampling", [](void*) { morvex_rf_find_interval(nullptr, 0, 0, 0, 0, 0); }, false, 256, 1,
       "findInterval (weighted sampling) is not supported"},
      {"failure after allocations",
       [](void*) {
         for (int i = 0; i < 100; ++i) (void)morvex_rf_scratch_alloc(3, 8);
         // With 70 owned blocks the list outgrows its first capacity of 64, so the failure is
         // raised while the guard has a list that was reallocated to clean up.
         for (int i = 0; i < 70; ++i) (void)morvex_rf_calloc(3, 8);
         morvex_rf_error("deep");
       },
       false, 256, 1, "deep"},
  };
  for (const Case& c : cases) {
    char buffer[256];
    // The known text shows whether the guard wrote to the buffer: it has to survive a success and
    // a zero length.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(morvex_rf_guard(c.body, nullptr, c.null_buffer ? nullptr : buffer, c.length), c.result) << c.name;
    if (!c.null_buffer) {
      EXPECT_EQ(std::string(buffer), c.message) << c.name;
    }
    EXPECT_TRUE(lists_empty()) << c.name;
  }
}

// An exception that does not come from the error routine must reach the caller with its type
// intact, yet the block allocated before the throw must still be gone afterwards.
TEST(RfGuard, OtherExceptionsStillReleaseTheBlocks) {
  EXPECT_THROW(morvex_rf_guard(
                   [](void*) {
                     (void)morvex_rf_calloc(5, 8);
                     throw std::runtime_error("not the core's");
                   },
                   nullptr, nullptr, 0),
               std::runtime_error);
  EXPECT_TRUE(lists_empty());
}

TEST(RfAllocators, EdgeCounts) {
  // The body ends in a deliberate failure: 2^62 elements of 16 bytes are 2^66 bytes, more than 64
  // bits can express. The expectations before it have all run by then, and the guard's result of 1
  // confirms that the last call raised the error.
  auto body = [](void*) {
    const morvex_rf_context& c = morvex_rf_thread_context();
    for (int64_t count : {int64_t{0}, int64_t{-5}}) {
      auto* block = static_cast<double*>(morvex_rf_scratch_alloc(count, sizeof(double)));
      EXPECT_EQ(block[0], 0.0);
    }
    auto* one = static_cast<int32_t*>(morvex_rf_calloc(0, sizeof(int32_t)));
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(c.owned_blocks.count, 1);
    EXPECT_EQ(c.owned_blocks.capacity, 64);
    std::vector<void*> blocks;
    // One block is already tracked, so 64 more make 65 and push the list past its first capacity
    // of 64.
    for (int i = 0; i < 64; ++i) blocks.push_back(morvex_rf_calloc(1, 1));
    EXPECT_EQ(c.owned_blocks.count, 65);
    EXPECT_EQ(c.owned_blocks.capacity, 128);  // the 65th block doubled the list
    morvex_rf_free(blocks[10]);
    // Freeing null must not touch the list: after both calls the count has dropped by one, from 65
    // to 64.
    morvex_rf_free(nullptr);
    EXPECT_EQ(c.owned_blocks.count, 64);
    // The freed pointer must have left the list, or the guard would release the same block a
    // second time.
    for (int64_t i = 0; i < c.owned_blocks.count; ++i) EXPECT_NE(c.owned_blocks.blocks[i], blocks[10]);
    // A size no allocation can hold fails as out of memory.
    (void)morvex_rf_calloc(uint64_t{1} << 62, 16);
  };
  char message[256] = {};
  EXPECT_EQ(morvex_rf_guard(body, nullptr, message, sizeof message), 1);
  EXPECT_STREQ(message, "out of memory");
  EXPECT_TRUE(lists_empty());
}

TEST(RfErrorDeathTest, OutsideAGuardAborts) {
  EXPECT_DEATH(morvex_rf_error("lost %d", 7), "randomForest error outside morvex_rf_guard: lost 7");
}

TEST(RfQsort, SingletonsSteps) {
  std::vector<double> v{3, 1, 2};
  std::vector<int32_t> idx{1, 2, 3};
  morvex_rf_qsort_index(v.data(), idx.data(), 1, 3);
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
  // The indexes follow their values: 1 stood at position 2, 2 at position 3 and 3 at position 1,
  // hence 2, 3, 1.
  EXPECT_EQ(idx, (std::vector<int32_t>{2, 3, 1}));
  std::vector<double> w{5, 4};
  std::vector<int32_t> wi{1, 2};
  // A range of one element and an empty range, where i is greater than j, must both leave the data
  // as it is.
  morvex_rf_qsort_index(w.data(), wi.data(), 2, 2);
  morvex_rf_qsort_index(w.data(), wi.data(), 2, 1);
  EXPECT_EQ(w, (std::vector<double>{5, 4}));
  // Long ranges with ties come out sorted with their indexes carried along.
  std::vector<double> t;
  // The remainder takes only 11 different values, so 500 entries hold long runs of ties.
  for (int i = 0; i < 500; ++i) t.push_back((i * 37) % 11);
  std::vector<int32_t> ti(500);
  // The indexes are zero-based here, unlike above. The sort just carries them, so they can address
  // the saved copy directly.
  for (int i = 0; i < 500; ++i) ti[i] = i;
  const std::vector<double> before = t;
  morvex_rf_qsort_index(t.data(), ti.data(), 1, 500);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  // The order within a tie is left open; the check is that each index still points at the value it
  // arrived with.
  for (int i = 0; i < 500; ++i) EXPECT_EQ(t[i], before[ti[i]]);
}

}  // namespace
}  // namespace morvex::r
