#pragma once
// The meuse cross-validation shared by the catalogue, validation and report
// tests: y = log(zinc), raw dist and elev, five candidates named by the naming
// rule, blocks of 500 m, 5 folds, 50 trees, both partitions, and every sample's
// row predicted by the full-data models.
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/csv.h"
#include "core/params.h"
#include "gcf/blocks.h"
#include "gcf/catalog.h"
#include "gcf/cross_validation.h"
#include "gcf/tables.h"

namespace morvex::gcf::meuse_cv {

inline const std::vector<std::string> kCovariates = {"dist", "elev"};
inline const std::vector<std::string> kCandidates = {"dist_P_sq", "dist_P_rt", "elev_P_sq", "elev_D_dist",
                                                     "elev_D_inv"};

struct Setup {
  CatalogVariables variables;
  std::vector<std::vector<double>> values;
  std::vector<int64_t> rows;
  std::vector<double> y;
  std::vector<std::string> labels;
  SelectParams select;
  CVParams cv;
};

inline Setup setup() {
  io::LoadedTable t =
      io::read_csv_table(KESTROW_SOURCE_DIR "/core/Sources/morvexworker/gcf/testdata/meuse.csv", "meuse", {});
  const std::vector<double> dist = numeric_field(t.view(), "dist");
  const std::vector<double> elev = numeric_field(t.view(), "elev");
  const std::vector<double> zinc = numeric_field(t.view(), "zinc");
  Setup s;
  s.variables = check_catalog(Params(), kCovariates, kCandidates, "GCF");
  const size_t n = dist.size();
  for (const std::string& f : s.variables.features) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
      // The R script computes the same columns with the same operations.
      if (f == "dist") v[i] = dist[i];
      if (f == "elev") v[i] = elev[i];
      if (f == "dist_P_sq") v[i] = dist[i] * dist[i];
      if (f == "dist_P_rt") v[i] = std::sqrt(dist[i]);
      if (f == "elev_P_sq") v[i] = elev[i] * elev[i];
      if (f == "elev_D_dist") v[i] = elev[i] * dist[i];
      if (f == "elev_D_inv") v[i] = 1 / elev[i];
    }
    s.values.push_back(std::move(v));
  }
  s.rows.resize(n);
  std::iota(s.rows.begin(), s.rows.end(), 0);
  for (double z : zinc) s.y.push_back(std::log(z));
  s.labels = spatial_block_ids(numeric_field(t.view(), "x"), numeric_field(t.view(), "y"), 500);
  s.select.B = 5;
  s.select.ktop = 2;
  s.select.select_trees = 25;
  s.cv.trees = 50;
  return s;
}

template <class A>
ModelData<A> model(const Setup& s) {
  return ModelData<A>(s.variables.features, s.variables.groups, s.variables.categories, s.values);
}

template <class A>
CVResult run(const Setup& s, bool parallel, Context& ctx, std::vector<std::string> partitions = {"spatial", "random"}) {
  return cross_validate(model<A>(s), s.rows, s.y, s.labels, s.select, s.cv, partitions, parallel, ctx, &s.rows, 1.0);
}

}  // namespace morvex::gcf::meuse_cv
