#include "gd/natural_breaks.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>

#include "core/context.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "stats/order.h"
#include "stats/unique.h"

namespace morvex::gd {

namespace {

// The largest single-precision value held as a double: a cost above it never
// replaces the start value, which is what leaves a class start unset.
constexpr double kCostStart = 3.4028234663852886e38;

[[noreturn]] void backtracking_error() {
  throw_error(6, "Natural breaks: invalid class boundaries (jenksBrks backtracking).",
              "自然断点法：类别边界无效（jenksBrks 回溯失败）。");
}

struct Sorted {
  std::vector<double> values;
  int32_t distinct = 0;
};

Sorted sort_values(std::span<const double> values) {
  Sorted s;
  s.values = r::sort(values, false, r::NaLast::remove);
  s.distinct = static_cast<int32_t>(r::unique(values).size());
  return s;
}

// b in the lanes whose mask is set, a elsewhere: vblendvpd itself. g++ 12
// rewrites _mm256_blendv_pd of a compare into a test of the mask's sign with
// an extra integer compare, which sat on the scan's chain from one row to the
// next, and the register it needed pushed one of the scan's running values
// out to the stack on every row; the scan ran a quarter faster without both.
inline __m256d take_where(__m256d a, __m256d b, __m256d mask) {
  asm("vblendvpd %2, %1, %0, %0" : "+x"(a) : "x"(b), "x"(mask));
  return a;
}

// For the four rows of a block (one per lane) and the WW classes t0 + 2 .. t0 +
// WW + 1: scans the first rows i = hi .. lo of the last class, downwards with
// ">=" so that the smallest such row wins a tie, continuing the running least
// costs and first rows in cost and first (class t, lane k at t * 4 + k). c points
// at the four lane costs of row hi; those of row i - 1 lie four doubles below.
template <int WW>
void scan_block(const double* c, const double* V, int64_t W, int64_t t0, int64_t hi, int64_t lo,
                double* cost, double* first) {
  __m256d best[WW];
  __m256d from[WW];
#pragma GCC unroll 8
  for (int t = 0; t < WW; ++t) {
    best[t] = _mm256_loadu_pd(cost + (t0 + t) * 4);
    from[t] = _mm256_loadu_pd(first + (t0 + t) * 4);
  }
  __m256d iv = _mm256_set1_pd(static_cast<double>(hi));
  const __m256d one = _mm256_set1_pd(1.0);
  for (int64_t i = hi; i >= lo; --i, c -= 4) {
    const __m256d ci = _mm256_loadu_pd(c);
    const double* vrow = V + (i - 2) * W + t0;
#pragma GCC unroll 8
    for (int t = 0; t < WW; ++t) {
      const __m256d cand = _mm256_add_pd(ci, _mm256_broadcast_sd(vrow + t));
      const __m256d take = _mm256_cmp_pd(best[t], cand, _CMP_GE_OQ);
      best[t] = take_where(best[t], cand, take);
      from[t] = take_where(from[t], iv, take);
    }
    iv = _mm256_sub_pd(iv, one);
  }
#pragma GCC unroll 8
  for (int t = 0; t < WW; ++t) {
    _mm256_storeu_pd(cost + (t0 + t) * 4, best[t]);
    _mm256_storeu_pd(first + (t0 + t) * 4, from[t]);
  }
}

void scan_range(const double* c, const double* V, int64_t W, int64_t hi, int64_t lo, double* cost,
                double* first) {
  if (hi < lo) return;
  for (int64_t t0 = 0; t0 < W; t0 += 6) {
    switch (std::min<int64_t>(6, W - t0)) {
      case 1: scan_block<1>(c, V, W, t0, hi, lo, cost, first); break;
      case 2: scan_block<2>(c, V, W, t0, hi, lo, cost, first); break;
      case 3: scan_block<3>(c, V, W, t0, hi, lo, cost, first); break;
      case 4: scan_block<4>(c, V, W, t0, hi, lo, cost, first); break;
      case 5: scan_block<5>(c, V, W, t0, hi, lo, cost, first); break;
      default: scan_block<6>(c, V, W, t0, hi, lo, cost, first); break;
    }
  }
}

// An allocation that starts on a cache line and fills its last one: the
// blocks' buffers are written on every row by the thread that has the block,
// and a line shared by two blocks' buffers would pass between their threads.
template <class T>
struct LineAllocator {
  using value_type = T;
  static constexpr size_t kLine = 64;
  LineAllocator() = default;
  template <class U>
  LineAllocator(const LineAllocator<U>&) noexcept {}
  static size_t bytes(size_t n) { return (n * sizeof(T) + kLine - 1) / kLine * kLine; }
  T* allocate(size_t n) { return static_cast<T*>(::operator new(bytes(n), std::align_val_t(kLine))); }
  void deallocate(T* p, size_t n) noexcept { ::operator delete(p, bytes(n), std::align_val_t(kLine)); }
  template <class U>
  bool operator==(const LineAllocator<U>&) const noexcept {
    return true;
  }
};
using Lines = std::vector<double, LineAllocator<double>>;

void reset(Lines& cost, Lines& first) {
  std::fill(cost.begin(), cost.end(), kCostStart);
  std::fill(first.begin(), first.end(), 1.0);
}

// What one block of four rows needs from the rows before its group. Neighbouring
// blocks may run on different threads, so each starts a cache line of its own.
struct alignas(64) BlockPart {
  Lines head;  // lane costs of the rows split + 1 .. l0 + 3, four per row
  double whole[4] = {0, 0, 0, 0};  // lane costs of the whole of d[1..l]
  Lines cost;
  Lines first;
  double sums[12] = {};  // the lanes' running sum, sum of squares and count between tiles
  double carry[12] = {};  // the three lowest rows of the last tile, not all lanes reached
};

constexpr int64_t kTile = 256;

// The three rows of four lanes a block carries from one tile to the next.
inline void copy_rows3(const double* from, double* to) {
  for (int k = 0; k < 3; ++k) _mm256_storeu_pd(to + 4 * k, _mm256_loadu_pd(from + 4 * k));
}

// The within-class sums of squares of the rows l0 .. l0 + 3, one row per lane: at
// step m lane k adds d[l0 + k - m + 1], exactly the scalar sequence of its row,
// so lane k reaches first row i at step l0 + k - i + 1. The lanes are produced in
// tiles of steps, top being the first row of lane 0 that starts the tile (l0
// for the first); the rows all four lanes have reached are scanned at once as
// far as they are finished (first rows 2 .. split), and the costs of the rows
// after split are kept for later.
void prepare_tile(const double* dd, const double* V, int64_t W, int64_t split, int64_t l0, int64_t top, double* tile,
                  BlockPart& part) {
  __m256d s1 = _mm256_setzero_pd();
  __m256d s2 = _mm256_setzero_pd();
  __m256d w = _mm256_setzero_pd();
  const int64_t base = std::max<int64_t>(top - kTile + 1, -2);
  if (top == l0) {
    reset(part.cost, part.first);
    std::fill(std::begin(part.carry), std::end(part.carry), 0.0);
  } else {
    s1 = _mm256_loadu_pd(part.sums);
    s2 = _mm256_loadu_pd(part.sums + 4);
    w = _mm256_loadu_pd(part.sums + 8);
  }
  // Rows top + 1 .. top + 3 hold the lanes of the block's previous tile, at its bottom.
  copy_rows3(part.carry, tile + (top + 1 - base) * 4);
  const __m256d one = _mm256_set1_pd(1.0);
  // tile[(i - base) * 4 + k] for the first rows i of this tile.
  for (int64_t i0 = top; i0 >= base; --i0) {
    const __m256d x = _mm256_loadu_pd(dd + (i0 - 1));
    s2 = _mm256_fmadd_pd(x, x, s2);
    s1 = _mm256_add_pd(s1, x);
    w = _mm256_add_pd(w, one);
    const __m256d c = _mm256_sub_pd(s2, _mm256_div_pd(_mm256_mul_pd(s1, s1), w));
    double* at = tile + (i0 - base) * 4;
    const __m128d lo = _mm256_castpd256_pd128(c);
    const __m128d hi = _mm256_extractf128_pd(c, 1);
    _mm_storel_pd(at + 0, lo);
    _mm_storeh_pd(at + 4 + 1, lo);
    _mm_storel_pd(at + 8 + 2, hi);
    _mm_storeh_pd(at + 12 + 3, hi);
  }
  _mm256_storeu_pd(part.sums, s1);
  _mm256_storeu_pd(part.sums + 4, s2);
  _mm256_storeu_pd(part.sums + 8, w);
  copy_rows3(tile, part.carry);
  // Rows every lane has reached in this tile.
  const int64_t hi_row = top + 3;
  const int64_t lo_row = std::max<int64_t>(base + 3, 1);
  const int64_t head_lo = std::max(lo_row, split + 1);
  if (head_lo <= hi_row) {
    std::copy(tile + (head_lo - base) * 4, tile + (hi_row + 1 - base) * 4, part.head.data() + (head_lo - split - 1) * 4);
  }
  if (lo_row <= 1) std::copy(tile + (1 - base) * 4, tile + (1 - base) * 4 + 4, part.whole);
  const int64_t scan_hi = std::min(hi_row, split);
  const int64_t scan_lo = std::max<int64_t>(lo_row, 2);
  if (scan_hi >= scan_lo) scan_range(tile + (scan_hi - base) * 4, V, W, scan_hi, scan_lo, part.cost.data(), part.first.data());
}

// Blocks begin .. end - 1 of the group at g0, a tile of each in turn: the blocks
// start four rows apart, so their scans of one tile read nearly the same rows of
// V, which stay in the core's cache from the first block to the last instead of
// being read again from memory for each block. Each block's own sequence of
// operations is the one it has alone. The blocks take turns in one tile buffer,
// which stays in the core's first-level cache; a buffer per block, one group's
// worth on every thread, left the core's cache, and its lines went from core to
// core as the runs of blocks did.
void prepare_blocks(const double* dd, const double* V, int64_t W, int64_t g0, int64_t split, int64_t begin,
                    int64_t end, double* tile, std::vector<BlockPart>& parts) {
  for (int64_t t = 0;; ++t) {
    bool any = false;
    for (int64_t b = begin; b < end; ++b) {
      const int64_t l0 = g0 + 4 * b;
      const int64_t top = l0 - t * kTile;
      if (top < -2) continue;
      prepare_tile(dd, V, W, split, l0, top, tile, parts[static_cast<size_t>(b)]);
      any = true;
    }
    if (!any) return;
  }
}

// The dynamic programme for K classes over d[1..N], filling the class-major table
// of class starts. Rows go four to a block, one row per vector lane, and blocks
// go several to a group. For a row and a class, scanning the first rows i of the
// last class from high to low with ">=" keeps the smallest i among equal costs;
// the scan is split into ranges (inside the block, inside the group, inside the
// group before, before that) whose results are merged from the highest range
// down with that rule, so the table equals the one of the row-by-row programme.
// A group's blocks scan the rows before the depth - 1 groups before it as soon
// as those rows are merged, which is while the groups after them are still
// being scanned and merged; they keep the costs of those groups' rows and scan
// them once the group just before is merged. So the pool's threads go on to
// later groups instead of waiting for the slowest block of each: a thread that
// the system takes off its processor in the middle of a run holds up the merge
// of its group, and only after depth - 1 more groups' scans the others.
class Programme {
 public:
  Programme(const std::vector<double>& d, int32_t K, const JenksLayout& layout, bool parallel, int64_t threads,
            std::vector<double>& starts)
      : N_(static_cast<int64_t>(d.size())), W_(K - 1), depth_(parallel ? std::max<int64_t>(layout.depth, 1) : 2),
        starts_(starts) {
    const int64_t Wn = W_ > 0 ? W_ : 1;
    V_.assign(static_cast<size_t>(N_ * Wn), 0.0);
    // d with three blank entries on either side for the lanes past the ends.
    dp_.assign(static_cast<size_t>(N_ + 6), 0.0);
    std::copy(d.begin(), d.end(), dp_.begin() + 3);
    // Large groups (256 blocks: measured faster on eight threads than 128 on
    // an idle and on a loaded machine; the serial merge grows with the group,
    // so not larger; groups of 512 with runs twice as long, measured in a
    // simulated cache, missed it more often, their rows' costs kept for the
    // merge outgrowing it), handed out in runs of blocks, at least two runs a
    // thread, so that the threads that are running take the runs of one that
    // is not. Within a run the blocks go tile by tile and read the earlier
    // rows' costs from the core's cache, so each run reads those costs once
    // from the shared cache or memory: at half a million rows they outgrow the
    // shared cache, and eight threads reading them once every 32 rows waited
    // on memory, so a run is as long as two runs a thread allow.
    const int64_t wanted = parallel ? layout.group_blocks : 8;
    blocks_ = std::clamp<int64_t>((N_ - 2) / 4 + 1, 1, std::max<int64_t>(wanted, 1));
    grain_ = std::clamp<int64_t>(blocks_ / (2 * threads), 1, std::max<int64_t>(layout.max_run, 1));
    groups_ = (N_ - 2) / (4 * blocks_) + 1;
    slot_ = static_cast<size_t>(Wn * 4);
    parts_.resize(static_cast<size_t>(depth_));
    for (auto& set : parts_) {
      set.resize(static_cast<size_t>(blocks_));
      for (size_t b = 0; b < set.size(); ++b) {
        BlockPart& p = set[b];
        // Block b keeps the rows of the depth - 1 groups before its own and
        // g0 + 1 .. g0 + 4b + 3 of its own.
        p.head.assign(static_cast<size_t>(4 * blocks_ * (depth_ - 1) + 4 * static_cast<int64_t>(b) + 3) * 4, 0.0);
        p.cost.resize(slot_);
        p.first.resize(slot_);
      }
    }
    group_cost_.resize(slot_);
    group_first_.resize(slot_);
  }

  int64_t groups() const { return groups_; }
  int64_t depth() const { return depth_; }
  int64_t runs(int64_t g) const { return (group_size(g) + grain_ - 1) / grain_; }
  int64_t run_begin(int64_t r) const { return r * grain_; }
  int64_t run_end(int64_t g, int64_t r) const { return std::min(group_size(g), (r + 1) * grain_); }
  size_t slot() const { return slot_; }

  // The scan of the rows before the depth - 1 previous groups (finished once
  // the group before those is merged) for blocks begin .. end - 1 of group g,
  // keeping the costs of the later rows.
  void prepare(int64_t g, int64_t begin, int64_t end, double* tile) {
    prepare_blocks(dd(), V_.data(), W_, group_start(g), split(g), begin, end, tile, parts(g));
  }

  // The scan of the depth - 1 previous groups' rows (finished once the last of
  // them is merged) for blocks begin .. end - 1 of group g, merged below the
  // prepared scan's.
  void finish(int64_t g, int64_t begin, int64_t end, double* cost, double* first) {
    const int64_t g0 = group_start(g);
    const int64_t s = split(g);
    if (g0 <= s) return;
    for (int64_t b = begin; b < end; ++b) {
      BlockPart& part = parts(g)[static_cast<size_t>(b)];
      std::fill(cost, cost + slot_, kCostStart);
      std::fill(first, first + slot_, 1.0);
      scan_range(part.head.data() + (g0 - s - 1) * 4, V_.data(), W_, g0, s + 1, cost, first);
      for (size_t at = 0; at < slot_; ++at) {
        if (!(part.first[at] >= 2.0 && part.cost[at] <= cost[at])) {
          part.cost[at] = cost[at];
          part.first[at] = first[at];
        }
      }
    }
  }

  // The rows of group g, block by block on one thread: each block's rows need
  // those of the blocks before it.
  void merge(int64_t g, Context* ctx) {
    const int64_t g0 = group_start(g);
    const int64_t s = split(g);
    if (ctx != nullptr) {
      for (int64_t l = g0; l < g0 + 4 * blocks_ && l <= N_; ++l) {
        if (l % 16 == 0) ctx->check_cancelled();
      }
    }
    auto v_at = [&](int64_t row, int64_t cls) -> double& {
      return V_[static_cast<size_t>((row - 1) * W_ + (cls - 1))];
    };
    auto s_at = [&](int64_t row, int64_t cls) -> double& {
      return starts_[static_cast<size_t>((cls - 1) * N_ + (row - 1))];
    };
    const int64_t nb = group_size(g);
    for (int64_t b = 0; b < nb; ++b) {
      const int64_t l0 = g0 + 4 * b;
      const BlockPart& part = parts(g)[static_cast<size_t>(b)];
      auto c_at = [&](int64_t i) { return part.head.data() + (i - s - 1) * 4; };
      // Rows of the earlier blocks of the group, finished just now.
      reset(group_cost_, group_first_);
      if (l0 > g0) scan_range(c_at(l0), V_.data(), W_, l0, g0 + 1, group_cost_.data(), group_first_.data());
      for (int64_t k = 0; k < 4; ++k) {
        const int64_t l = l0 + k;
        if (l > N_) break;
        for (int64_t t = 0; t < W_; ++t) {
          const int64_t j = t + 2;
          // Rows of this block before row l.
          double cost = kCostStart;
          double first = 1.0;
          for (int64_t i = l; i > l0; --i) {
            const double cand = c_at(i)[k] + v_at(i - 1, j - 1);
            if (cost >= cand) {
              cost = cand;
              first = static_cast<double>(i);
            }
          }
          const size_t at = static_cast<size_t>(t * 4 + k);
          const std::pair<double, double> lower[2] = {{group_cost_[at], group_first_[at]},
                                                      {part.cost[at], part.first[at]}};
          for (const auto& [rc, rf] : lower) {
            if (rf >= 2.0 && rc <= cost) {
              cost = rc;
              first = rf;
            }
          }
          s_at(l, j) = first;
          if (j <= W_) v_at(l, j) = cost;
        }
        s_at(l, 1) = 1.0;
        if (W_ > 0) v_at(l, 1) = part.whole[k];
      }
    }
  }

 private:
  const double* dd() const { return dp_.data() + 3; }  // dd[i - 1] = d[i]
  int64_t group_start(int64_t g) const { return 2 + 4 * blocks_ * g; }
  int64_t group_size(int64_t g) const { return std::min(blocks_, (N_ - group_start(g)) / 4 + 1); }
  // The last first row a group scans before the depth - 1 groups before it are merged.
  int64_t split(int64_t g) const { return g < depth_ - 1 ? 2 : group_start(g - depth_ + 1); }
  std::vector<BlockPart>& parts(int64_t g) { return parts_[static_cast<size_t>(g % depth_)]; }

  int64_t N_;
  int64_t W_;  // classes 1 .. K-1 of a row are read by later rows
  int64_t depth_ = 2;
  std::vector<double>& starts_;
  std::vector<double> V_;
  std::vector<double> dp_;
  int64_t blocks_ = 1;
  int64_t grain_ = 1;
  int64_t groups_ = 1;
  size_t slot_ = 4;
  // depth groups are in hand at once: one being merged, the next ones being scanned.
  std::vector<std::vector<BlockPart>> parts_;
  Lines group_cost_;
  Lines group_first_;
};

// Which piece of the programme a pool thread does next. A group's runs are
// prepared once the group depth before is merged (its blocks' buffers are free
// and the rows they scan finished), finished once the previous group is merged
// and merged once all are finished. The merge of the group in hand and its
// runs' finishing come first: everything after waits for them.
class Schedule {
 public:
  enum class Kind { prepare, finish, merge, none };
  struct Task {
    Kind kind = Kind::none;
    int64_t group = 0;
    int64_t run = 0;
  };

  explicit Schedule(const Programme& p) : p_(p) {
    runs_max_ = p.runs(0);
    state_.assign(static_cast<size_t>(p.groups() * runs_max_), kIdle);
    prepared_next_.assign(static_cast<size_t>(p.groups()), 0);
    finished_.assign(static_cast<size_t>(p.groups()), 0);
  }

  // The next piece, waiting while every piece that can go is in other hands;
  // none once the programme is done or another piece failed.
  Task take() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
      if (failed_ || merged_ == p_.groups()) return {};
      const Task t = ready();
      if (t.kind != Kind::none) return t;
      signal_.wait(lk);
    }
  }

  void done(const Task& t) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (t.kind == Kind::prepare) at(t.group, t.run) = kPrepared;
      if (t.kind == Kind::finish) ++finished_[static_cast<size_t>(t.group)];
      if (t.kind == Kind::merge) {
        ++merged_;
        merging_ = false;
      }
    }
    signal_.notify_all();
  }

  void fail() {
    {
      std::lock_guard<std::mutex> g(lock_);
      failed_ = true;
    }
    signal_.notify_all();
  }

 private:
  static constexpr uint8_t kIdle = 0, kPreparing = 1, kPrepared = 2, kFinishing = 3;

  uint8_t& at(int64_t g, int64_t r) { return state_[static_cast<size_t>(g * runs_max_ + r)]; }

  Task ready() {
    const int64_t c = merged_;
    const int64_t runs = p_.runs(c);
    for (int64_t r = 0; r < runs; ++r) {
      if (at(c, r) == kPrepared) {
        at(c, r) = kFinishing;
        return {Kind::finish, c, r};
      }
    }
    if (finished_[static_cast<size_t>(c)] == runs && !merging_) {
      merging_ = true;
      return {Kind::merge, c, 0};
    }
    for (int64_t h = c; h < c + p_.depth() && h < p_.groups(); ++h) {
      int64_t& next = prepared_next_[static_cast<size_t>(h)];
      if (next < p_.runs(h)) {
        at(h, next) = kPreparing;
        return {Kind::prepare, h, next++};
      }
    }
    return {};
  }

  const Programme& p_;
  std::mutex lock_;
  std::condition_variable signal_;
  int64_t runs_max_ = 1;
  std::vector<uint8_t> state_;
  std::vector<int64_t> prepared_next_;
  std::vector<int64_t> finished_;
  bool merging_ = false;
  int64_t merged_ = 0;
  bool failed_ = false;
};

void run_programme(const std::vector<double>& d, int32_t K, Context* ctx, bool parallel, const JenksLayout& layout,
                   std::vector<double>& starts) {
  const int64_t N = static_cast<int64_t>(d.size());
  starts.assign(static_cast<size_t>(K) * static_cast<size_t>(N), 1.0);
  if (N < 2) return;
  parallel = parallel && ctx != nullptr && ctx->threads > 1 && N >= 512;
  const int64_t threads = parallel ? static_cast<int64_t>(ctx->threads) : 1;
  Programme programme(d, K, layout, parallel, threads, starts);
  const size_t tile_size = static_cast<size_t>((kTile + 3) * 4);
  if (!parallel) {
    Lines tile(tile_size);
    Lines cost(programme.slot());
    Lines first(programme.slot());
    for (int64_t g = 0; g < programme.groups(); ++g) {
      for (int64_t r = 0; r < programme.runs(g); ++r) {
        programme.prepare(g, programme.run_begin(r), programme.run_end(g, r), tile.data());
      }
      for (int64_t r = 0; r < programme.runs(g); ++r) {
        programme.finish(g, programme.run_begin(r), programme.run_end(g, r), cost.data(), first.data());
      }
      programme.merge(g, ctx);
    }
    return;
  }
  // One long run on the pool, each thread taking pieces until the programme
  // is done, so that no thread sleeps between groups. Each thread has its own
  // tile and scan buffers.
  struct Buffers {
    Lines tile, cost, first;
  };
  std::vector<Buffers> buffers(static_cast<size_t>(threads));
  for (Buffers& b : buffers) {
    b.tile.resize(tile_size);
    b.cost.resize(programme.slot());
    b.first.resize(programme.slot());
  }
  Schedule schedule(programme);
  parallel_for(*ctx, threads, 1, [&](int64_t begin, int64_t) {
    Buffers& own = buffers[static_cast<size_t>(begin)];
    try {
      for (Schedule::Task t = schedule.take(); t.kind != Schedule::Kind::none; t = schedule.take()) {
        const int64_t b0 = programme.run_begin(t.run);
        const int64_t b1 = programme.run_end(t.group, t.run);
        switch (t.kind) {
          case Schedule::Kind::prepare:
            ctx->check_cancelled();
            programme.prepare(t.group, b0, b1, own.tile.data());
            break;
          case Schedule::Kind::finish: programme.finish(t.group, b0, b1, own.cost.data(), own.first.data()); break;
          case Schedule::Kind::merge: programme.merge(t.group, ctx); break;
          case Schedule::Kind::none: break;
        }
        schedule.done(t);
      }
    } catch (...) {
      schedule.fail();
      throw;
    }
  });
}

std::vector<double> backtrack(const std::vector<double>& d, const std::vector<double>& starts,
                              int32_t k) {
  const int64_t N = static_cast<int64_t>(d.size());
  std::vector<int64_t> ends(static_cast<size_t>(k) + 1, 0);
  ends[static_cast<size_t>(k)] = N;
  int64_t r = N;
  for (int32_t j = k; j >= 2; --j) {
    if (r < 1) backtracking_error();
    const double s = starts[static_cast<size_t>((j - 1) * N + (r - 1))];
    ends[static_cast<size_t>(j) - 1] = static_cast<int64_t>(std::trunc(s)) - 1;
    r = ends[static_cast<size_t>(j) - 1];
  }
  std::vector<double> breaks;
  breaks.reserve(static_cast<size_t>(k) + 1);
  breaks.push_back(d[0]);
  for (int32_t j = 1; j <= k; ++j) {
    const int64_t e = ends[static_cast<size_t>(j)];
    if (e < 1) backtracking_error();
    breaks.push_back(d[static_cast<size_t>(e) - 1]);
  }
  return breaks;
}

}  // namespace

int32_t natural_class_count(int32_t breaks_wanted, int32_t distinct) {
  if (breaks_wanted < 2) {
    throw_error(1, "Natural breaks need at least two breaks (one interval).",
                "自然断点法至少需要两个断点（一个区间）。");
  }
  if (distinct == 0) {
    throw_error(2, "Natural breaks: the variable has no non-missing values.",
                "自然断点法：变量没有非缺失值。");
  }
  return std::min(distinct, breaks_wanted - 1);
}

std::vector<double> natural_breaks(std::span<const double> values, int32_t breaks_wanted,
                                   Context* context) {
  Sorted s = sort_values(values);
  const int32_t K = natural_class_count(breaks_wanted, s.distinct);
  std::vector<double> starts;
  run_programme(s.values, K, context, false, JenksLayout{}, starts);
  return backtrack(s.values, starts, K);
}

JenksTable::JenksTable(std::span<const double> values, int32_t max_intervals, Context* context,
                       bool parallel, const JenksLayout& layout) {
  Sorted s = sort_values(values);
  distinct = s.distinct;
  const int32_t wanted = max_intervals < INT32_MAX ? max_intervals + 1 : INT32_MAX;
  max_classes = natural_class_count(wanted, distinct);
  sorted = std::move(s.values);
  run_programme(sorted, max_classes, context, parallel, layout, class_starts);
}

std::vector<double> JenksTable::breaks(int32_t breaks_wanted) const {
  const int32_t k = natural_class_count(breaks_wanted, distinct);
  if (k > max_classes) {
    throw_error(7, "JenksTable: more classes requested than computed.",
                "JenksTable：请求的类别数超过已计算的数目。");
  }
  // Class columns 1..k of the programme for more classes are those of k classes.
  return backtrack(sorted, class_starts, k);
}

}  // namespace morvex::gd
