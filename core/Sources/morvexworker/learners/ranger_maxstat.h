#pragma once
// Maximally selected rank statistics for the maxstat split rule: the best cut
// of one predictor, the p-value approximations of Lausen and Schumacher (1992)
// and Lausen, Sauerbrei and Schumacher (1994), and the Benjamini-Hochberg
// adjustment across the candidate predictors.
#include <cstdint>
#include <vector>

namespace ranger {

// The largest standardised difference of left score sums over the admissible
// cuts of x (walked in the ascending order given), and the midpoint of that
// cut; both -1 when no cut is admissible.
void maxstatCut(const std::vector<double>& scores, const std::vector<double>& x, const std::vector<uint64_t>& order,
                double& statistic, double& cut, double minprop, double maxprop);

// Per distinct value of x, ascending: the number of samples at or below it.
std::vector<uint64_t> countLeftOfCuts(const std::vector<double>& x, const std::vector<uint64_t>& order);

double lausen92PValue(double b, double minprop, double maxprop);
double lausen94PValue(double b, double minprop, double maxprop, uint64_t n, const std::vector<uint64_t>& leftCounts);

// Adjusted p-values in the input order.
std::vector<double> benjaminiHochberg(const std::vector<double>& pvalues);

// The average ranks (from 1) of the values, ties sharing the mean of their ranks.
std::vector<double> averageRanks(const std::vector<double>& values);

}  // namespace ranger
