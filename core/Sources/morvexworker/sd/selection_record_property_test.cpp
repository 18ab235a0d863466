// The three steps of the SD toolsets on generated grids: what the field step
// accepts the selection and the model finish; the variables the field step
// leaves out are the ones no later step uses, each counted once; the samples
// a radius leaves without a valued cell are the ones a plain scan of the grid
// finds; and what the selection keeps is what the model fits and maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_method.h"
#include "property.h"
#include "sd/sd_test_fixture.h"
#include "sd/step_testing.h"

namespace {

using morvex::Column;
using morvex::io::LoadedTable;
using morvex::sd::testing::stored_csv;
using morvex::sd::testing::TempFile;

struct StepRun {
  morvex_result* r = nullptr;
  explicit StepRun(morvex_result* result) : r(result) {}
  StepRun(const StepRun&) = delete;
  StepRun& operator=(const StepRun&) = delete;
  ~StepRun() { morvex_free_result(r); }
  const morvex_table* table(const std::string& id) const {
    for (int32_t i = 0; i < r->n_outputs; ++i) {
      if (id == r->outputs[i].id) return &r->outputs[i].table;
    }
    return nullptr;
  }
  std::string message() const { return r->message_en ? r->message_en : ""; }
};

const morvex_column* column(const morvex_table& t, const std::string& name) {
  for (int32_t c = 0; c < t.ncol; ++c) {
    if (name == t.cols[c].name) return &t.cols[c];
  }
  return nullptr;
}

std::string text(const morvex_column& c, int64_t r) { return c.strings[r] ? c.strings[r] : ""; }

std::string list(const std::vector<std::string>& names) {
  std::string s = "[";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ",\"" : "\"") + names[i] + "\"";
  return s + "]";
}

std::string number(double v) { return morvex::format_number(v); }

// The reason the catalogue gives a variable the radius leaves in: none, or,
// where it is zero at every sample (no outlier within any circle), that one,
// as it is then no candidate of the later steps.
std::string kept_or_zero(const StepRun& f, const std::string& name) {
  const morvex_column* values = column(*f.table("variables"), name);
  if (!values) return "";
  const int64_t n = f.table("variables")->nrow;
  for (int64_t s = 0; s < n; ++s)
    if (!(values->values[s] == 0 || std::isnan(values->values[s]))) return "";
  return "zero at every sample";
}

// One generated case: a lattice (projected, or lon/lat for sda) with a river
// of absent or empty cells, a lake of empty cells, an outline whose northern
// rows are sea but for an island, a covariate missing on a corner, samples on
// and between cells, in the river, beyond the edge, in the sea at distances
// just inside and just outside each radius, and repeated.
struct Case {
  bool geographic = false;
  double h = 1;  // lattice spacing, in the coordinates' unit
  int nx = 0, ny = 0;
  std::vector<double> gx, gy, a, b, c;
  std::vector<double> sx, sy, resp;
  std::vector<double> radii;  // in the method's unit
  int min_cells = 10;
  int folds = 0;  // the last step's setting, 0 for none
};

Case generate_case(bool geographic) {
  Case k;
  k.geographic = geographic;
  k.h = geographic ? *rc::gen::element(0.01, 0.02) : *rc::gen::element(1.0, 2.5, 40.0);
  k.nx = *rc::gen::inRange(6, 15);
  k.ny = *rc::gen::inRange(5, 12);
  const double x0 = geographic ? 110 : 0, y0 = geographic ? 30 : 0;
  const int river = *rc::gen::inRange(-1, k.nx);  // a column of the lattice, or none
  const bool absent = *rc::gen::arbitrary<bool>();
  const int corner = *rc::gen::inRange(0, 8);  // cells of b missing below and left of it
  const int flavour = *rc::gen::inRange(0, 3);  // c: a near-copy of a, constant, or three values
  const int lake = *rc::gen::inRange(0, 3);     // the lake's radius in steps, 0 for none
  const int lake_i = *rc::gen::inRange(0, k.nx), lake_j = *rc::gen::inRange(0, k.ny);
  // An outline: the top rows are sea, a strait and beyond it an island of
  // three columns.
  const bool island = *rc::gen::arbitrary<bool>();
  const auto at_sea = [&](int i, int j) { return island && j >= k.ny - 3 && (j == k.ny - 3 || i < 2 || i > 4); };
  for (int j = 0; j < k.ny; ++j) {
    for (int i = 0; i < k.nx; ++i) {
      if (at_sea(i, j)) continue;
      const bool in_river = i == river || (lake > 0 && std::hypot(i - lake_i, j - lake_j) < lake);
      if (i == river && absent) continue;
      k.gx.push_back(x0 + i * k.h);
      k.gy.push_back(y0 + j * k.h);
      const double smooth = std::sin(i * 0.7) + 0.3 * j;
      k.a.push_back(in_river ? NAN : smooth);
      k.b.push_back(in_river || (i < corner && j < corner) ? NAN : (i * 7 + j * 3) % 5);
      k.c.push_back(in_river ? NAN : flavour == 0 ? smooth * 1.0001 + 0.001 * ((i + j) % 2) : flavour == 1 ? 4.0 : i % 3);
    }
  }
  // Radii on both sides of the spacing, in lattice steps, then in the unit.
  std::vector<double> steps = *rc::gen::unique<std::vector<double>>(
      *rc::gen::inRange<size_t>(1, 3), rc::gen::element(0.6, 1.05, 1.5, 2.2, 3.1));
  const double unit = geographic ? 111.32 * std::cos(y0 * M_PI / 180) * 0.999 : 1;  // km per degree, east-west
  for (double s : steps) k.radii.push_back(s * k.h * unit);
  // Now and then too few samples; mostly enough that some lie off the grid.
  const bool few = *rc::gen::inRange(0, 6) == 0;
  // Often where some fold counts cannot validate them (11 to 20 samples).
  const int n = few ? *rc::gen::inRange(1, 10)
                    : *rc::gen::arbitrary<bool>() ? *rc::gen::inRange(11, 21) : *rc::gen::inRange(10, 50);
  for (int s = 0; s < n; ++s) {
    const int kind = *rc::gen::inRange(0, 6);
    const int i = *rc::gen::inRange(0, k.nx), j = *rc::gen::inRange(0, k.ny);
    double x = x0 + i * k.h, y = y0 + j * k.h;
    if (kind == 1) {
      x += 0.5 * k.h;
      y += 0.37 * k.h;
    } else if (kind == 2 && river >= 0) {
      x = x0 + river * k.h + 0.1 * k.h;
    } else if (kind == 3) {
      x = x0 - *rc::gen::element(0.5, 1.2, 2.6) * k.h;  // beyond the western edge
    } else if (kind == 4 && !k.sx.empty()) {
      x = k.sx.back();
      y = k.sy.back();
    } else if (kind == 5) {
      // West of the edge, just inside, exactly at or just outside a radius
      // of the nearest cell of its row.
      const double step = steps[*rc::gen::inRange<size_t>(0, steps.size())];
      x = x0 - step * k.h * *rc::gen::element(0.97, 1.0, 1.03);
    }
    k.sx.push_back(x);
    k.sy.push_back(y);
    k.resp.push_back(std::cos(x * 3.1 / k.h) + 0.11 * s);
  }
  k.min_cells = *rc::gen::element(0, 3, 10);
  k.folds = *rc::gen::element(0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  return k;
}

std::unique_ptr<LoadedTable> grid_table(const Case& k) {
  std::vector<Column> cols = {morvex::make_numeric_column("x", k.gx), morvex::make_numeric_column("y", k.gy),
                              morvex::make_numeric_column("a", k.a), morvex::make_numeric_column("b", k.b),
                              morvex::make_numeric_column("c", k.c)};
  return std::make_unique<LoadedTable>("grid", std::move(cols));
}

std::string radii_text(const Case& k) {
  std::string s = "[";
  for (size_t i = 0; i < k.radii.size(); ++i) s += (i ? "," : "") + number(k.radii[i]);
  return s + "]";
}

// The fewest folds whose largest, ceil(n / k) samples, leaves 10 to train on.
int fewest_folds(int64_t n) {
  for (int k = 2; k <= 100; ++k) {
    if (n - (n + k - 1) / k >= 10) return k;
  }
  return 0;
}

// The logs of a step that begin with `start`, in English and in Chinese.
int logs_starting(const StepRun& run, const std::string& en, const std::string& zh) {
  int found = 0;
  for (int32_t i = 0; i < run.r->n_logs; ++i) {
    const bool in_en = std::string(run.r->logs[i].text_en).rfind(en, 0) == 0;
    const bool in_zh = run.r->logs[i].text_zh && std::string(run.r->logs[i].text_zh).rfind(zh, 0) == 0;
    RC_ASSERT(in_en == in_zh);
    found += in_en ? 1 : 0;
  }
  return found;
}

// Where the folds are not yet known, a step says once how many folds its
// samples need, when two cannot validate them.
void check_folds_told(const StepRun& run, int64_t n) {
  const int fewest = fewest_folds(n);
  const std::string count = std::to_string(n), least = std::to_string(fewest);
  const int told = logs_starting(run,
                                 "With " + count + " samples, the cross-validation of the last step needs at least " +
                                     least + " folds, because each fold needs at least 10 training samples and a test "
                                     "sample.",
                                 "有 " + count + " 个样本时，最后一步的交叉验证至少需要 " + least + " 折");
  RC_ASSERT(told == (fewest > 2 ? 1 : 0));
}

// The distance the method measures, as a plain scan needs it.
double distance(const Case& k, double x1, double y1, double x2, double y2) {
  if (!k.geographic) return std::hypot(x1 - x2, y1 - y2);
  const double d = M_PI / 180, s1 = std::sin(0.5 * (y2 - y1) * d), s2 = std::sin(0.5 * (x2 - x1) * d);
  const double h = std::min(1.0, s1 * s1 + s2 * s2 * (std::cos(y1 * d) * std::cos(y2 * d)));
  return 6378137 * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)) / 1000;
}

std::pair<std::string, std::string> log_with(const StepRun& run, const std::string& part);

// The values of the case's covariate `name`.
const std::vector<double>& covariate_values(const Case& k, const std::string& name) {
  return name == "a" ? k.a : name == "b" ? k.b : k.c;
}

// Variables the default radii leave at 0 are never sent to check radii the
// user did not type; a radius suggested for them holds min_cells cells (2 at
// least) of each covariate named around every sample the models use.
void check_default_radii_told(const StepRun& f, const Case& k, const std::vector<bool>& used) {
  const std::pair<std::string, std::string> zero = log_with(f, " zero at every sample (");
  if (zero.first.empty()) return;
  RC_ASSERT(zero.first.find("Check that the buffer radii are in") == std::string::npos);
  RC_ASSERT(zero.second.find("请检查缓冲半径") == std::string::npos);
  // A count said to be min_cells' is min_cells.
  const std::string theirs = " (min_cells)";
  if (const size_t named = zero.first.find(theirs); named != std::string::npos) {
    const size_t number = zero.first.rfind(' ', named - 1);
    RC_ASSERT(zero.first.substr(number + 1, named - number - 1) == std::to_string(k.min_cells));
  }
  const std::string lead = "Give radii of at least ", of = " cells of this grid with a value of ",
                    around = " around each sample";
  const size_t at = zero.first.find(lead);
  RC_CLASSIFY(at != std::string::npos, "default radii too small, a radius suggested");
  if (at == std::string::npos) return;
  const double radius = std::strtod(zero.first.c_str() + at + lead.size(), nullptr);
  const size_t from = zero.first.find(of), to = zero.first.find(around, from);
  RC_ASSERT(from != std::string::npos && to != std::string::npos);
  std::string names = zero.first.substr(from + of.size(), to - from - of.size());
  for (const std::string sep : {", ", " and "})
    for (size_t p; (p = names.find(sep)) != std::string::npos;) names.replace(p, sep.size(), " ");
  const int64_t fewest = std::max<int64_t>(k.min_cells, 2);
  std::istringstream in(names);
  for (std::string name; in >> name;) {
    RC_ASSERT(name == "a" || name == "b" || name == "c");
    const std::vector<double>& values = covariate_values(k, name);
    for (size_t s = 0; s < used.size(); ++s) {
      if (!used[s]) continue;
      int64_t held = 0;
      for (size_t g = 0; g < k.gx.size(); ++g)
        held += std::isfinite(values[g]) && distance(k, k.sx[s], k.sy[s], k.gx[g], k.gy[g]) < radius ? 1 : 0;
      RC_ASSERT(held >= fewest);
    }
  }
}

void check_toolset(const char* method, bool geographic) {
  const Case k = generate_case(geographic);
  const auto grid = grid_table(k);
  // Some records lose y: on a cell, in a covariate's gap, off the grid. The
  // field step is mostly given the response, as the toolset's first step
  // carries it to the selection, and sometimes not.
  std::vector<size_t> without_y;
  for (size_t s = 0; s < k.sx.size() && without_y.size() < 3; ++s)
    if (*rc::gen::inRange(0, 7) == 0) without_y.push_back(s);
  const bool y_given = *rc::gen::inRange(0, 4) != 0;
  std::vector<double> resp = k.resp;
  for (size_t s : without_y) resp[s] = NAN;
  RC_CLASSIFY(!without_y.empty() && y_given, "records without y, the field step given y");
  const auto base = std::make_unique<LoadedTable>(
      "samples", std::vector<Column>{morvex::make_numeric_column("x", k.sx), morvex::make_numeric_column("y", k.sy),
                                     morvex::make_numeric_column("resp", resp)});
  const morvex_options options{2, 0};
  std::string field = R"({"samples":"samples","grid":"grid","covariates":["a","b","c"],"buffers":)" + radii_text(k);
  if (!geographic) field += R"(,"min_cells":)" + std::to_string(k.min_cells);
  if (y_given) field += R"(,"y":"resp")";
  // Now and then the radii are the form's default, which the user never typed.
  const bool defaults = !geographic && *rc::gen::inRange(0, 3) == 0;
  if (defaults) field += R"(,"_default_buffers":true)";
  field += "}";
  const std::vector<morvex_table> tables = {base->view(), grid->view()};
  const StepRun f(morvex::run_method(method, field.c_str(), tables.data(), 2, &options, nullptr, nullptr));
  if (f.r->status != 0) {
    // A refusal is for the data, never the request's own keys, and says
    // why, in both languages.
    RC_ASSERT(f.r->status == 2);
    RC_ASSERT(!f.message().empty());
    RC_ASSERT(f.r->message_zh != nullptr && std::string(f.r->message_zh).size() > 0);
    return;
  }
  const morvex_table& vars = *f.table("variables");
  const morvex_table& cat = *f.table("catalog");
  const TempFile catalog(stored_csv(cat));
  const morvex_column& feature = *column(cat, "feature");
  const morvex_column& category = *column(cat, "category");
  const morvex_column& group = *column(cat, "group");
  const morvex_column& buffer = *column(cat, "buffer");
  const morvex_column& left_out = *column(cat, "left_out");
  const morvex_column& records = *column(cat, "left_out_records");

  // The samples on the grid: a valued cell within the largest radius.
  const double largest = *std::max_element(k.radii.begin(), k.radii.end());
  const auto nearest = [&](size_t s, const std::vector<double>* values) {
    double best = INFINITY;
    for (size_t g = 0; g < k.gx.size(); ++g) {
      const bool valued = values ? std::isfinite((*values)[g])
                                 : std::isfinite(k.a[g]) || std::isfinite(k.b[g]) || std::isfinite(k.c[g]);
      if (valued) best = std::min(best, distance(k, k.sx[s], k.sy[s], k.gx[g], k.gy[g]));
    }
    return best;
  };
  std::vector<bool> on(k.sx.size());
  for (size_t s = 0; s < on.size(); ++s) on[s] = nearest(s, nullptr) < largest;
  // The samples the later steps use: on the grid with a value of every
  // covariate the field step kept, which a sample takes from a cell within
  // the largest radius, and with y where the field step knows it. One
  // without a covariate (in b's empty corner, say) or without y is left out
  // itself and leaves no variable out.
  std::set<std::string> raw;
  for (int64_t r = 0; r < cat.nrow; ++r)
    if (text(category, r) == "X") raw.insert(text(feature, r));
  std::vector<bool> complete(on.size()), used(on.size());
  int64_t n_used = 0, n_model = 0;
  for (size_t s = 0; s < on.size(); ++s) {
    complete[s] = on[s];
    for (const auto& [name, values] : {std::pair{"a", &k.a}, std::pair{"b", &k.b}, std::pair{"c", &k.c}})
      if (raw.count(name) && !(nearest(s, values) < largest)) complete[s] = false;
    const bool has_y = std::isfinite(resp[s]);
    used[s] = complete[s] && (has_y || !y_given);
    n_used += used[s] ? 1 : 0;
    n_model += complete[s] && has_y ? 1 : 0;
  }
  // Only what no fold count can validate was refused above; what some
  // cannot, the step says.
  RC_ASSERT(n_used >= 11);
  check_folds_told(f, n_used);
  if (defaults) check_default_radii_told(f, k, used);
  // The field step's summary counts the records, and apart from them the
  // samples the models use where they differ.
  {
    const std::string total = std::to_string(k.sx.size()), u = std::to_string(n_used);
    const bool all = static_cast<size_t>(n_used) == k.sx.size();
    RC_ASSERT(logs_starting(f, all ? total + " samples, " : total + " records (" + u + " samples the models use), ",
                            all ? total + " 个样本，" : total + " 条记录（模型使用其中 " + u + " 个样本），") == 1);
  }

  std::vector<std::string> covariates, kept, gone;
  for (int64_t r = 0; r < cat.nrow; ++r) {
    if (text(category, r) == "X") {
      covariates.push_back(text(feature, r));
      continue;
    }
    const std::string reason = text(left_out, r);
    (reason.empty() ? kept : gone).push_back(text(feature, r));
    // A radius leaves out a variable exactly when a used sample has no cell
    // valued in its covariate within it, and names those samples.
    const std::string g = text(group, r);
    const std::vector<double>* values = g == "a" ? &k.a : g == "b" ? &k.b : &k.c;
    std::string expected;
    for (size_t s = 0; s < on.size(); ++s) {
      if (used[s] && !(nearest(s, values) < buffer.values[r])) expected += (expected.empty() ? "" : " ") + std::to_string(s + 1);
    }
    if (reason == "empty radius" || !expected.empty()) {
      RC_ASSERT(reason == "empty radius");
      RC_ASSERT(text(records, r) == expected);
    }
    // What sda leaves missing there is what the record says.
    if (geographic) {
      const morvex_column* values_at = column(vars, text(feature, r));
      RC_ASSERT(values_at != nullptr);
      bool missing = false;
      for (size_t s = 0; s < on.size(); ++s) missing = missing || (used[s] && std::isnan(values_at->values[s]));
      RC_ASSERT(missing == (reason == "empty radius"));
    }
    // A sample with no valued cell within the radius has no value there, in
    // sda and sdo alike, on the grid or off it: never a 0 that reads as "no
    // outlier"; one with a valued cell within it has a value.
    const morvex_column* values_at = column(vars, text(feature, r));
    RC_ASSERT(values_at != nullptr);
    for (size_t s = 0; s < on.size(); ++s)
      RC_ASSERT(std::isnan(values_at->values[s]) == !(nearest(s, values) < buffer.values[r]));
  }

  // Each record is named under its first cause (no grid cell, no y, a
  // covariate's gap), so each count a step says adds up with the others to
  // the records; the field step not given y names a gap whatever the y.
  std::vector<int64_t> gaps_all, gaps;  // on the grid, without a raw covariate's value; of them, those with y
  bool y_in_gap = false;
  for (size_t s = 0; s < complete.size(); ++s) {
    if (!on[s] || complete[s]) continue;
    gaps_all.push_back(static_cast<int64_t>(s));
    if (std::isfinite(resp[s])) gaps.push_back(static_cast<int64_t>(s));
    y_in_gap = y_in_gap || !std::isfinite(resp[s]);
  }
  RC_CLASSIFY(y_in_gap, "a record without y and a covariate");
  std::vector<size_t> without_y_on;  // the records without y that are on the grid
  for (size_t r : without_y)
    if (on[r]) without_y_on.push_back(r);
  RC_CLASSIFY(without_y_on.size() < without_y.size(), "a record off the grid without y");
  if (y_given) RC_ASSERT(n_model == n_used);
  // Every step says a gap in one sentence, with the radius and its records,
  // and with the order of causes where a record without y lay in it.
  // The later steps (`later`) refer to the field step's sentence without
  // naming its records again.
  const auto gap_told = [&](const StepRun& run, const std::vector<int64_t>& named_gaps, bool precedence,
                            bool later = false) {
    std::string named;
    for (int64_t g : named_gaps) named += (named.empty() ? "" : ", ") + std::to_string(g + 1);
    const std::string gap_ids =
        later ? std::string(precedence ? " (a record without y there is counted as without y alone)" : "") +
                    ", as the first step named " + (named_gaps.size() == 1 ? "it" : "them")
              : (named_gaps.size() == 1 ? "(record " : "(records ") + named +
                    (precedence ? "; a record without y there is counted as without y alone)" : ")");
    const std::string k_text = std::to_string(named_gaps.size());
    const std::string head = k_text + (named_gaps.size() == 1 ? " sample on the grid has no value of "
                                                              : " samples on the grid have no value of ");
    int found = 0, any = 0;
    for (int32_t i = 0; i < run.r->n_logs; ++i) {
      const std::string t = run.r->logs[i].text_en;
      const bool about_gap = t.find(" no value of ") != std::string::npos && t.find("no value of resp") == std::string::npos &&
                             t.rfind("Within ", 0) != 0;
      any += about_gap ? 1 : 0;
      found += about_gap && t.rfind(head, 0) == 0 && t.find(" within ") != std::string::npos &&
               t.find(gap_ids + ": ") != std::string::npos;
    }
    return named_gaps.empty() ? any == 0 : found == 1 && any == 1;
  };
  // Each record without y is listed once, by the first step that finds it
  // (the field step given y, else the selection); a later step (`by`, that
  // step's name) counts them and refers to that naming.
  const auto no_y_told = [&](const StepRun& run, const std::string& by = "") {
    if (without_y_on.empty()) {
      for (int32_t i = 0; i < run.r->n_logs; ++i)
        if (std::string(run.r->logs[i].text_en).find("no value of resp") != std::string::npos) return false;
      return true;
    }
    std::string named;
    for (size_t r : without_y_on) named += (named.empty() ? "" : ", ") + std::to_string(r + 1);
    const std::string n = std::to_string(without_y_on.size()), total = std::to_string(k.sx.size());
    const bool one = without_y_on.size() == 1;
    const std::string head = n + " of " + total + (one ? " samples has no value of resp and was left out ("
                                                        : " samples have no value of resp and were left out (");
    const std::string listed = by.empty() ? (one ? "record " : "records ") + named
                                          : n + (one ? " record, as the " : " records, as the ") + by + " named " +
                                                (one ? "it" : "them");
    const std::string zh = by.empty() ? "记录 " : n + " 条记录，";
    return logs_starting(run, head + listed + ").", "共 " + total + " 个样本中，有 " + n + " 个没有 resp 的值，已去掉（" + zh) ==
           1;
  };
  // The field step given y names the records without it as the later steps
  // do; not given y, it says nothing of them.
  if (y_given) {
    RC_ASSERT(no_y_told(f));
  } else {
    for (int32_t i = 0; i < f.r->n_logs; ++i)
      RC_ASSERT(std::string(f.r->logs[i].text_en).find("no value of resp") == std::string::npos);
  }
  const bool field_gap_told = y_given ? gap_told(f, gaps, y_in_gap) : gap_told(f, gaps_all, false);
  RC_ASSERT(field_gap_told);
  // The samples with the field step's variables, as the host appends them.
  std::vector<Column> cols = {base->columns()[0], base->columns()[1], morvex::make_numeric_column("resp", resp),
                              morvex::make_numeric_column("other", k.resp)};
  for (int32_t c = 0; c < vars.ncol; ++c) {
    cols.push_back(morvex::make_numeric_column(
        vars.cols[c].name, std::vector<double>(vars.cols[c].values, vars.cols[c].values + vars.cols[c].n)));
  }
  const LoadedTable samples("samples", std::move(cols));
  const std::vector<morvex_table> with_variables = {samples.view(), grid->view()};
  std::vector<std::string> candidates = kept;
  candidates.insert(candidates.end(), gone.begin(), gone.end());
  const std::string block = number(k.geographic ? 2 * k.h * 111 : 2 * k.h);
  const std::string common = R"("samples":"samples","y":"resp","covariates":)" + list(covariates) +
                             R"(,"candidates":)" + list(candidates) + R"(,"catalog":")" + catalog.path +
                             R"(","blockSize":)" + block + R"(,"B":6,"selectTrees":10,"seed":3)";
  const std::string select = R"({"step":"select",)" + common + "}";
  // Another response than the one the field step judged the samples by is
  // refused, naming both, before anything is selected; a field step given
  // none judged every record, and any response goes on to the usual checks.
  {
    std::string other = select;
    other.replace(other.find(R"("y":"resp")"), 10, R"("y":"other")");
    const StepRun o(morvex::run_method(method, other.c_str(), with_variables.data(), 2, &options, nullptr, nullptr));
    const bool refused = o.message().rfind(std::string("The ") + (std::string(method) == "sda" ? "SDA" : "SDO") +
                                                 " variables step judged the samples by the response resp ", 0) == 0;
    RC_ASSERT(refused == y_given);
    if (refused) {
      RC_ASSERT(o.r->status == 1);
      RC_ASSERT(o.message().find("here the response is other") != std::string::npos);
    }
  }
  // Now and then a response the field step generated: refused before
  // anything is selected, naming it, whatever response the field step
  // judged by (that one's refusal may come first).
  if (!candidates.empty() && *rc::gen::inRange(0, 4) == 0) {
    const std::string generated_y = *rc::gen::elementOf(candidates);
    std::vector<std::string> rest;
    for (const std::string& c : candidates)
      if (c != generated_y) rest.push_back(c);
    const std::string params = R"({"step":"select","samples":"samples","y":")" + generated_y + R"(","covariates":)" +
                               list(covariates) + R"(,"candidates":)" + list(rest) + R"(,"catalog":")" + catalog.path +
                               R"(","blockSize":)" + block + R"(,"B":6,"selectTrees":10,"seed":3})";
    const StepRun g(morvex::run_method(method, params.c_str(), with_variables.data(), 2, &options, nullptr, nullptr));
    RC_CLASSIFY(true, "a generated response");
    RC_ASSERT(g.r->status == 1);
    if (!y_given) RC_ASSERT(g.message().rfind("The response " + generated_y + " was generated by the ", 0) == 0);
  }
  // Now and then some of the covariates given with no candidate: none is a
  // choice only where the field step left out every variable made of those
  // covariates (one unticked takes its kept variables with it); otherwise
  // the step asks for them, before anything is selected.
  if (*rc::gen::inRange(0, 3) == 0) {
    std::vector<std::string> some;
    for (const std::string& c : covariates)
      if (*rc::gen::arbitrary<bool>()) some.push_back(c);
    if (some.empty()) some.push_back(*rc::gen::elementOf(covariates));
    bool any = false, all = true;
    for (int64_t r = 0; r < cat.nrow; ++r) {
      if (text(category, r) == "X" || std::find(some.begin(), some.end(), text(group, r)) == some.end()) continue;
      any = true;
      all = all && !text(left_out, r).empty();
    }
    const std::string params = R"({"step":"select","samples":"samples","y":"resp","covariates":)" + list(some) +
                               R"(,"candidates":[],"catalog":")" + catalog.path + R"(","blockSize":)" + block +
                               R"(,"B":6,"selectTrees":10,"seed":3})";
    const StepRun n(morvex::run_method(method, params.c_str(), with_variables.data(), 2, &options, nullptr, nullptr));
    const std::string label = std::string(method) == "sda" ? "SDA" : "SDO";
    RC_CLASSIFY(any && all, "no candidate, every variable of the covariates given left out");
    RC_ASSERT((n.message() == "Choose the " + label + " variables.") == !(any && all));
  }
  const StepRun s(morvex::run_method(method, select.c_str(), with_variables.data(), 2, &options, nullptr, nullptr));
  // What the field step accepted the selection finishes, but for its own
  // block size.
  if (s.r->status != 0 && s.message().find("spatial blocks") != std::string::npos) return;
  // Too few left with y: refused with the count the models would use.
  if (n_model < 11) {
    RC_ASSERT(s.r->status == 2);
    RC_ASSERT(s.message().rfind("With " + std::to_string(n_model) + (n_model == 1 ? " sample" : " samples") +
                                    ", the cross-validation of the last step cannot run",
                                0) == 0);
    return;
  }
  if (s.r->status != 0) RC_LOG() << "select: " << s.message() << "\n";
  RC_ASSERT(s.r->status == 0);
  check_folds_told(s, n_model);
  // The samples off the grid are told by the selection with the field step's
  // count and reach, referring to the field step's naming of them, so a
  // report of both steps lists them once.
  const auto referring = [](std::string t) {
    const std::size_t open = t.find(" (record"), close = t.find("): ", open);
    if (open == std::string::npos || close == std::string::npos) return t;
    const bool one = t.compare(open, 9, " (record ") == 0;
    return t.replace(open, close + 3 - open, std::string(", as the first step named ") + (one ? "it" : "them") + ": ");
  };
  const auto off_told = [](const StepRun& run) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < run.r->n_logs; ++i) {
      const std::string t = run.r->logs[i].text_en;
      if (t.find(" lie on the grid.") != std::string::npos || t.find(" lies on the grid.") != std::string::npos)
        out.push_back(t);
    }
    return out;
  };
  std::vector<std::string> off_referred = off_told(f);
  for (std::string& t : off_referred) t = referring(t);
  RC_ASSERT(off_told(s) == off_referred);
  for (const std::string& t : off_told(s)) RC_ASSERT(t.find("(record") == std::string::npos);
  // Two raw covariates that move together at the samples the models use are
  // said once by the selection; apart, never (a band kept clear of 0.99 for
  // the rounding of r).
  {
    const morvex_column* a_at = column(vars, "a");
    const morvex_column* c_at = column(vars, "c");
    if (raw.count("a") && raw.count("c") && a_at && c_at) {
      double ma = 0, mc = 0, n = 0;
      for (size_t i = 0; i < used.size(); ++i)
        if (complete[i] && std::isfinite(resp[i])) {
          ma += a_at->values[i];
          mc += c_at->values[i];
          ++n;
        }
      ma /= n;
      mc /= n;
      double sab = 0, saa = 0, scc = 0;
      for (size_t i = 0; i < used.size(); ++i)
        if (complete[i] && std::isfinite(resp[i])) {
          sab += (a_at->values[i] - ma) * (c_at->values[i] - mc);
          saa += (a_at->values[i] - ma) * (a_at->values[i] - ma);
          scc += (c_at->values[i] - mc) * (c_at->values[i] - mc);
        }
      const double r = sab / std::sqrt(saa * scc);
      int said = 0;
      for (int32_t i = 0; i < s.r->n_logs; ++i)
        said += std::string(s.r->logs[i].text_en).find("c nearly copies a (r = ") != std::string::npos ? 1 : 0;
      RC_CLASSIFY(std::fabs(r) >= 0.99, "raw covariates near-copies");
      if (std::isfinite(r) && std::fabs(r) >= 0.995) RC_ASSERT(said == 1);
      if (!std::isfinite(r) || std::fabs(r) <= 0.985) RC_ASSERT(said == 0);
    }
  }
  RC_ASSERT(no_y_told(s, y_given ? "first step" : ""));
  RC_ASSERT(gap_told(s, gaps, y_in_gap, true));
  // The later steps count the samples the model uses, once, every record
  // under one reason, so that the parts add up to the records.
  int64_t n_off = 0, n_no_value = 0;
  for (size_t s_at = 0; s_at < on.size(); ++s_at) {
    n_off += on[s_at] ? 0 : 1;
    n_no_value += on[s_at] && !complete[s_at] && std::isfinite(resp[s_at]) ? 1 : 0;
  }
  RC_ASSERT(static_cast<int64_t>(without_y_on.size()) + n_off + n_no_value + n_model ==
            static_cast<int64_t>(k.sx.size()));
  const auto count_told = [&](const StepRun& run) {
    const std::string used_text = std::to_string(n_model), total = std::to_string(k.sx.size()),
                      no_y = std::to_string(without_y_on.size()), off = std::to_string(n_off),
                      no_value = std::to_string(n_no_value);
    return logs_starting(run,
                         used_text + " samples from " + total + " records (0 without a location, " + off +
                             " not on the grid, " + no_y + " without y, " + no_value +
                             " without a covariate's value within the radius; each record under the first of these "
                             "that applies).",
                         "共 " + total + " 条记录，使用 " + used_text + " 个样本（0 条缺位置，" + off + " 条不在格网上，" + no_y +
                             " 条缺 y，" + no_value + " 条在半径内缺协变量的值；每条记录只计入其中第一个适用的原因）。") == 1;
  };
  RC_ASSERT(count_told(s));
  const std::string folds_setting = k.folds > 0 ? R"("folds":)" + std::to_string(k.folds) + "," : "";
  const std::string cv = R"({"step":"cv","grid":"grid",)" + folds_setting + R"("trees":10,)" + common + "}";
  const StepRun m(morvex::run_method(method, cv.c_str(), with_variables.data(), 2, &options, nullptr, nullptr));
  if (m.r->status != 0 && m.message().find("spatial blocks") != std::string::npos) return;
  // Folds set below what the samples need are refused before any forest,
  // with the folds' reason in both languages, rather than ending as done;
  // unset, the last step uses five, or the fewest that validate.
  const int fewest = fewest_folds(n_model);
  const int used_folds = k.folds > 0 ? k.folds : std::max(5, fewest);
  RC_CLASSIFY(used_folds < fewest, "folds too few, refused");
  RC_CLASSIFY(k.folds == 0 && fewest > 5, "folds unset, more than five");
  if (used_folds < fewest) {
    int64_t least = n_model;
    while (least - (least + used_folds - 1) / used_folds < 10) ++least;
    const std::string f_text = std::to_string(used_folds), least_text = std::to_string(least);
    RC_ASSERT(m.r->status == 2);
    // More folds, not fewer, mend it: the refusal asks for the fewest that do.
    const std::string fewest_text = std::to_string(fewest);
    RC_ASSERT(m.message() == "With " + std::to_string(n_model) +
                                 " samples, the cross-validation of the last step needs at least " + fewest_text +
                                 " folds, because each fold needs at least 10 training samples and a test sample; "
                                 "with " + f_text + " folds it needs at least " + least_text +
                                 " samples. Use at least " + fewest_text + " folds, or add samples.");
    RC_ASSERT(std::string(m.r->message_zh).find("；" + f_text + " 折时至少需要 " + least_text + " 个样本。请至少使用 " +
                                                fewest_text + " 折") != std::string::npos);
    return;
  }
  if (k.folds == 0) check_folds_told(m, n_model);
  if (m.r->status != 0) RC_LOG() << "cv: " << m.message() << "\n";
  RC_ASSERT(m.r->status == 0);
  RC_ASSERT(no_y_told(m, y_given ? "first step" : "selection step"));
  RC_ASSERT(gap_told(m, gaps, y_in_gap, true));
  RC_ASSERT(count_told(m));
  RC_ASSERT(m.table("oof")->nrow == n_model);
  // Every random fold of the samples accepted is computed; a partition with
  // a fold left out (uneven spatial blocks) says how many of its folds were.
  const morvex_table& folds = *m.table("folds");
  for (const std::string partition : {"spatial", "random"}) {
    int computed = 0;
    for (int64_t r = 0; r < folds.nrow; ++r) computed += text(*column(folds, "partition"), r) == partition ? 1 : 0;
    if (partition == "random") RC_ASSERT(computed == used_folds);
    const std::string said = std::string(partition == "spatial" ? "Spatial-block" : "Random") +
                             " cross-validation: " + std::to_string(computed) + " of " + std::to_string(used_folds) +
                             " folds computed; ";
    int notes = 0;
    for (int32_t i = 0; i < m.r->n_logs; ++i) notes += std::string(m.r->logs[i].text_en).rfind(said, 0) == 0 ? 1 : 0;
    RC_ASSERT(notes == (computed > 0 && computed < used_folds ? 1 : 0));
  }

  // Every candidate the field step kept is a candidate of the selection, and
  // none it left out.
  const morvex_table& considered = *s.table("selection");
  std::set<std::string> seen;
  for (int64_t r = 0; r < considered.nrow; ++r) {
    const std::string v = considered.cols[0].strings[r];
    if (std::find(covariates.begin(), covariates.end(), v) == covariates.end()) seen.insert(v);
  }
  RC_ASSERT(seen == std::set<std::string>(kept.begin(), kept.end()));
  // The selection's variables are the model's columns on the grid (each in
  // its own order: the table by frequency, the grid by the catalogue).
  const morvex_table& chosen = *s.table("selected_vars");
  const morvex_table& fitted = *m.table("gridVariables");
  std::vector<std::string> a, b;
  for (int64_t r = 0; r < chosen.nrow; ++r) a.emplace_back(chosen.cols[0].strings[r]);
  for (int32_t c = 1; c < fitted.ncol; ++c) b.emplace_back(fitted.cols[c].name);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  RC_ASSERT(a == b);
  // Two kept variables that move together at the samples the model used are
  // marked as copies.
  const morvex_table& oof = *m.table("oof");
  const morvex_column& oof_rows = *column(oof, "sample_row");
  const auto at_samples = [&](const std::string& name) {
    std::vector<double> v;
    const morvex_column* c = column(vars, name);
    for (int64_t r = 0; r < oof.nrow; ++r) v.push_back(c->values[oof_rows.ints[r] - 1]);
    return v;
  };
  const auto cor = [](const std::vector<double>& p, const std::vector<double>& q) {
    double mp = 0, mq = 0;
    for (size_t i = 0; i < p.size(); ++i) mp += p[i] / static_cast<double>(p.size()), mq += q[i] / static_cast<double>(q.size());
    double sp = 0, sq = 0, spq = 0;
    for (size_t i = 0; i < p.size(); ++i) sp += (p[i] - mp) * (p[i] - mp), sq += (q[i] - mq) * (q[i] - mq), spq += (p[i] - mp) * (q[i] - mq);
    return spq / std::sqrt(sp * sq);
  };
  // A variable the selection keeps varies over the samples the model fits:
  // one value at every one of them would tell it nothing.
  for (int64_t j = 0; j < chosen.nrow; ++j) {
    const std::vector<double> v = at_samples(chosen.cols[0].strings[j]);
    RC_ASSERT(std::any_of(v.begin(), v.end(), [&](double x) { return x != v.front(); }));
  }
  const morvex_column& copy_of = *column(chosen, "copy_of");
  for (int64_t j = 0; j < chosen.nrow; ++j) {
    const std::string name = chosen.cols[0].strings[j], of = text(copy_of, j);
    if (!of.empty()) RC_ASSERT(std::fabs(cor(at_samples(name), at_samples(of))) >= 0.985);
    for (int64_t i = 0; i < j; ++i) {
      const double r = cor(at_samples(chosen.cols[0].strings[i]), at_samples(name));
      if (std::isfinite(r) && std::fabs(r) >= 0.995) RC_ASSERT(!of.empty());
    }
  }
  // Each left-out variable is said once per step, with the same count.
  const auto said = [&](const StepRun& run, const std::string& part) {
    int found = 0;
    for (int32_t i = 0; i < run.r->n_logs; ++i) found += std::string(run.r->logs[i].text_en).find(part) != std::string::npos;
    return found;
  };
  // The log of the selection names each pair the table marks, once.
  for (int64_t j = 0; j < chosen.nrow; ++j) {
    const std::string of = text(copy_of, j);
    if (!of.empty()) RC_ASSERT(said(s, std::string(chosen.cols[0].strings[j]) + " nearly copies " + of) == 1);
  }
  // Every variable the first step left out, once in each later step with
  // their count, as the form counts them, and with it the variables a radius
  // leaves without a value for some sample with theirs, as the first step's
  // record: the samples themselves the first step named, and no later step
  // names again.
  int64_t emptied = 0;
  for (int64_t r = 0; r < cat.nrow; ++r) emptied += text(left_out, r) == "empty radius" ? 1 : 0;
  const auto said_with = [&](const StepRun& run, const std::string& a, const std::string& b) {
    int found = 0;
    for (int32_t i = 0; i < run.r->n_logs; ++i) {
      const std::string t = run.r->logs[i].text_en;
      found += t.find(a) != std::string::npos && t.find(b) != std::string::npos;
    }
    return found;
  };
  const std::string head = std::to_string(gone.size()) + " of " + std::to_string(candidates.size()) + " ";
  const std::string reason = static_cast<size_t>(emptied) == gone.size()
                                 ? std::string("as the first step left")
                                 : std::to_string(emptied) + " for the samples it named without a grid cell";
  for (const StepRun* later : {&s, &m}) {
    RC_ASSERT(said_with(*later, head, " left out, as the first step") == (gone.empty() ? 0 : 1));
    RC_ASSERT(said_with(*later, " left out, as the first step", "") == (gone.empty() ? 0 : 1));
    RC_ASSERT(said_with(*later, head, reason) == (emptied > 0 ? 1 : 0));
    RC_ASSERT(said_with(*later, "variables were left out because", "(record") == 0);
  }
}

// A lattice of 1 with its column x = 3 absent (a river) and 24 samples on
// cells; `extra` more samples follow in the river.
Case river_case(const std::vector<double>& extra_x, std::vector<double> radii) {
  Case k;
  k.nx = 8;
  k.ny = 6;
  for (int j = 0; j < k.ny; ++j) {
    for (int i = 0; i < k.nx; ++i) {
      if (i == 3) continue;
      k.gx.push_back(i);
      k.gy.push_back(j);
      k.a.push_back(std::sin(i * 0.7) + 0.3 * j);
      k.b.push_back((i * 7 + j * 3) % 5);
      k.c.push_back(i % 3);
    }
  }
  for (int s = 0; s < 24; ++s) {
    k.sx.push_back(s % 8 == 3 ? 4 : s % 8);
    k.sy.push_back(s / 8 + 1);
  }
  for (double x : extra_x) {
    k.sx.push_back(x);
    k.sy.push_back(2.5);
  }
  for (size_t s = 0; s < k.sx.size(); ++s) k.resp.push_back(std::cos(k.sx[s] * 3.1) + 0.11 * static_cast<double>(s));
  k.radii = std::move(radii);
  return k;
}

// The same lattice in degrees, 0.01 (about 1 km) apart, for sda.
void in_degrees(Case& k) {
  k.geographic = true;
  for (double& x : k.gx) x = 110 + x * 0.01;
  for (double& y : k.gy) y = 30 + y * 0.01;
  for (double& x : k.sx) x = 110 + x * 0.01;
  for (double& y : k.sy) y = 30 + y * 0.01;
}

// The field step on the case's samples, given the response resp when
// `with_y`.
StepRun field_step(const char* method, const Case& k, const std::unique_ptr<LoadedTable>& grid,
               std::unique_ptr<LoadedTable>& base, bool with_y = false) {
  base = std::make_unique<LoadedTable>(
      "samples", std::vector<Column>{morvex::make_numeric_column("x", k.sx), morvex::make_numeric_column("y", k.sy),
                                     morvex::make_numeric_column("resp", k.resp)});
  const std::string field = R"({"samples":"samples","grid":"grid","covariates":["a","b","c"],"buffers":)" +
                            radii_text(k) + (with_y ? R"(,"y":"resp"})" : "}");
  const std::vector<morvex_table> tables = {base->view(), grid->view()};
  const morvex_options options{2, 0};
  return StepRun(morvex::run_method(method, field.c_str(), tables.data(), 2, &options, nullptr, nullptr));
}

// The last log that holds `part`, in both languages (empty when none does).
std::pair<std::string, std::string> log_with(const StepRun& run, const std::string& part) {
  std::pair<std::string, std::string> found;
  for (int32_t i = 0; i < run.r->n_logs; ++i) {
    if (std::string(run.r->logs[i].text_en).find(part) != std::string::npos)
      found = {run.r->logs[i].text_en, run.r->logs[i].text_zh};
  }
  return found;
}

}  // namespace

// A sample in the river, 0.9 from the nearest cell: its circle of 0.6 is
// empty, which the outlier strength would read as "no outlier". The field
// step names it with the radius, and the variables of that radius are left
// out as sda leaves out its empty neighbourhoods.
TEST(SdSelectionRecord, AnEmptyCircleLeavesItsRadiusOutWithTheSampleNamed) {
  const Case k = river_case({3.1, 2.95}, {0.6, 2.2});
  const auto grid = grid_table(k);
  std::unique_ptr<LoadedTable> base;
  const StepRun f = field_step("sdo", k, grid, base);
  ASSERT_EQ(f.r->status, 0) << f.message();
  const auto [said, said_zh] = log_with(f, "Within 0.6, ");
  EXPECT_EQ(said,
            "Within 0.6, 2 samples on the grid have no grid cell with a value of a, b, c (records 25, 26): the later "
            "steps leave out the 6 SDO variables of that radius (a_p_b0.6, a_n_b0.6, b_p_b0.6, b_n_b0.6, c_p_b0.6, "
            "c_n_b0.6).");
  EXPECT_EQ(said_zh,
            "格网上有 2 个样本在 0.6 内没有 a、b、c 的有值格元（记录 25、26）：后续步骤会去掉该半径的 6 个 SDO 变量（"
            "a_p_b0.6、a_n_b0.6、b_p_b0.6、b_n_b0.6、c_p_b0.6、c_n_b0.6）。");
  const morvex_table& cat = *f.table("catalog");
  for (int64_t r = 0; r < cat.nrow; ++r) {
    const std::string name = text(*column(cat, "feature"), r);
    const bool small = name.find("_b0.6") != std::string::npos;
    EXPECT_EQ(text(*column(cat, "left_out"), r), small ? "empty radius" : kept_or_zero(f, name)) << name;
    EXPECT_EQ(text(*column(cat, "left_out_records"), r), small ? "25 26" : "") << name;
  }
}

// Covariates whose radius leaves different samples without a value are said
// apart, each with the count and ids the catalogue records for its variables.
// The river's sample without y trains no model: given the response, the
// field step names it once as the selection names it and leaves no variable
// of the small radius out for it; the sample with y beside it still does.
// sdo in the plane and sda in degrees alike.
TEST(SdSelectionRecord, ARecordWithoutYLeavesNoRadiusOut) {
  struct WithoutY {
    const char* method;
    std::vector<double> river;  // the samples in the river, the first without y
    std::string small;          // the small radius's names hold it
    std::string left;           // the records the small radius leaves out
  };
  for (const WithoutY& c : {WithoutY{"sdo", {3.1}, "_b0.6", ""}, WithoutY{"sdo", {3.1, 2.95}, "_b0.6", "26"},
                            WithoutY{"sda", {3.1}, "_b0.6", ""}, WithoutY{"sda", {3.1, 2.95}, "_b0.6", "26"}}) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.river.size()));
    Case k = river_case(c.river, {0.6, 2.2});
    if (std::string(c.method) == "sda") in_degrees(k);  // 0.01 apart, about 1 km: radii of 0.6 and 2.2 km
    k.resp[24] = NAN;
    const auto grid = grid_table(k);
    std::unique_ptr<LoadedTable> base;
    const StepRun f = field_step(c.method, k, grid, base, true);
    ASSERT_EQ(f.r->status, 0) << f.message();
    const std::string total = std::to_string(k.sx.size());
    EXPECT_EQ(log_with(f, "no value of resp").first,
              "1 of " + total + " samples has no value of resp and was left out (record 25).");
    EXPECT_EQ(log_with(f, "no value of resp").second, "共 " + total + " 个样本中，有 1 个没有 resp 的值，已去掉（记录 25）。");
    EXPECT_EQ(log_with(f, "Within ").first.find("record 25"), std::string::npos);
    // The summary counts the records, and the samples the models use apart.
    const std::string used = std::to_string(k.sx.size() - 1);
    EXPECT_EQ(log_with(f, " grid cells, ").first.rfind(total + " records (" + used + " samples the models use), ", 0), 0u)
        << log_with(f, " grid cells, ").first;
    EXPECT_EQ(log_with(f, " grid cells, ").second.rfind(total + " 条记录（模型使用其中 " + used + " 个样本），", 0), 0u)
        << log_with(f, " grid cells, ").second;
    const morvex_table& cat = *f.table("catalog");
    for (int64_t r = 0; r < cat.nrow; ++r) {
      const std::string name = text(*column(cat, "feature"), r);
      const bool small = name.find(c.small) != std::string::npos && !c.left.empty();
      EXPECT_EQ(text(*column(cat, "left_out"), r) == "empty radius", small) << name;
      EXPECT_EQ(text(*column(cat, "left_out_records"), r), small ? c.left : "") << name;
    }
  }
}

// Fourteen of the 24 samples without y leave 10, which no fold count of
// the last step can validate: the field step given y refuses them with the
// selection's reason, rather than say done for the selection to refuse.
TEST(SdSelectionRecord, TooFewSamplesWithYAreRefusedByTheFieldStepGivenY) {
  for (const char* method : {"sdo", "sda"}) {
    SCOPED_TRACE(method);
    Case k = river_case({}, {2.2});
    if (std::string(method) == "sda") in_degrees(k);
    for (size_t s = 0; s < 14; ++s) k.resp[s] = NAN;
    const auto grid = grid_table(k);
    std::unique_ptr<LoadedTable> base;
    const StepRun f = field_step(method, k, grid, base, true);
    EXPECT_EQ(f.r->status, 2);
    EXPECT_EQ(f.message(), "With 10 samples, the cross-validation of the last step cannot run, because each fold "
                           "needs at least 10 training samples and a test sample: it needs at least 11 samples. Add "
                           "samples.");
    const StepRun without = field_step(method, k, grid, base);
    EXPECT_EQ(without.r->status, 0) << without.message();
  }
}

// b has no value in the columns beside the river, so samples 25 and 26 in
// it lack b within 0.6 and 1.5 and a and c within 0.6 alone: they are named
// once, with what they lack at each radius, and never again beside the
// samples that lack b within 0.6 alone.
TEST(SdSelectionRecord, SamplesLackingCovariatesThatDifferByRadiusAreNamedOnce) {
  Case k = river_case({3.1, 2.95}, {0.6, 1.5, 2.2});
  for (size_t i = 0; i < k.gx.size(); ++i)
    if (k.gx[i] == 2 || k.gx[i] == 4) k.b[i] = NAN;
  const auto grid = grid_table(k);
  std::unique_ptr<LoadedTable> base;
  const StepRun f = field_step("sdo", k, grid, base);
  ASSERT_EQ(f.r->status, 0) << f.message();
  int naming = 0;
  for (int32_t i = 0; i < f.r->n_logs; ++i) {
    const std::string en = f.r->logs[i].text_en, zh = f.r->logs[i].text_zh;
    const bool named = en.find("25, 26") != std::string::npos;
    EXPECT_EQ(named, zh.find("25、26") != std::string::npos) << en << "\n" << zh;
    naming += named ? 1 : 0;
  }
  EXPECT_EQ(naming, 1);
  // Samples beside the river lack b within 0.6 too, named before them.
  const auto [both, both_zh] = log_with(f, "2 further samples on the grid (records 25, 26)");
  EXPECT_EQ(both,
            "2 further samples on the grid (records 25, 26) have no grid cell with a value of a, c within 0.6, nor of "
            "b within 0.6 and 1.5: the later steps leave out the 8 SDO variables of those radii (a_p_b0.6, a_n_b0.6, "
            "b_p_b0.6, b_n_b0.6, c_p_b0.6, c_n_b0.6, b_p_b1.5, b_n_b1.5).");
  EXPECT_EQ(both_zh, "格网上另有 2 个样本（记录 25、26）在 0.6 内没有 a、c 的有值格元，在 0.6、1.5 内都没有 b 的有值格元：后续步骤会"
                     "去掉这些半径的 8 个 SDO 变量（a_p_b0.6、a_n_b0.6、b_p_b0.6、b_n_b0.6、c_p_b0.6、c_n_b0.6、b_p_b1.5、"
                     "b_n_b1.5）。");
}

// Six covariates, each without values on two columns of its own, at four
// radii: twelve samples in those columns lack each a covariate of their own,
// at one radius or two, which would be twelve sentences of one sample each.
// Past a few such sets the field step names the samples together, each once,
// with every variable left out, in both languages.
TEST(SdSelectionRecord, ManyCovariatesAndRadiiNameEachSampleOnceInFewSentences) {
  constexpr int kCovariates = 6;
  std::vector<double> gx, gy, sx, sy, resp;
  std::vector<std::vector<double>> cov(kCovariates);
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 16; ++i) {
      gx.push_back(i);
      gy.push_back(j);
      for (int c = 0; c < kCovariates; ++c)
        cov[c].push_back(i == 2 * c + 1 || i == 2 * c + 2 ? NAN : std::sin(i * 0.7 + c) + 0.3 * j);
    }
  }
  for (int x : {0, 13, 14, 15})
    for (int y = 0; y < 6; ++y) {
      sx.push_back(x);
      sy.push_back(y);
    }
  // Between the two empty columns of covariate c (1.5 from its values) and on
  // the first of them (1 from its values).
  for (int c = 0; c < kCovariates; ++c) {
    sx.push_back(2 * c + 1.5);
    sy.push_back(2);
    sx.push_back(2 * c + 1);
    sy.push_back(3);
  }
  for (size_t k = 0; k < sx.size(); ++k) resp.push_back(std::cos(sx[k] * 3.1) + 0.11 * static_cast<double>(k));
  std::vector<Column> columns = {morvex::make_numeric_column("x", gx), morvex::make_numeric_column("y", gy)};
  std::string names;
  for (int c = 0; c < kCovariates; ++c) {
    columns.push_back(morvex::make_numeric_column("c" + std::to_string(c), cov[c]));
    names += std::string(c ? "," : "") + "\"c" + std::to_string(c) + "\"";
  }
  const LoadedTable grid("grid", std::move(columns));
  const LoadedTable base("samples", std::vector<Column>{morvex::make_numeric_column("x", sx),
                                                        morvex::make_numeric_column("y", sy),
                                                        morvex::make_numeric_column("resp", resp)});
  const std::string field = R"({"samples":"samples","grid":"grid","covariates":[)" + names +
                            R"(],"buffers":[0.6,1.2,2.5,3.5]})";
  const std::vector<morvex_table> tables = {base.view(), grid.view()};
  const morvex_options options{2, 0};
  const StepRun f(morvex::run_method("sdo", field.c_str(), tables.data(), 2, &options, nullptr, nullptr));
  ASSERT_EQ(f.r->status, 0) << f.message();
  std::vector<std::string> en, zh;
  for (int32_t i = 0; i < f.r->n_logs; ++i) {
    const std::string e = f.r->logs[i].text_en;
    if (e.find("no grid cell with a value") == std::string::npos) continue;
    en.push_back(e);
    zh.push_back(f.r->logs[i].text_zh);
  }
  ASSERT_EQ(en.size(), 1u) << ::testing::PrintToString(en);
  std::string records, records_zh, variables, variables_zh;
  for (int r = 25; r <= 36; ++r) {
    records += (r > 25 ? ", " : "") + std::to_string(r);
    records_zh += (r > 25 ? "、" : "") + std::to_string(r);
  }
  for (const char* radius : {"0.6", "1.2"})
    for (int c = 0; c < kCovariates; ++c)
      for (const char* sign : {"_p_b", "_n_b"}) {
        const std::string v = "c" + std::to_string(c) + sign + radius;
        variables += (variables.empty() ? "" : ", ") + v;
        variables_zh += (variables_zh.empty() ? "" : "、") + v;
      }
  EXPECT_EQ(en[0], "12 samples on the grid (records " + records +
                       ") each have no grid cell with a value of one or more of c0, c1, c2, c3, c4, c5 within one or "
                       "more of 0.6 and 1.2: the later steps leave out the 24 SDO variables of the radii a sample "
                       "lacks them at (" + variables + ").");
  EXPECT_EQ(zh[0], "格网上有 12 个样本（记录 " + records_zh +
                       "）各自在 0.6、1.2 中的一个或多个半径内没有 c0、c1、c2、c3、c4、c5 中一个或多个协变量的有值格元：后续步骤会"
                       "去掉样本所缺半径的 24 个 SDO 变量（" + variables_zh + "）。");
}

TEST(SdSelectionRecord, AnEmptyCircleIsSaidOncePerSampleAsTheCatalogueRecordsIt) {
  Case k = river_case({3.1, 2.95}, {0.6, 2.2});
  // b has no value in the column beside the river, where samples 4, 5, 12, 13,
  // 20 and 21 lie, a cell from the next valued one; samples 25 and 26 lack
  // every covariate within 0.6, and are named with all three, once.
  for (size_t i = 0; i < k.gx.size(); ++i)
    if (k.gx[i] == 4) k.b[i] = NAN;
  const auto grid = grid_table(k);
  std::unique_ptr<LoadedTable> base;
  const StepRun f = field_step("sdo", k, grid, base);
  ASSERT_EQ(f.r->status, 0) << f.message();
  // Eight samples lack b within 0.6: the sentence after the one naming six
  // of them counts the other two as further ones, so neither count reads as
  // all of them.
  const auto [abc, abc_zh] = log_with(f, "Within 0.6, 2 further samples");
  EXPECT_EQ(abc,
            "Within 0.6, 2 further samples on the grid have no grid cell with a value of a, b, c (records 25, 26): the "
            "later steps leave out the 6 SDO variables of that radius (a_p_b0.6, a_n_b0.6, b_p_b0.6, b_n_b0.6, "
            "c_p_b0.6, c_n_b0.6).");
  EXPECT_EQ(abc_zh, "格网上另有 2 个样本在 0.6 内没有 a、b、c 的有值格元（记录 25、26）：后续步骤会去掉该半径的 6 个 SDO 变量（"
                    "a_p_b0.6、a_n_b0.6、b_p_b0.6、b_n_b0.6、c_p_b0.6、c_n_b0.6）。");
  EXPECT_EQ(log_with(f, "Within 0.6, 2 samples").first, "");
  const auto [b, b_zh] = log_with(f, "Within 0.6, 6 samples");
  EXPECT_EQ(b,
            "Within 0.6, 6 samples on the grid have no grid cell with a value of b (records 4, 5, 12, 13, 20, 21): "
            "the later steps leave out the 2 SDO variables of that radius (b_p_b0.6, b_n_b0.6).");
  EXPECT_EQ(b_zh, "格网上有 6 个样本在 0.6 内没有 b 的有值格元（记录 4、5、12、13、20、21）：后续步骤会去掉该半径的 2 个 SDO "
                  "变量（b_p_b0.6、b_n_b0.6）。");
  const morvex_table& cat = *f.table("catalog");
  for (int64_t r = 0; r < cat.nrow; ++r) {
    const std::string name = text(*column(cat, "feature"), r);
    if (name.find("_b0.6") == std::string::npos) continue;
    EXPECT_EQ(text(*column(cat, "left_out_records"), r), name[0] == 'b' ? "4 5 12 13 20 21 25 26" : "25 26") << name;
  }
}

// One sample, or nine, on the grid: the field step refuses what the
// selection would, rather than say it is done.
TEST(SdSelectionRecord, TooFewSamplesOnTheGridAreRefusedByTheFieldStep) {
  for (const char* method : {"sdo", "sda"}) {
    for (size_t n : {size_t{1}, size_t{9}}) {
      Case k = river_case({}, {2.2});
      if (std::string(method) == "sda") in_degrees(k);
      k.sx.resize(n);
      k.sy.resize(n);
      k.resp.resize(n);
      const auto grid = grid_table(k);
      std::unique_ptr<LoadedTable> base;
      const StepRun f = field_step(method, k, grid, base);
      EXPECT_EQ(f.r->status, 2) << method << n;
      const std::string count = n == 1 ? "Only 1 sample has a location" : "Only 9 samples have a location";
      EXPECT_EQ(f.message().rfind(count + " with a grid cell that has a value within 2.2", 0), 0u) << f.message();
      EXPECT_NE(f.message().find("The selection and the prediction need at least 10 samples on the grid."),
                std::string::npos);
    }
  }
}

// Radii of 200 and 400 km around samples of a grid of 8 by 6 km take in the
// whole grid: every sample gets the same values, and the field step says so
// as sdo says its zero variables.
TEST(SdSelectionRecord, SdaRadiiBeyondTheGridAreToldConstantAtEverySample) {
  Case k = river_case({}, {200, 400});
  in_degrees(k);
  const auto grid = grid_table(k);
  std::unique_ptr<LoadedTable> base;
  const StepRun f = field_step("sda", k, grid, base);
  ASSERT_EQ(f.r->status, 0) << f.message();
  const auto [said, said_zh] = log_with(f, "constant at every sample");
  EXPECT_EQ(said.rfind("66 of 66 SDA variables are constant at every sample (a_b200t0, a_b200t0.1, ", 0), 0u) << said;
  // All sixty-six are named, the last at the close, never a count of the
  // rest: a user who drops them needs every name.
  const auto listed = [](const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t from = text.find(open) + open.size();
    return text.substr(from, text.find(close, from) - from);
  };
  const auto times = [](const std::string& text, const std::string& mark) {
    size_t n = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(times(listed(said, "(", "), so the selection"), ", "), 65u) << said;
  EXPECT_EQ(said.find(" more"), std::string::npos) << said;
  EXPECT_EQ(said.find("…"), std::string::npos) << said;
  EXPECT_EQ(said_zh.rfind("共 66 个 SDA 变量中，有 66 个在所有样本上都相同（", 0), 0u) << said_zh;
  // The Chinese lists the names with its own mark, never ", ".
  EXPECT_NE(said_zh.find("（a_b200t0、a_b200t0.1、"), std::string::npos) << said_zh;
  EXPECT_EQ(times(listed(said_zh, "（", "）"), "、"), 65u) << said_zh;
  EXPECT_EQ(said_zh.find("另外"), std::string::npos) << said_zh;
  EXPECT_EQ(said_zh.find("…"), std::string::npos) << said_zh;
  EXPECT_EQ(said_zh.find(", "), std::string::npos) << said_zh;
}

// The great-circle distance as sda measures it, operation for operation, so
// a radius can be set to exactly a sample's distance.
double sda_km(double lon1, double lat1, double lon2, double lat2) {
  const double d = 0.017453292519943295;
  const double a_lat = d * lat1, b_lat = d * lat2, a_lon = d * lon1, b_lon = d * lon2;
  const double s1 = std::sin(0.5 * (b_lat - a_lat)), s2 = std::sin(0.5 * (b_lon - a_lon));
  const double h = std::min(1.0, s1 * s1 + (s2 * s2) * (std::cos(a_lat) * std::cos(b_lat)));
  const double c = std::atan2(std::sqrt(h), std::sqrt(1 - h));
  return 6378137 * (c + c) / 1000;
}

// A sample in the river exactly one radius from the nearest valued cell is
// outside that radius in sda and in sdo alike: its variables of the radius
// are left out with the sample named, and sda leaves its value missing. A
// radius the least step larger takes the sample in.
TEST(SdSelectionRecord, ASampleExactlyAtARadiusIsOutsideItInBothToolsets) {
  struct Row {
    const char* method;
    bool wider;  // the radius the least step above the distance
  };
  for (const Row& row : {Row{"sdo", false}, Row{"sdo", true}, Row{"sda", false}, Row{"sda", true}}) {
    const bool sda = std::string(row.method) == "sda";
    // Record 25 lies in the river on row 2, a cell from (2, 2) and (4, 2).
    Case k = river_case({3}, {});
    k.sy.back() = 2;
    if (sda) in_degrees(k);
    double exact = INFINITY;
    for (size_t g = 0; g < k.gx.size(); ++g)
      exact = std::min(exact, sda ? sda_km(k.sx.back(), k.sy.back(), k.gx[g], k.gy[g])
                                  : std::hypot(k.sx.back() - k.gx[g], k.sy.back() - k.gy[g]));
    const double radius = row.wider ? std::nextafter(exact, INFINITY) : exact;
    k.radii = {radius, 2.2 * (sda ? 1.11 : 1)};
    const auto grid = grid_table(k);
    std::unique_ptr<LoadedTable> base;
    const StepRun f = field_step(row.method, k, grid, base);
    ASSERT_EQ(f.r->status, 0) << row.method << f.message();
    const morvex_table& cat = *f.table("catalog");
    const morvex_table& vars = *f.table("variables");
    int small = 0;
    for (int64_t r = 0; r < cat.nrow; ++r) {
      if (text(*column(cat, "category"), r) == "X" || column(cat, "buffer")->values[r] != radius) continue;
      ++small;
      const std::string name = text(*column(cat, "feature"), r);
      EXPECT_EQ(text(*column(cat, "left_out"), r), row.wider ? (sda ? "" : kept_or_zero(f, name)) : "empty radius")
          << row.method << " " << name;
      EXPECT_EQ(text(*column(cat, "left_out_records"), r), row.wider ? "" : "25") << row.method << " " << name;
      if (sda) {
        EXPECT_EQ(std::isnan(column(vars, name)->values[24]), !row.wider) << name;
      }
    }
    EXPECT_GT(small, 0) << row.method;
  }
}

KESTROW_PROPERTY(SdToolsetProperty, SdoStepsAgreeOnWhatTheFieldStepLeftOut, 60, ()) { check_toolset("sdo", false); }

KESTROW_PROPERTY(SdToolsetProperty, SdaStepsAgreeOnWhatTheFieldStepLeftOut, 40, ()) { check_toolset("sda", true); }
