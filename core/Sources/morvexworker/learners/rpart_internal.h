#pragma once
// The rpart core's working records, its per-thread run state and the
// operations its parts share. Only the core's own files and tests include this.
#include <cstddef>
#include <cstdint>

#include "learners/rpart_core.h"

namespace morvex::r::rpart_internal {

struct RpartSplit {
  double improve = 0;  // agreement for a surrogate
  double adj = 0;      // adjusted agreement, surrogates only
  double spoint = 0;
  RpartSplit* next = nullptr;
  int32_t var_num = 0;  // 0-based predictor
  int32_t count = 0;
  int32_t* csplit = nullptr;  // max(k, 1) directions, in the same block
};

struct RpartNode {
  double risk = 0;
  double complexity = 0;
  double sum_wt = 0;
  RpartSplit* primary = nullptr;
  RpartSplit* surrogate = nullptr;
  RpartNode* rightson = nullptr;
  RpartNode* leftson = nullptr;
  int32_t num_obs = 0;
  int32_t lastsurrogate = 0;  // majority direction
  double* response_est = nullptr;  // estimate_width values, in the same block
};

struct RpartCpRow {
  double cp = 0;
  double risk = 0;
  double xrisk = 0;
  double xstd = 0;
  int32_t nsplit = 0;
  RpartCpRow* forward = nullptr;  // smaller cp
  RpartCpRow* back = nullptr;
};

struct RpartMethod {
  int32_t (*init)(int32_t n, double** y, int32_t maxcat, const char** error, const double* parm,
                  int32_t* size, int32_t who, const double* wt);
  void (*split)(int32_t n, double** y, const double* x, int32_t nclass, int32_t edge,
                double* improve, double* split, int32_t* csplit, double myrisk, const double* wt);
  void (*eval)(int32_t n, double** y, double* value, double* risk, const double* wt);
  double (*error)(const double* y, const double* yhat);
};

// The method of a number, or null outside the table.
const RpartMethod* rpart_method(int32_t number);

struct BlockHeader;

struct AllocationList {
  BlockHeader* head = nullptr;
};

struct RpartRunState {
  int32_t n = 0;
  int32_t nvar = 0;
  int32_t min_split = 0;
  int32_t min_node = 0;
  double complexity = 0;  // cp
  double alpha = 0;
  int32_t maxpri = 1;
  int32_t maxsur = 0;
  int32_t usesurrogate = 0;
  int32_t sur_agree = 0;
  int32_t maxnode = 0;
  double max_improve = 0;
  int32_t num_resp = 0;  // estimate width
  int32_t num_y = 0;
  int32_t num_unique_cp = 0;

  double** xdata = nullptr;  // column of each predictor
  double** ydata = nullptr;  // row of each observation
  const int32_t* numcat = nullptr;
  const double* wt = nullptr;
  const double* vcost = nullptr;
  int32_t* which = nullptr;  // node_of

  int32_t** sorts = nullptr;  // a row of n per predictor
  int32_t* tempvec = nullptr;
  double* xtemp = nullptr;
  double** ytemp = nullptr;
  double* wtemp = nullptr;
  int32_t* gathered_dirs = nullptr;  // n: the surrogate scans' primary directions
  int32_t max_cat = 0;
  int32_t* csplit = nullptr;  // directions, then left and right counts (3 x max_cat)
  int32_t* left = nullptr;
  int32_t* right = nullptr;
  double* lwt = nullptr;  // left and right weights (2 x max_cat)
  double* rwt = nullptr;

  const RpartMethod* method = nullptr;

  RpartCpRow* cptable_tail = nullptr;
  double write_scale = 0;
  int64_t write_node_row = 0;
  int64_t write_split_row = 0;
  int64_t write_cat_row = 0;

  AllocationList scratch;
  AllocationList tree;
  bool active = false;  // the jump target: an entry is running
  char* message = nullptr;
  size_t message_length = 0;
  int32_t warning_count = 0;
  RpartCancelCallback cancel = nullptr;
  void* cancel_data = nullptr;

  // Private scratch of the sum-of-squares method.
  int32_t* gray = nullptr;
  int32_t gray_maxc = 0;
  int32_t gray_nc = 0;
  int32_t gray_timer = 0;
  int32_t* anova_countn = nullptr;
  int32_t* anova_tsplit = nullptr;
  double* anova_mean = nullptr;
  double* anova_wts = nullptr;
  double* anova_sums = nullptr;

  // Private scratch and settings of the Poisson method.
  double poisson_alpha = 0;  // the gamma prior on the rate
  double poisson_beta = 0;
  int32_t poisson_rule = 1;  // 1 deviance, 2 square root
  double* poisson_events = nullptr;
  double* poisson_rate = nullptr;
  double* poisson_time = nullptr;
  int32_t* poisson_order = nullptr;
  int32_t* poisson_position = nullptr;
  int32_t* poisson_count = nullptr;

  // Private scratch and settings of the classification method.
  int32_t class_k = 0;
  bool class_information = false;
  double* class_left = nullptr;  // K class weights per side
  double* class_right = nullptr;
  int32_t* class_tsplit = nullptr;  // per category
  int32_t* class_count = nullptr;
  double* class_awt = nullptr;
  double* class_rate = nullptr;
  double* class_ccnt = nullptr;  // K x max_cat, one row per class
  double* class_prior = nullptr;
  double* class_aprior = nullptr;
  double* class_freq = nullptr;
  double* class_loss = nullptr;  // K x K, entry t + K p
};

// The calling thread's run state.
RpartRunState& rpart_state();

// Allocation: zero-filled blocks of count x size bytes (at least 1), linked
// into the list that owns them. A failure raises "out of memory".
void* rpart_scratch_alloc(int64_t count, size_t size);
void* rpart_tree_alloc(int64_t count, size_t size);
void rpart_tree_free_block(void* block);

// Both leave through the entry; neither returns to its caller.
[[noreturn]] void rpart_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rpart_warning(const char* text);
void rpart_check_cancel();

// The entry's side: the private exception both raise carries its status.
struct RpartExit {
  int32_t status;
};
void rpart_hooks_begin(char* message, size_t length, RpartCancelCallback cancel, void* data);
int32_t rpart_hooks_end(bool free_tree);

void rpart_sort_index(int32_t start, int32_t stop, double* x, int32_t* cvec);

// Records of the tree list.
RpartNode* rpart_new_node();  // room for the run's estimate width
RpartSplit* rpart_new_split(int32_t ncat);

// Growing (node growing and complexity table).
int32_t rpart_grow(int32_t nodenum, RpartNode* node, double* sumrisk, int32_t first, int32_t last);
void rpart_best_split(RpartNode* node, int32_t first, int32_t last);
RpartSplit* rpart_insert_split(RpartSplit** listhead, int32_t ncat, double improve, int32_t max);
void rpart_send_down(RpartNode* node, int32_t nodenum, int32_t first, int32_t last,
                     int32_t* nleft, int32_t* nright);
void rpart_collect_cp(RpartNode* node, double parent, RpartCpRow* cptable_head);
RpartCpRow* rpart_fill_cp_table(RpartNode* node, double parent, int32_t nsplit);
void rpart_free_subtree(RpartNode* node, bool free_node);
void rpart_free_splits(RpartSplit* list);

// Surrogates.
void rpart_surrogates(RpartNode* node, int32_t first, int32_t last);

// Cross-validation.
void rpart_cross_validate(int32_t folds, RpartCpRow* cptable_head, const int32_t* fold_of,
                          int32_t maxcat, const char** errmsg, const double* parms,
                          int32_t* const* savesort);
void rundown(RpartNode* tree, int32_t obs, const double* cp, double* xpred, double* xtemp);
RpartNode* rpart_branch(RpartNode* node, int32_t obs);
void rpart_cap_complexity(RpartNode* node, double parent);

// Writing the tables.
struct RpartTreeCounts {
  int64_t nodes = 0;
  int64_t splits = 0;
  int64_t cat_splits = 0;
};
RpartTreeCounts rpart_count_tree(const RpartNode* node);
struct RpartTableViews {
  double* node_values;  // column after column, node_rows rows
  int32_t* node_codes;
  int64_t node_rows;
  double* split_values;
  int32_t* split_codes;
  int64_t split_rows;
  int32_t* category_dirs;
  int64_t cat_rows;
};
void rpart_write_tree(const RpartNode* node, const int32_t* numcat, const RpartTableViews& views,
                      int32_t nodenum);

// Node numbers of node_of become 1-based rows of the written node table.
void rpart_map_to_rows(int32_t* node_of, int32_t n, const int32_t* node_numbers, int64_t node_rows);

// The Poisson and classification methods.
extern const RpartMethod kPoissonMethod;
extern const RpartMethod kClassMethod;
double gini_impurity(double p);
double entropy_impurity(double p);

// The category-order enumerator.
void gray_alloc(int32_t maxcat);
void gray_init_unordered(int32_t numcat, const int32_t* count);
void gray_init_ordered(int32_t numcat, const int32_t* count, double* val);
int32_t gray_next();

inline int32_t decode_obs(int32_t code) { return code < 0 ? -(code + 1) : code; }

}  // namespace morvex::r::rpart_internal
