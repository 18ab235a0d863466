/*
 * Runs one tree from input arrays to result tables: it sorts the predictors, grows the tree,
 * builds the complexity table, cross-validates on request and writes the nodes and splits into
 * flat arrays. rpart_core brackets the run with rpart_hooks_begin and rpart_hooks_end, and the
 * steps between them share one state per thread. Working memory hangs on two lists in that state,
 * scratch and tree, while the result arrays are allocated separately because they outlive the run.
 * Errors and cancellation leave as an RpartExit, which rpart_core turns into a status after
 * freeing both lists and the results.
 */
#include "learners/rpart_core.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "learners/rpart_internal.h"

namespace morvex::r {

using namespace rpart_internal;

namespace rpart_internal {

// Sits directly in front of each block handed out. The alignment makes its size a multiple of the
// strictest standard alignment, so the memory behind it can hold doubles and pointers. Both links
// are needed to take a single block out without walking the list.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
};

// One state per thread: the trees of different threads grow at once, and a
// thread runs one tree at a time, so a call never shares its state.
RpartRunState& rpart_state() {
  thread_local RpartRunState state;
  return state;
}

namespace {

// Returns zeroed memory and puts the block at the head of the list. A count below 1 still yields
// one element, so callers get a valid pointer even with no predictors; failure leaves through
// rpart_error instead of a null pointer.
void* list_alloc(AllocationList& list, int64_t count, size_t size) {
  // Sizes are formed in 64 bits and checked: a count times a size that does
  // not fit is an allocation that cannot succeed.
  const uint64_t elements = count < 1 ? 1 : static_cast<uint64_t>(count);
  // The header is taken off the limit first, so that adding it back in the calloc call cannot
  // overflow.
  const uint64_t bytes_max = std::numeric_limits<size_t>::max() - sizeof(BlockHeader);
  if (size == 0) size = 1;
  if (elements > bytes_max / size) rpart_error("out of memory");
  void* raw = std::calloc(1, sizeof(BlockHeader) + elements * size);
  if (raw == nullptr) rpart_error("out of memory");
  auto* header = static_cast<BlockHeader*>(raw);
  header->prev = nullptr;
  header->next = list.head;
  if (list.head != nullptr) list.head->prev = header;
  list.head = header;
  return header + 1;
}

void list_free_all(AllocationList& list) {
  BlockHeader* block = list.head;
  while (block != nullptr) {
    // The link has to be read before the block that holds it is freed.
    BlockHeader* next = block->next;
    std::free(block);
    block = next;
  }
  list.head = nullptr;
}

}  // namespace

// Scratch blocks last until rpart_hooks_end, whether the run succeeds or fails, and are not freed
// one by one.
void* rpart_scratch_alloc(int64_t count, size_t size) {
  return list_alloc(rpart_state().scratch, count, size);
}

// Tree blocks can be released singly through rpart_tree_free_block; rpart_hooks_end sweeps up the
// remaining ones only when asked to.
void* rpart_tree_alloc(int64_t count, size_t size) {
  return list_alloc(rpart_state().tree, count, size);
}

// Accepts only pointers from rpart_tree_alloc. It steps back to the header and may move the head
// of the tree list, so a scratch block passed here would corrupt that list.
void rpart_tree_free_block(void* block) {
  if (block == nullptr) return;
  AllocationList& list = rpart_state().tree;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->prev != nullptr) {
    header->prev->next = header->next;
  } else {
    list.head = header->next;
  }
  if (header->next != nullptr) header->next->prev = header->prev;
  std::free(header);
}

// Control returns to the entry by an exception of the core's own: a long jump
// over the C++ frames in between would skip their destructors.
void rpart_error(const char* format, ...) {
  RpartRunState& s = rpart_state();
  // Text longer than the buffer is cut off by vsnprintf. The buffer belongs to the caller's
  // output, so the message is still readable after the run has been torn down.
  if (s.message != nullptr && s.message_length > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.message, s.message_length, format, args);
    va_end(args);
  }
  throw RpartExit{1};
}

// Only the number of warnings is kept; the text is dropped.
void rpart_warning(const char*) { ++rpart_state().warning_count; }

// Status 2 tells a cancelled run from a failed one, which has status 1, and no message is written.
// The exception unwinds from wherever the check is made.
void rpart_check_cancel() {
  RpartRunState& s = rpart_state();
  if (s.cancel != nullptr && s.cancel(s.cancel_data) != 0) throw RpartExit{2};
}

// Sets the message buffer, the cancel hook and the warning count for a new run. It does not touch
// the allocation lists, so the previous run on this thread must have ended through
// rpart_hooks_end.
void rpart_hooks_begin(char* message, size_t length, RpartCancelCallback cancel, void* data) {
  RpartRunState& s = rpart_state();
  s.active = true;
  s.message = message;
  s.message_length = length;
  s.cancel = cancel;
  s.cancel_data = data;
  s.warning_count = 0;
}

// The message and cancel pointers are cleared because they refer to the caller's data, which may
// be gone before this thread's next run. The warning count stays in the state until the next
// begin.
int32_t rpart_hooks_end(bool free_tree) {
  RpartRunState& s = rpart_state();
  list_free_all(s.scratch);
  if (free_tree) list_free_all(s.tree);
  s.active = false;
  s.message = nullptr;
  s.message_length = 0;
  s.cancel = nullptr;
  s.cancel_data = nullptr;
  return s.warning_count;
}

// The node and its response estimates share one block, the doubles starting right behind the
// struct. num_resp must already hold the width reported by the method's init: three classes report
// 5, so five doubles follow. Nodes are released with std::free and no destructor runs, so they
// must not own other resources.
RpartNode* rpart_new_node() {
  const int32_t width = std::max(rpart_state().num_resp, 1);
  void* block = rpart_tree_alloc(1, sizeof(RpartNode) + sizeof(double) * static_cast<size_t>(width));
  auto* node = new (block) RpartNode;
  node->response_est = reinterpret_cast<double*>(node + 1);
  return node;
}

// The directions lie behind the split in the same block. A continuous split, with ncat 0, still
// gets one entry, because write_node reads its direction from csplit[0].
RpartSplit* rpart_new_split(int32_t ncat) {
  const int32_t width = std::max(ncat, 1);
  void* block = rpart_tree_alloc(1, sizeof(RpartSplit) + sizeof(int32_t) * static_cast<size_t>(width));
  auto* split = new (block) RpartSplit;
  split->csplit = reinterpret_cast<int32_t*>(split + 1);
  return split;
}

// The order of equal values decides the order in which the split search sums
// the responses, so the steps are R's to the letter: straight insertion for
// short ranges, a median-of-three partition otherwise, the shorter side by
// recursion.
void rpart_sort_index(int32_t start, int32_t stop, double* x, int32_t* cvec) {
  // start and stop are both inclusive. x and cvec are moved together, so cvec[i] keeps naming the
  // row that x[i] came from.
  while (start < stop) {
    if (stop - start <= 10) {
      for (int32_t i = start + 1; i <= stop; ++i) {
        const double tx = x[i];
        const int32_t tc = cvec[i];
        int32_t j = i - 1;
        // The strict comparison stops at an equal value, so ties keep the order they had on entry
        // to this range.
        for (; j >= start && x[j] > tx; --j) {
          x[j + 1] = x[j];
          cvec[j + 1] = cvec[j];
        }
        x[j + 1] = tx;
        cvec[j + 1] = tc;
      }
      return;
    }
    const int32_t mid = start + (stop - start) / 2;
    double median = x[mid];
    // Picks the middle of the first, centre and last values. For 5, 3, 4 the first test holds, 4
    // is above 3, and min(4, 5) gives 4.
    if (x[start] >= median) {
      if (x[stop] > median) median = std::min(x[stop], x[start]);
    } else if (median > x[stop]) {
      median = std::max(x[start], x[stop]);
    }
    int32_t i = start;
    int32_t j = stop;
    while (true) {
      while (x[i] < median) ++i;
      while (x[j] > median) --j;
      if (i >= j) break;
      // At this point x[i] is at least the median and x[j] at most, so without a swap both equal
      // it. Leaving them alone preserves R's order of ties.
      if (x[i] > x[j]) {
        std::swap(x[i], x[j]);
        std::swap(cvec[i], cvec[j]);
      }
      ++i;
      --j;
      if (i >= j) break;
    }
    // e and f step over values equal to the median, which are already in place, so long runs of
    // ties leave the remaining work.
    int32_t e = i;
    while (e > start && x[e] >= median) --e;
    int32_t f = j;
    while (f < stop && x[f] <= median) ++f;
    // Recursing into the shorter side and looping on the longer one keeps the recursion depth
    // logarithmic in the length, even when the partitions are lopsided.
    if (e - start < stop - f) {
      if (e > start) rpart_sort_index(start, e, x, cvec);
      start = f;
    } else {
      if (stop > f) rpart_sort_index(f, stop, x, cvec);
      stop = e;
    }
  }
}

namespace {

// A node that has sons still counts as a leaf when its complexity does not exceed alpha. Counting
// and writing both ask this function; if they disagreed, the tables would have the wrong size.
bool written_as_leaf(const RpartNode* node) {
  return node->complexity <= rpart_state().alpha || node->leftson == nullptr;
}

}  // namespace

// Counts the rows that write_node will fill, so it has to visit the same nodes and both split
// lists. The explicit stack spares recursion; the order of visits does not affect the totals.
RpartTreeCounts rpart_count_tree(const RpartNode* node) {
  RpartTreeCounts counts;
  std::vector<const RpartNode*> stack{node};
  const RpartRunState& s = rpart_state();
  while (!stack.empty()) {
    const RpartNode* me = stack.back();
    stack.pop_back();
    ++counts.nodes;
    if (written_as_leaf(me)) continue;
    for (const RpartSplit* list : {me->primary, me->surrogate}) {
      for (const RpartSplit* sp = list; sp != nullptr; sp = sp->next) {
        ++counts.splits;
        if (s.numcat[sp->var_num] > 0) ++counts.cat_splits;
      }
    }
    stack.push_back(me->rightson);
    stack.push_back(me->leftson);
  }
  return counts;
}

namespace {

// Writes the node first, then its left and right subtrees, which gives pre-order rows. The tables
// are stored by column: column c of a row lies at row + c * rows. The row counters live in the
// state, so they carry on across the recursion.
void write_node(const RpartNode* me, const int32_t* numcat, const RpartTableViews& v, int64_t nodenum) {
  RpartRunState& s = rpart_state();
  const int64_t nr = v.node_rows;
  const int64_t sr = v.split_rows;
  const int64_t row = s.write_node_row++;
  v.node_values[row] = me->risk;
  // The complexity is written as a fraction of the root's risk.
  v.node_values[row + nr] = me->complexity * s.write_scale;
  v.node_values[row + 2 * nr] = me->sum_wt;
  for (int32_t j = 0; j < s.num_resp; ++j) v.node_values[row + (3 + j) * nr] = me->response_est[j];
  v.node_codes[row] = static_cast<int32_t>(nodenum);
  v.node_codes[row + 4 * nr] = me->num_obs;
  if (written_as_leaf(me)) {
    v.node_codes[row + nr] = 0;
    v.node_codes[row + 2 * nr] = 0;
    v.node_codes[row + 3 * nr] = 0;
    v.node_codes[row + 5 * nr] = me->num_obs;
    return;
  }
  // 1-based row of the node's first split. The primary splits follow from there, then the
  // surrogates, and columns 2 and 3 hold the two counts needed to tell them apart.
  v.node_codes[row + nr] = static_cast<int32_t>(s.write_split_row + 1);
  int32_t lists[2] = {0, 0};
  const RpartSplit* heads[2] = {me->primary, me->surrogate};
  for (int list = 0; list < 2; ++list) {
    for (const RpartSplit* sp = heads[list]; sp != nullptr; sp = sp->next) {
      ++lists[list];
      const int64_t srow = s.write_split_row++;
      v.split_values[srow] = sp->improve;
      const int32_t k = numcat[sp->var_num];
      if (k == 0) {
        v.split_values[srow + sr] = sp->spoint;
        v.split_codes[srow + 2 * sr] = sp->csplit[0];
      } else {
        const int64_t crow = s.write_cat_row++;
        // For a categorical split the split point column holds the 1-based row of its directions
        // instead. Entries beyond the predictor's own k categories keep the zero the table was
        // created with.
        v.split_values[srow + sr] = static_cast<double>(crow + 1);
        v.split_codes[srow + 2 * sr] = k;
        for (int32_t c = 0; c < k; ++c) v.category_dirs[crow + c * v.cat_rows] = sp->csplit[c];
      }
      v.split_codes[srow] = sp->var_num + 1;
      v.split_codes[srow + sr] = sp->count;
      // Only surrogates have this value written; primary splits show the zero from the allocation.
      if (list == 1) v.split_values[srow + 2 * sr] = sp->adj;
    }
  }
  v.node_codes[row + 2 * nr] = lists[0];
  v.node_codes[row + 3 * nr] = lists[1];
  // Observations that went to neither son: 100 in the node with sons of 60 and 35 leaves 5. For a
  // leaf the column holds its full count.
  v.node_codes[row + 5 * nr] = me->num_obs - me->leftson->num_obs - me->rightson->num_obs;
  write_node(me->leftson, numcat, v, 2 * nodenum);
  write_node(me->rightson, numcat, v, 2 * nodenum + 1);
}

}  // namespace

void rpart_write_tree(const RpartNode* node, const int32_t* numcat, const RpartTableViews& views,
                      int32_t nodenum) {
  RpartRunState& s = rpart_state();
  // Starting at the root resets the row counters and fixes the scale. A call with another number
  // would continue from the rows already written.
  if (nodenum == 1) {
    s.write_scale = 1 / node->risk;
    s.write_node_row = 0;
    s.write_split_row = 0;
    s.write_cat_row = 0;
  }
  write_node(node, numcat, views, nodenum);
}

// An observation can carry the number of a node the written tree cut off: it
// belongs to the nearest written ancestor.
void rpart_map_to_rows(int32_t* node_of, int32_t n, const int32_t* node_numbers, int64_t node_rows) {
  std::vector<std::pair<int32_t, int32_t>> rows(static_cast<size_t>(node_rows));
  for (int64_t r = 0; r < node_rows; ++r) rows[r] = {node_numbers[r], static_cast<int32_t>(r + 1)};
  std::sort(rows.begin(), rows.end());
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = node_of[i]; k >= 1; k /= 2) {
      // Table rows start at 1, so the pair {k, 0} sorts just before the entry of node k and the
      // search lands on it if it exists.
      auto it = std::lower_bound(rows.begin(), rows.end(), std::pair<int32_t, int32_t>{k, 0});
      if (it != rows.end() && it->first == k) {
        node_of[i] = it->second;
        break;
      }
    }
  }
}

}  // namespace rpart_internal

namespace {

// Result arrays come from plain malloc, outside the two lists, because rpart_hooks_end must not
// free what the caller receives. The contents are uninitialised, so this form suits tables in
// which each cell is written.
template <class T>
T* output_array(int64_t count) {
  const uint64_t elements = count < 1 ? 1 : static_cast<uint64_t>(count);
  if (elements > std::numeric_limits<size_t>::max() / sizeof(T)) rpart_error("out of memory");
  void* block = std::malloc(static_cast<size_t>(elements) * sizeof(T));
  if (block == nullptr) rpart_error("out of memory");
  return static_cast<T*>(block);
}

template <class T>
T* zeroed_output_array(int64_t count) {
  T* block = output_array<T>(count);
  std::memset(block, 0, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(T));
  return block;
}

// Setting the pointers to null makes a second call harmless, and arrays that a failed run had not
// yet allocated are null as well.
void free_output_arrays(RpartCoreOutput& out) {
  std::free(out.node_of);
  std::free(out.cp_table);
  std::free(out.split_values);
  std::free(out.split_codes);
  std::free(out.node_values);
  std::free(out.node_codes);
  std::free(out.category_dirs);
  out.node_of = nullptr;
  out.cp_table = nullptr;
  out.split_values = nullptr;
  out.split_codes = nullptr;
  out.node_values = nullptr;
  out.node_codes = nullptr;
  out.category_dirs = nullptr;
}

// Converting a double outside the int32 range is undefined in C++, so such values are pinned to
// the limits first. 7.9 gives 7 and 1e12 gives the maximum; NaN fails the range test and gives the
// minimum.
int32_t truncate_control(double value) {
  if (!(value > -2147483648.0 && value < 2147483648.0)) {
    return value > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

// Distinct finite values have one ascending order, whatever sort finds it.
bool strictly_ascending(const int32_t* order, const double* x, int32_t n) {
  double previous = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t row = order[k];
    if (row < 0 || row >= n || !std::isfinite(x[row])) return false;
    if (k > 0 && !(previous < x[row])) return false;
    previous = x[row];
  }
  return true;
}

void run(const RpartCoreInput& in, RpartCoreOutput& out) {
  RpartRunState& s = rpart_state();
  if (in.method < 1 || in.method > 4) rpart_error("Invalid value for 'method'");
  s.method = rpart_method(in.method);
  if (s.method == nullptr) rpart_error("Invalid value for 'method'");

  const int32_t n = in.n;
  const int32_t nvar = in.nvar;
  const double* control = in.control;
  s.n = n;
  s.nvar = nvar;
  s.num_y = in.y_width;
  s.min_split = truncate_control(control[0]);
  s.min_node = truncate_control(control[1]);
  s.complexity = control[2];
  // The list of primary splits holds the chosen split as well as its competitors, so 4 competitors
  // make 5; the floor keeps room for the chosen one.
  s.maxpri = std::max(truncate_control(control[3]) + 1, 1);
  s.maxsur = truncate_control(control[4]);
  s.usesurrogate = truncate_control(control[5]);
  s.sur_agree = truncate_control(control[6]);
  // The clamp keeps the result within 32 bits: depth 30 gives 1073741823 and depth 31 gives
  // 2147483647, the largest int32.
  const double depth = std::clamp(static_cast<double>(truncate_control(control[7])), -1.0, 31.0);
  s.maxnode = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(std::pow(2.0, depth)) - 1,
                                                     std::numeric_limits<int32_t>::max()));
  s.max_improve = 0;
  s.numcat = in.categories;
  s.wt = in.weights;
  s.vcost = in.costs;
  s.num_unique_cp = 0;

  s.xdata = static_cast<double**>(rpart_scratch_alloc(nvar, sizeof(double*)));
  // x is stored by predictor, n values each, whereas y is stored by observation, y_width values
  // each. Both tables of pointers refer to the caller's arrays without copying them.
  for (int32_t i = 0; i < nvar; ++i) s.xdata[i] = const_cast<double*>(in.x) + static_cast<int64_t>(i) * n;
  s.ydata = static_cast<double**>(rpart_scratch_alloc(n, sizeof(double*)));
  for (int32_t i = 0; i < n; ++i) s.ydata[i] = const_cast<double*>(in.y) + static_cast<int64_t>(i) * in.y_width;
  s.tempvec = static_cast<int32_t*>(rpart_scratch_alloc(n, sizeof(int32_t)));
  s.xtemp = static_cast<double*>(rpart_scratch_alloc(n, sizeof(double)));
  s.ytemp = static_cast<double**>(rpart_scratch_alloc(n, sizeof(double*)));
  s.wtemp = static_cast<double*>(rpart_scratch_alloc(n, sizeof(double)));
  s.gathered_dirs = static_cast<int32_t*>(rpart_scratch_alloc(n, sizeof(int32_t)));
  s.sorts = static_cast<int32_t**>(rpart_scratch_alloc(nvar, sizeof(int32_t*)));
  int32_t* sort_block =
      static_cast<int32_t*>(rpart_scratch_alloc(static_cast<int64_t>(n) * nvar, sizeof(int32_t)));
  for (int32_t i = 0; i < nvar; ++i) s.sorts[i] = sort_block + static_cast<int64_t>(i) * n;

  s.max_cat = 0;
  for (int32_t i = 0; i < nvar; ++i) {
    int32_t* row = s.sorts[i];
    const double* column = s.xdata[i];
    for (int32_t k = 0; k < n; ++k) {
      if (std::isfinite(column[k])) {
        row[k] = k;
        s.xtemp[k] = column[k];
      } else {
        // A missing value is marked by a negative index; the added 1 is needed because row 0 has
        // no negative. Its sort key becomes 0, which keeps NaN out of the comparisons in
        // rpart_sort_index.
        row[k] = -(k + 1);
        s.xtemp[k] = 0;
      }
    }
    // Only continuous predictors are sorted; categorical ones keep their rows in input order.
    if (s.numcat[i] == 0) {
      const int32_t* given = in.orders != nullptr ? in.orders[i] : nullptr;
      if (given != nullptr && strictly_ascending(given, column, n)) {
        std::memcpy(row, given, static_cast<size_t>(n) * sizeof(int32_t));
      } else {
        rpart_sort_index(0, n - 1, s.xtemp, row);
      }
    } else {
      s.max_cat = std::max(s.max_cat, s.numcat[i]);
    }
  }

  // The copy is taken before the tree is grown, so cross-validation receives the order of the full
  // data whatever growing does to sorts.
  int32_t** savesort = nullptr;
  if (in.folds >= 2) {
    savesort = static_cast<int32_t**>(rpart_scratch_alloc(nvar, sizeof(int32_t*)));
    int32_t* save_block =
        static_cast<int32_t*>(rpart_scratch_alloc(static_cast<int64_t>(n) * nvar, sizeof(int32_t)));
    std::memcpy(save_block, sort_block, static_cast<size_t>(n) * static_cast<size_t>(nvar) * sizeof(int32_t));
    for (int32_t i = 0; i < nvar; ++i) savesort[i] = save_block + static_cast<int64_t>(i) * n;
  }

  if (s.max_cat >= 1) {
    s.csplit = static_cast<int32_t*>(rpart_scratch_alloc(3 * static_cast<int64_t>(s.max_cat), sizeof(int32_t)));
    s.left = s.csplit + s.max_cat;
    s.right = s.left + s.max_cat;
    s.lwt = static_cast<double*>(rpart_scratch_alloc(2 * static_cast<int64_t>(s.max_cat), sizeof(double)));
    s.rwt = s.lwt + s.max_cat;
  } else {
    // Without categorical predictors one entry is enough, for the direction of a continuous split.
    s.csplit = static_cast<int32_t*>(rpart_scratch_alloc(1, sizeof(int32_t)));
    s.left = s.right = nullptr;
    s.lwt = s.rwt = nullptr;
  }

  out.node_of = output_array<int32_t>(n);
  out.n = n;
  // The state works directly on the output array. It holds node numbers, starting with 1 for the
  // root, until rpart_map_to_rows turns them into table rows at the end.
  s.which = out.node_of;
  double total_wt = 0;
  for (int32_t i = 0; i < n; ++i) {
    s.which[i] = 1;
    total_wt += s.wt[i];
  }

  const char* errmsg = "unknown error";
  // The first-stage call sets num_resp, on which the root's size below and the width of each later
  // node depend. A result above 0 reports an error through errmsg.
  if (s.method->init(n, s.ydata, s.max_cat, &errmsg, in.params, &s.num_resp, 1, s.wt) > 0) {
    rpart_error("%s", errmsg);
  }
  out.estimate_width = s.num_resp;

  // The root is laid out like the nodes of rpart_new_node but comes from scratch, so it must not
  // be given to rpart_tree_free_block.
  void* root_block = rpart_scratch_alloc(
      1, sizeof(RpartNode) + sizeof(double) * static_cast<size_t>(std::max(s.num_resp, 1)));
  RpartNode* tree = new (root_block) RpartNode;
  tree->response_est = reinterpret_cast<double*>(tree + 1);
  tree->num_obs = n;
  tree->sum_wt = total_wt;
  s.method->eval(n, s.ydata, tree->response_est, &tree->risk, s.wt);
  tree->complexity = tree->risk;
  // cp is relative to the root's risk: cp 0.01 and a root risk of 200 give a threshold of 2.
  s.alpha = s.complexity * tree->risk;

  double sumrisk = 0;
  rpart_grow(1, tree, &sumrisk, 0, n);

  // The first row stands for the tree without splits. If the root was not split it stays the only
  // row, and neither the pruning sequence nor cross-validation is run.
  auto* cptable = static_cast<RpartCpRow*>(rpart_scratch_alloc(1, sizeof(RpartCpRow)));
  new (cptable) RpartCpRow;
  cptable->cp = tree->complexity;
  cptable->risk = tree->risk;
  s.cptable_tail = cptable;
  s.num_unique_cp = 1;
  if (tree->leftson != nullptr) {
    rpart_collect_cp(tree, tree->complexity, cptable);
    rpart_fill_cp_table(tree, tree->complexity, 0);
    if (in.folds >= 2) {
      rpart_cross_validate(in.folds, cptable, in.fold_of, s.max_cat, &errmsg, in.params, savesort);
    }
  }

  const double scale = 1 / tree->risk;
  // The two extra columns are the cross-validated risk and its standard error. Unlike the node and
  // split tables, this one is filled row by row.
  const int32_t columns = in.folds >= 2 ? 5 : 3;
  out.cp_columns = columns;
  out.cp_rows = s.num_unique_cp;
  out.cp_table = output_array<double>(static_cast<int64_t>(s.num_unique_cp) * columns);
  int64_t cell = 0;
  for (const RpartCpRow* row = cptable; row != nullptr; row = row->forward) {
    out.cp_table[cell++] = row->cp * scale;
    out.cp_table[cell++] = row->nsplit;
    out.cp_table[cell++] = row->risk * scale;
    if (columns == 5) {
      out.cp_table[cell++] = row->xrisk * scale;
      out.cp_table[cell++] = row->xstd * scale;
    }
  }

  const RpartTreeCounts counts = rpart_count_tree(tree);
  // The counts are checked before they are narrowed to the 32-bit row numbers of the output.
  if (counts.nodes > std::numeric_limits<int32_t>::max() || counts.splits > std::numeric_limits<int32_t>::max() ||
      counts.cat_splits > std::numeric_limits<int32_t>::max()) {
    rpart_error("out of memory");
  }
  out.node_rows = static_cast<int32_t>(counts.nodes);
  out.split_rows = static_cast<int32_t>(counts.splits);
  out.cat_rows = static_cast<int32_t>(counts.cat_splits);
  out.max_cat = s.max_cat;
  out.node_values = output_array<double>(counts.nodes * (3 + s.num_resp));
  out.node_codes = output_array<int32_t>(counts.nodes * 6);
  // Zeroing matters here because write_node skips the adjustment of primary splits and the unused
  // category columns.
  out.split_values = zeroed_output_array<double>(counts.splits * 3);
  out.split_codes = zeroed_output_array<int32_t>(counts.splits * 3);
  if (counts.cat_splits > 0) {
    out.category_dirs = zeroed_output_array<int32_t>(counts.cat_splits * s.max_cat);
  }
  const RpartTableViews views{out.node_values, out.node_codes,    counts.nodes,     out.split_values,
                              out.split_codes, counts.splits,     out.category_dirs, counts.cat_splits};
  rpart_write_tree(tree, s.numcat, views, 1);

  // The tree can go once the tables are written, since the mapping below needs only the node
  // numbers in node_codes.
  rpart_free_subtree(tree, false);

  rpart_map_to_rows(s.which, n, out.node_codes, counts.nodes);
}

}  // namespace

// Returns 0 on success, 1 after an error with its text in output.message, and 2 after
// cancellation. On success the arrays belong to the caller until rpart_core_free.
int32_t rpart_core(const RpartCoreInput& input, RpartCoreOutput& output, RpartCancelCallback cancel,
                   void* cancel_data) {
  output = RpartCoreOutput{};
  rpart_hooks_begin(output.message, sizeof output.message, cancel, cancel_data);
  try {
    run(input, output);
  } catch (const RpartExit& exit) {
    rpart_hooks_end(true);
    free_output_arrays(output);
    return exit.status;
  } catch (...) {
    // Whatever else leaves the run (a throwing callback) must not leave blocks
    // behind for the next run to inherit.
    rpart_hooks_end(true);
    free_output_arrays(output);
    throw;
  }
  // The tree list is not swept on this path, as run has already released the tree through
  // rpart_free_subtree.
  output.warnings = rpart_hooks_end(false);
  return 0;
}

// Frees the arrays and clears their pointers; row counts and the message stay as they were.
void rpart_core_free(RpartCoreOutput& output) { free_output_arrays(output); }

}  // namespace morvex::r
