#include "core/json_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/thread_pool.h"

namespace morvex {
namespace {

// An array of at least this many elements is written in runs of this many;
// a run of numbers takes some tens of microseconds.
constexpr size_t kRun = 2048;

// A value's text as literal pieces (structure and short values, written while
// planning) between runs of the elements of long arrays, written later.
struct Piece {
  std::string literal;
  const Json* array = nullptr;  // the run's array; null for a literal alone
  size_t begin = 0;
  size_t end = 0;
  std::string run;
};

class Plan {
 public:
  explicit Plan(std::vector<Piece>& pieces) : pieces_(pieces) { pieces_.emplace_back(); }

  void add(const Json& v) {
    if (v.is_array()) {
      const Json::Items& items = v.items();
      literal() += '[';
      if (items.size() >= kRun) {
        for (size_t b = 0; b < items.size(); b += kRun) {
          Piece& p = pieces_.back();
          p.array = &v;
          p.begin = b;
          p.end = std::min(items.size(), b + kRun);
          pieces_.emplace_back();
        }
      } else {
        for (size_t i = 0; i < items.size(); ++i) {
          if (i > 0) literal() += ',';
          add(items[i]);
        }
      }
      literal() += ']';
    } else if (v.is_object()) {
      literal() += '{';
      bool first = true;
      for (const Json::Member& m : v.members()) {
        if (!first) literal() += ',';
        first = false;
        Json::write_string(m.first, literal());
        literal() += ':';
        add(m.second);
      }
      literal() += '}';
    } else {
      v.write(literal());
    }
  }

 private:
  std::string& literal() { return pieces_.back().literal; }
  std::vector<Piece>& pieces_;
};

void write_run(Piece& p) {
  const Json::Items& items = p.array->items();
  for (size_t i = p.begin; i < p.end; ++i) {
    if (i > 0) p.run += ',';
    items[i].write(p.run);
  }
}

}  // namespace

std::vector<std::string> dump_on_pool(std::span<const Json* const> values, Context& ctx) {
  std::vector<std::vector<Piece>> plans(values.size());
  std::vector<Piece*> runs;
  for (size_t v = 0; v < values.size(); ++v) {
    Plan(plans[v]).add(*values[v]);
    for (Piece& p : plans[v]) {
      if (p.array != nullptr) runs.push_back(&p);
    }
  }
  parallel_for(ctx, static_cast<int64_t>(runs.size()), 1, [&](int64_t begin, int64_t end) {
    for (int64_t r = begin; r < end; ++r) write_run(*runs[static_cast<size_t>(r)]);
  });
  std::vector<std::string> texts(values.size());
  for (size_t v = 0; v < values.size(); ++v) {
    size_t size = 0;
    for (const Piece& p : plans[v]) size += p.literal.size() + p.run.size();
    texts[v].reserve(size);
    for (const Piece& p : plans[v]) {
      texts[v] += p.literal;
      texts[v] += p.run;
    }
  }
  return texts;
}

std::string dump_on_pool(const Json& value, Context& ctx) {
  const Json* one = &value;
  return std::move(dump_on_pool(std::span<const Json* const>(&one, 1), ctx).front());
}

}  // namespace morvex
