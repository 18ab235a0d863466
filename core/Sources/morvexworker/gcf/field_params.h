#pragma once
// The parameters of the GCF field computation, their checks and canonical form,
// and the small R-compatible sequences and ranks the field stages share. None of
// it depends on the arithmetic flavour.
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::gcf {

struct FieldParams {
  std::vector<double> buffers;
  std::vector<double> probs;
  double d_norm = 0;
  double theta = 2;
  int32_t bins = 10;
  bool vario_exp = true;
  // Empty means the buffer radii.
  std::vector<double> vario_buffers;
  std::vector<double> fine_band;
  std::vector<double> broad_band;
  int32_t gc_neighbours = 23;
  // After every distance in the catalogue's descriptions: " m", " km" or
  // empty when the coordinates' unit is not known.
  std::string unit;
};

// Raises the first failing check as error 1 with both texts.
void check_field_params(const FieldParams& params);
// buffers and probs ascending without duplicates.
void normalise_field_params(FieldParams& params);
// Empty without the variogram variables; otherwise vario_buffers (or buffers)
// ascending without duplicates.
std::vector<double> vario_radii(const FieldParams& params);

// R's rank(x, ties.method = "average") of values without NaN.
std::vector<double> average_ranks(const std::vector<double>& values);
// R's seq(from, to, length.out = n).
std::vector<double> seq_length_out(double from, double to, int64_t n);
// R's seq(from, to, by = by) for a positive step, each value capped at to.
std::vector<double> seq_by_capped(double from, double to, double by);

}  // namespace morvex::gcf
