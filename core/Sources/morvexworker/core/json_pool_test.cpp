/*
 * Checks that dump_on_pool() yields the same bytes as Json::dump(), which serves as the reference.
 * Random trees are written under several thread counts, and a fixed chart is written from inside a
 * loop already running on the pool.
 */
#include "core/json_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "property.h"

namespace morvex {
namespace {

Json scalar() {
  switch (*rc::gen::inRange(0, 6)) {
    case 0:
      return Json();
    case 1:
      return Json(*rc::gen::arbitrary<bool>());
    case 2:
      // Includes both zeros, a subnormal and non-finite values, which dump() writes as null.
      return Json(*rc::gen::element(0.0, -0.0, 1e-310, 0.1, -2.5e300, std::nan(""),
                                    std::numeric_limits<double>::infinity(), 123456789.0));
    case 3:
      return Json(*rc::gen::arbitrary<double>());
    case 4:
      return Json(*rc::gen::arbitrary<int32_t>());
    default:
      return Json(*rc::gen::element<std::string>("", "a\"b\\c", "\n\t\x01", "层 −log10 p", "x"));
  }
}

// Any tree: objects and short arrays nest, long arrays (thousands of
// elements, around and across the lengths a writer may cut at) hold mostly
// scalars and now and then a subtree of their own.
Json tree(int depth) {
  // Depth zero forces a scalar, which ends the recursion.
  const int kind = depth <= 0 ? 0 : *rc::gen::inRange(0, 4);
  if (kind == 0) return scalar();
  if (kind == 1) {
    Json o = Json::object();
    const int members = *rc::gen::inRange(0, 4);
    // The index keeps names distinct within an object; with a repeated name set() would replace a
    // member instead of adding one.
    for (int m = 0; m < members; ++m) o.set(*rc::gen::element<std::string>("data", "a\"", "值", "") + std::to_string(m), tree(depth - 1));
    return o;
  }
  const bool long_array = kind == 3;
  // Long sizes run from 1000 to 8999, so with runs of 2048 elements an array is either written
  // whole or cut into at most five runs.
  const int size = long_array ? *rc::gen::inRange(1000, 9000) : *rc::gen::inRange(0, 4);
  Json a = Json::array();
  for (int i = 0; i < size; ++i) {
    const bool nested = !long_array || *rc::gen::inRange(0, 500) == 0;
    a.push(nested ? tree(depth - 1) : (i % 3 == 0 ? scalar() : Json(0.5 * i)));
  }
  return a;
}

KESTROW_PROPERTY(ConcurrencyJsonPool, TextsAreDumpsByteForByteForAnyThreadCount, 60, ()) {
  const int threads = *rc::gen::element(1, 2, 3, 8, 16);
  const int count = *rc::gen::inRange(1, 4);
  std::vector<Json> values;
  for (int v = 0; v < count; ++v) values.push_back(tree(*rc::gen::inRange(0, 5)));
  std::vector<const Json*> pointers;
  // Pointers are taken only after the last push_back, since growth of the vector would move the
  // values.
  for (const Json& v : values) pointers.push_back(&v);
  Context ctx(threads, 0, nullptr);
  const std::vector<std::string> texts = dump_on_pool(pointers, ctx);
  RC_ASSERT(texts.size() == values.size());
  for (size_t v = 0; v < values.size(); ++v) RC_ASSERT(texts[v] == values[v].dump());
  RC_ASSERT(dump_on_pool(values.front(), ctx) == values.front().dump());
}

TEST(ConcurrencyJsonPool, NestedInAPoolLoopItWritesTheSameText) {
  Json column = Json::array();
  // 10000 elements make four full runs and one of 1808, with nulls scattered through them.
  for (int i = 0; i < 10000; ++i) column.push(i % 7 == 0 ? Json(std::nan("")) : Json(i / 3.0));
  const Json chart = Json::object({{"data", Json::array({Json::object({{"values", column}})})}});
  const std::string expected = chart.dump();
  Context ctx(8, 0, nullptr);
  std::vector<std::string> texts(4);
  // Each iteration starts another pool loop on the same context, and writes only its own slot, so
  // no lock is needed.
  parallel_for(ctx, 4, 1, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) texts[static_cast<size_t>(i)] = dump_on_pool(chart, ctx);
  });
  for (const std::string& t : texts) EXPECT_EQ(t, expected);
}

}  // namespace
}  // namespace morvex
