#pragma once
/* The worker's C records and C interface: tables, options and results cross the
   wire codec, the method entry and the input layer as these plain records. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct morvex_options {
  int32_t threads; /* 0 or less: one per active processor */
  int32_t mode;    /* 0 fast, 1 reference */
} morvex_options;

typedef struct morvex_column {
  const char* name;
  int32_t type; /* 0 double, 1 integer, 2 logical, 3 categorical, 4 string */
  int64_t n;
  const double* values;
  const int32_t* ints;
  const char* const* strings;
  const char* const* labels;
  int32_t nlabels;
} morvex_column;

typedef struct morvex_table {
  const char* name;
  const morvex_column* cols;
  int32_t ncol;
  int64_t nrow;
} morvex_table;

typedef struct morvex_output {
  const char* id;
  int32_t kind; /* 0 table, 1 fields */
  const char* target;
  morvex_table table;
} morvex_output;

typedef struct morvex_chart {
  const char* id;
  const char* json;
} morvex_chart;

typedef struct morvex_log {
  int32_t level; /* 0 info, 1 warning */
  const char* text_en;
  const char* text_zh;
} morvex_log;

typedef struct morvex_result {
  int32_t status;
  const char* message_en;
  const char* message_zh;
  const morvex_output* outputs;
  int32_t n_outputs;
  const morvex_chart* charts;
  int32_t n_charts;
  const morvex_log* logs;
  int32_t n_logs;
  void* owner;
} morvex_result;

typedef int32_t (*morvex_progress_fn)(void* user, double fraction, const char* message);

enum {
  MORVEX_COL_DOUBLE = 0,
  MORVEX_COL_INTEGER = 1,
  MORVEX_COL_LOGICAL = 2,
  MORVEX_COL_CATEGORICAL = 3,
  MORVEX_COL_STRING = 4
};

#define MORVEX_NA_INTEGER INT32_MIN

double morvex_na_real(void);
int morvex_is_na(double value);

int32_t morvex_run(const char* method, const char* params, const morvex_table* tables,
                   int32_t ntables, const morvex_options* options, morvex_progress_fn progress,
                   void* user, morvex_result** out);
void morvex_free_result(morvex_result* result);
const char* const* morvex_methods(void);
const char* morvex_version(void);
int32_t morvex_api_version(void);
const char* morvex_status_name(int32_t code);

#ifdef __cplusplus
}

namespace morvex {
// Name of a column type code, "?" for any other code.
const char* column_type_name(int32_t code) noexcept;
}  // namespace morvex
#endif
