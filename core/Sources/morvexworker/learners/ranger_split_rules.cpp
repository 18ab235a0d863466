// The regression tree's split rules besides the variance rule: extra trees
// (random thresholds and random level sets), maximally selected rank
// statistics, beta log-likelihood and Poisson deviance.
#include <algorithm>
#include <cmath>
#include <limits>

#include "learners/ranger_maxstat.h"
#include "learners/ranger_tree.h"
#include "learners/ranger_tree_internal.h"
#include "learners/ranger_utility.h"

namespace ranger {

using tree_internal::decreaseOf;
using tree_internal::levelInSet;
using tree_internal::orderedColumn;

// Adds the responses in the current order of sampleIDs and gives 0 for an empty range. The scans
// subtract one side's sum from this total to get the other side's, so no scan has to add up both.
double TreeRegression::nodeSum(uint64_t nodeID) const {
  double sum = 0;
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) sum += data->y(sampleIDs[pos]);
  return sum;
}

// Returns true when the node must stay a leaf. The scans share the three best variables by
// reference and overwrite them only for a strictly greater score, so of equal scores the earlier
// candidate wins.
bool TreeRegression::bestExtraTreesSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates) {
  const uint64_t n = nodeEnd[nodeID] - nodeStart[nodeID];
  const double sumNode = nodeSum(nodeID);
  double bestDecrease = -1;
  uint64_t bestVariable = 0;
  double bestValue = 0;
  // With fewer rows than two minimal buckets no split can fill both sides: at a minimum of 5, a
  // node of 9 rows is not scanned, bestDecrease stays at -1 and the node becomes a leaf.
  if (n >= 2 * static_cast<uint64_t>((*minBucket)[0])) {
    for (uint64_t v : candidates) {
      if (orderedColumn(data, v)) {
        randomThresholdScan(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
      } else {
        randomPartitionScan(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
      }
    }
  }
  if (bestDecrease < 0) return true;
  storeSplit(nodeID, bestVariable, bestValue, bestDecrease, sumNode);
  return false;
}

// Draws k thresholds inside the node's value range, gathers the right side of each in one pass
// over the rows, then scores them. The left side is whatever the right side leaves of n and
// sumNode.
void TreeRegression::randomThresholdScan(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n,
                                         double& bestValue, uint64_t& bestVariable, double& bestDecrease) {
  double min = 0;
  double max = 0;
  data->valueRange(min, max, sampleIDs, variable, nodeStart[nodeID], nodeEnd[nodeID]);
  // Leaving before the draws means a constant column takes no numbers from the generator; the test
  // that follows the generator step by step depends on this.
  if (min == max) return;
  const uint64_t k = numRandomSplits;
  std::vector<double>& thresholds = valueScratch;
  thresholds.resize(k);
  // Maps a unit draw onto the range: with min 1, max 2 and a draw of 0.25 the threshold is 1.25.
  for (uint64_t j = 0; j < k; ++j) thresholds[j] = std::fma(max - min, uniformUnit(generator), min);
  if (k > 1) std::sort(thresholds.begin(), thresholds.end());

  std::vector<uint64_t> localCounts;
  std::vector<double> localSums;
  uint64_t* counts;
  double* sums;
  // prepareSplitBuffers leaves the shared buckets empty under memory saving, so this scan brings
  // its own. Otherwise they hold at least numRandomSplits entries for this rule, and the first k
  // are zeroed because an earlier candidate may have filled them.
  if (memorySaving) {
    localCounts.assign(k, 0);
    localSums.assign(k, 0);
    counts = localCounts.data();
    sums = localSums.data();
  } else {
    std::fill(bucketCounts.begin(), bucketCounts.begin() + static_cast<std::ptrdiff_t>(k), 0);
    std::fill(bucketSums.begin(), bucketSums.begin() + static_cast<std::ptrdiff_t>(k), 0);
    counts = bucketCounts.data();
    sums = bucketSums.data();
  }
  // Entry j gathers the samples right of threshold j; the thresholds ascend,
  // so a sample's walk stops at the first one not below its value.
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
    const uint64_t s = sampleIDs[pos];
    const double x = data->x(s, variable);
    const double y = data->y(s);
    // With thresholds 2, 4, 6 a value of 5 is counted at entries 0 and 1. A value equal to a
    // threshold stays left, the same side goesRight gives it.
    for (uint64_t j = 0; j < k && thresholds[j] < x; ++j) {
      ++counts[j];
      sums[j] += y;
    }
  }
  const uint64_t minB = (*minBucket)[0];
  for (uint64_t j = 0; j < k; ++j) {
    const uint64_t nRight = counts[j];
    const uint64_t nLeft = n - nRight;
    // The two zero tests matter when the minimum bucket is 0, where the other two would let an
    // empty side through to the division by its count.
    if (nRight == 0 || nLeft == 0 || nRight < minB || nLeft < minB) continue;
    double d = decreaseOf(sumNode - sums[j], nLeft, sumNode, n);
    regularize(d, variable);
    if (d > bestDecrease) {
      bestValue = thresholds[j];
      bestVariable = variable;
      bestDecrease = d;
    }
  }
}

// Tries random sets of levels, each written as a bit mask in which bit p stands for position p
// among the column's unique values. Rows whose level is in the set go right.
void TreeRegression::randomPartitionScan(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n,
                                         double& bestValue, uint64_t& bestVariable, double& bestDecrease) {
  const uint64_t u = data->unpermutedColumn(variable);
  const uint64_t levels = data->uniqueValues[u].size();
  std::vector<bool> inNodeMark(levels, false);
  const uint32_t* index = data->valueIndex.data() + u * data->numRows;
  const bool shadow = variable >= data->numCols;
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
    const uint64_t s = sampleIDs[pos];
    // A shadow column has no index of its own; it reads the real column's index at the permuted
    // row.
    inNodeMark[index[shadow ? data->permutedRows[s] : s]] = true;
  }
  std::vector<uint64_t> inNode;
  std::vector<uint64_t> outNode;
  for (uint64_t p = 0; p < levels; ++p) (inNodeMark[p] ? inNode : outNode).push_back(p);

  const uint64_t minB = (*minBucket)[0];
  for (uint32_t draw = 0; draw < numRandomSplits; ++draw) {
    uint64_t set = 0;
    if (inNode.size() >= 2) {
      // The range leaves out 0 and the full mask, so each side gets at least one level present in
      // the node. With 3 present levels r runs from 1 to 6, and r = 5 picks the first and third of
      // them.
      const uint64_t r = uniformIndex(generator, 1, (uint64_t{1} << inNode.size()) - 2);
      for (uint64_t p = 0; p < inNode.size(); ++p) {
        if ((r >> p) & 1) set |= uint64_t{1} << inNode[p];
      }
    }
    if (outNode.size() >= 2) {
      // Levels absent from the node may take any pattern, none and all included. They do not
      // change this node's tally, but they decide where a row with such a level goes when it is
      // later sent down the tree.
      const uint64_t r = uniformIndex(generator, 0, (uint64_t{1} << outNode.size()) - 1);
      for (uint64_t p = 0; p < outNode.size(); ++p) {
        if ((r >> p) & 1) set |= uint64_t{1} << outNode[p];
      }
    }
    const double setValue = static_cast<double>(set);
    uint64_t nRight = 0;
    double sumRight = 0;
    for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
      const uint64_t s = sampleIDs[pos];
      if (levelInSet(data->x(s, variable), setValue)) {
        ++nRight;
        sumRight += data->y(s);
      }
    }
    const uint64_t nLeft = n - nRight;
    if (nLeft < minB || nRight < minB) continue;
    double d = decreaseOf(sumNode - sumRight, nLeft, sumNode, n);
    regularize(d, variable);
    if (d > bestDecrease) {
      bestValue = setValue;
      bestVariable = variable;
      bestDecrease = d;
    }
  }
}

// Works on ranks of the responses. Each candidate yields its strongest cut and a p-value, the
// p-values are adjusted together for the number of candidates, and the node splits only if the
// winner's adjusted value is at most alpha. Returns true for a leaf.
bool TreeRegression::bestMaxstatSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates) {
  const uint64_t start = nodeStart[nodeID];
  const uint64_t n = nodeEnd[nodeID] - start;
  std::vector<double> responses(n);
  for (uint64_t i = 0; i < n; ++i) responses[i] = data->y(sampleIDs[start + i]);
  const std::vector<double> scores = averageRanks(responses);

  std::vector<double> pvalues;
  std::vector<double> cuts;
  std::vector<uint64_t> variables;
  std::vector<double> statistics;
  std::vector<double> x(n);
  for (uint64_t v : candidates) {
    for (uint64_t i = 0; i < n; ++i) x[i] = data->x(sampleIDs[start + i], v);
    const std::vector<uint64_t> order = Data::orderIndices(x, false);
    double statistic = -1;
    double cut = -1;
    maxstatCut(scores, x, order, statistic, cut, minprop, 1 - minprop);
    // A statistic of -1 means no cut was found, as for a constant column. Such a candidate is left
    // out of the lists and so does not count in the adjustment either.
    if (statistic > -1) {
      const std::vector<uint64_t> leftCounts = countLeftOfCuts(x, order);
      const double p92 = lausen92PValue(statistic, minprop, 1 - minprop);
      const double p94 = lausen94PValue(statistic, minprop, 1 - minprop, n, leftCounts);
      // Both approximations are computed and the smaller is kept; if p94 is NaN the comparison
      // fails and p92 is used.
      pvalues.push_back(p94 < p92 ? p94 : p92);
      cuts.push_back(cut);
      variables.push_back(v);
      statistics.push_back(statistic);
    }
  }
  double bestAdjusted = std::numeric_limits<double>::max();
  uint64_t best = 0;
  if (!pvalues.empty()) {
    const std::vector<double> adjusted = benjaminiHochberg(pvalues);
    double smallest = std::numeric_limits<double>::max();
    for (uint64_t i = 0; i < pvalues.size(); ++i) {
      // The winner is chosen by raw p-value because adjusted ones can tie: raw values 0.03 and
      // 0.04 can both adjust to 0.056. Among equal raw values the first candidate wins.
      if (pvalues[i] < smallest) {
        smallest = pvalues[i];
        best = i;
      }
    }
    bestAdjusted = adjusted[best];
  }
  // Written as a negated comparison so that a NaN also gives a leaf. Without any usable candidate
  // bestAdjusted is still the largest double, which ends here too.
  if (!(bestAdjusted <= alpha)) return true;
  splitVariables[nodeID] = variables[best];
  splitValues[nodeID] = cuts[best];
  if (saveNodeStats) nodeSplitStats[nodeID] = statistics[best];
  // The maxstat rule credits its statistic as it is, without the node's term.
  if (importanceMode == 1 || importanceMode == 5) creditImportance(variables[best], statistics[best]);
  return false;
}

// Scores are log-likelihoods and may be negative, so the search starts at minus infinity instead
// of -1, and a best that is still infinite means that no threshold qualified.
bool TreeRegression::bestBetaSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates) {
  const uint64_t n = nodeEnd[nodeID] - nodeStart[nodeID];
  const double sumNode = nodeSum(nodeID);
  double bestDecrease = -std::numeric_limits<double>::infinity();
  uint64_t bestVariable = 0;
  double bestValue = 0;
  if (n >= 2 * static_cast<uint64_t>((*minBucket)[0])) {
    for (uint64_t v : candidates) scanBeta(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
  }
  if (std::isinf(bestDecrease)) return true;
  storeSplit(nodeID, bestVariable, bestValue, bestDecrease, sumNode);
  return false;
}

// Treats every gap between neighbouring distinct values as a threshold and fits a beta
// distribution to each side by its mean and variance. Each threshold that passes the size test
// costs up to two further passes over the node's rows.
void TreeRegression::scanBeta(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                              uint64_t& bestVariable, double& bestDecrease) {
  std::vector<double>& values = valueScratch;
  data->collectValues(values, sampleIDs, variable, nodeStart[nodeID], nodeEnd[nodeID]);
  const uint64_t k = values.size();
  if (k < 2) return;
  std::vector<uint64_t> localCounts;
  std::vector<double> localSums;
  uint64_t* counts;
  double* sums;
  if (memorySaving) {
    // There are k - 1 entries for k values, since nothing lies right of the largest one.
    localCounts.assign(k - 1, 0);
    localSums.assign(k - 1, 0);
    counts = localCounts.data();
    sums = localSums.data();
  } else {
    std::fill(bucketCounts.begin(), bucketCounts.begin() + static_cast<std::ptrdiff_t>(k - 1), 0);
    std::fill(bucketSums.begin(), bucketSums.begin() + static_cast<std::ptrdiff_t>(k - 1), 0);
    counts = bucketCounts.data();
    sums = bucketSums.data();
  }
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
    const uint64_t s = sampleIDs[pos];
    const double x = data->x(s, variable);
    const double y = data->y(s);
    // Entry j collects the rows above values[j]: for values 1, 2, 3, 4 a row at 3 adds to entries
    // 0 and 1.
    for (uint64_t j = 0; j + 1 < k && x > values[j]; ++j) {
      ++counts[j];
      sums[j] += y;
    }
  }
  constexpr double eps = 0x1p-52;
  // Each side needs two rows whatever the configured minimum, because the variances below divide
  // by the count less one.
  const uint64_t minB = std::max<uint64_t>((*minBucket)[0], 2);
  for (uint64_t j = 0; j + 1 < k; ++j) {
    const uint64_t nRight = counts[j];
    const uint64_t nLeft = n - nRight;
    if (nRight < minB || nLeft < minB) continue;
    const double meanRight = sums[j] / static_cast<double>(nRight);
    const double meanLeft = (sumNode - sums[j]) / static_cast<double>(nLeft);
    double varRight = 0;
    double varLeft = 0;
    for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
      const uint64_t s = sampleIDs[pos];
      const double y = data->y(s);
      if (data->x(s, variable) > values[j]) {
        varRight = std::fma(y - meanRight, y - meanRight, varRight);
      } else {
        varLeft = std::fma(y - meanLeft, y - meanLeft, varLeft);
      }
    }
    varRight /= static_cast<double>(nRight - 1);
    varLeft /= static_cast<double>(nLeft - 1);
    // A side without spread has no beta precision.
    if (varRight < eps || varLeft < eps) continue;
    // Precision from mean and variance: responses 0.4 and 0.6 have mean 0.5 and variance 0.02,
    // which gives 0.25 / 0.02 - 1 = 11.5.
    const double phiRight = meanRight * (1 - meanRight) / varRight - 1;
    const double phiLeft = meanLeft * (1 - meanLeft) / varLeft - 1;
    double right = 0;
    double left = 0;
    for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
      const uint64_t s = sampleIDs[pos];
      const double y = data->y(s);
      if (data->x(s, variable) > values[j]) {
        right += betaLogLikelihood(y, meanRight, phiRight);
      } else {
        left += betaLogLikelihood(y, meanLeft, phiLeft);
      }
    }
    double l = right + left;
    if (std::isnan(l)) continue;
    regularizeByDivision(l, variable);
    if (l > bestDecrease) {
      bestValue = 0.5 * (values[j] + values[j + 1]);
      // Between two neighbouring doubles the midpoint can round up to the larger one. Rows at that
      // value would then pass x <= split and go left, so the lower value serves as threshold
      // instead.
      if (bestValue == values[j + 1]) bestValue = values[j];
      bestVariable = variable;
      bestDecrease = l;
    }
  }
}

bool TreeRegression::bestPoissonSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates) {
  const uint64_t n = nodeEnd[nodeID] - nodeStart[nodeID];
  const double sumNode = nodeSum(nodeID);
  double bestDecrease = -std::numeric_limits<double>::infinity();
  uint64_t bestVariable = 0;
  double bestValue = 0;
  if (n >= 2 * static_cast<uint64_t>((*minBucket)[0])) {
    for (uint64_t v : candidates) scanPoisson(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
  }
  if (std::isinf(bestDecrease)) return true;
  storeSplit(nodeID, bestVariable, bestValue, bestDecrease, sumNode);
  return false;
}

// Buckets the rows by distinct value and walks the buckets upwards with a running left side. The
// score is each side's sum times the logarithm of its mean, so a greater score means a better fit.
void TreeRegression::scanPoisson(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                                 uint64_t& bestVariable, double& bestDecrease) {
  std::vector<double>& values = valueScratch;
  data->collectValues(values, sampleIDs, variable, nodeStart[nodeID], nodeEnd[nodeID]);
  const uint64_t k = values.size();
  if (k < 2) return;
  std::vector<uint64_t> localCounts;
  std::vector<double> localSums;
  uint64_t* counts;
  double* sums;
  if (memorySaving) {
    localCounts.assign(k, 0);
    localSums.assign(k, 0);
    counts = localCounts.data();
    sums = localSums.data();
  } else {
    std::fill(bucketCounts.begin(), bucketCounts.begin() + static_cast<std::ptrdiff_t>(k), 0);
    std::fill(bucketSums.begin(), bucketSums.begin() + static_cast<std::ptrdiff_t>(k), 0);
    counts = bucketCounts.data();
    sums = bucketSums.data();
  }
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) {
    const uint64_t s = sampleIDs[pos];
    const uint64_t b =
        static_cast<uint64_t>(std::lower_bound(values.begin(), values.end(), data->x(s, variable)) - values.begin());
    sums[b] += data->y(s);
    ++counts[b];
  }
  const uint64_t minB = (*minBucket)[0];
  uint64_t nLeft = 0;
  double sumLeft = 0;
  for (uint64_t j = 0; j + 1 < k; ++j) {
    // An empty bucket moves no row to the left, so it would only repeat the previous split.
    if (counts[j] == 0) continue;
    nLeft += counts[j];
    if (nLeft == n) break;
    sumLeft += sums[j];
    const uint64_t nRight = n - nLeft;
    if (nLeft < minB || nRight < minB) continue;
    const double sumRight = sumNode - sumLeft;
    // A side whose sum is 0 adds 0, where the formula would give 0 times minus infinity, a NaN.
    // For responses 0, 0 | 4, 4 the score is 0 + 8 log 4, about 11.09.
    double l = (sumLeft != 0 ? sumLeft * std::log(sumLeft / static_cast<double>(nLeft)) : 0) +
               (sumRight != 0 ? sumRight * std::log(sumRight / static_cast<double>(nRight)) : 0);
    if (std::isnan(l)) continue;
    // A factor below 1 has to lower the score whatever its sign: with 0.5, a score of 6 is
    // multiplied down to 3, while -6 is divided down to -12.
    if (l > 0) {
      regularize(l, variable);
    } else {
      regularizeByDivision(l, variable);
    }
    if (l > bestDecrease) {
      bestValue = 0.5 * (values[j] + values[j + 1]);
      if (bestValue == values[j + 1]) bestValue = values[j];
      bestVariable = variable;
      bestDecrease = l;
    }
  }
}

}  // namespace ranger
