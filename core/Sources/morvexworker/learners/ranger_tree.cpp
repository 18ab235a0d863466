/*
 * Grows regression trees over a shared data set, then finds leaves and permutation importance with
 * them. After init has stored its borrowed pointers and made the root, grow draws the in-bag rows
 * and handles nodes in order of creation. A node is a range of sampleIDs; splitNode asks the split
 * rule for a threshold and partitions that range in place, moving sampleResponses along with it.
 * Leaves keep their prediction in splitValues. Permutation importance reads the leaves that
 * predict left in terminalNodes for the out-of-bag rows, so predict has to run first.
 */
#include "learners/ranger_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "learners/ranger_tree_internal.h"
#include "learners/ranger_utility.h"

namespace ranger {

using tree_internal::decreaseOf;
using tree_internal::bestOfSplits;
using tree_internal::VectorBest;
using tree_internal::levelInSet;
using tree_internal::orderedColumn;

// Rounds up to whole words, so 65 variables take 2. A fresh vector is assigned because atomics can
// be neither copied nor moved; that replacement is not atomic itself, so it must be finished
// before other threads call test or set.
void VariableBits::assign(uint64_t count) {
  count_ = count;
  words_ = std::vector<std::atomic<uint64_t>>((count + 63) / 64);
  for (auto& w : words_) w.store(0);
}

bool VariableBits::test(uint64_t i) const { return (words_[i / 64].load() >> (i % 64)) & 1; }

// The atomic OR keeps bits that other threads set in the same word at the same moment; a separate
// load and store could lose them.
void VariableBits::set(uint64_t i) { words_[i / 64].fetch_or(uint64_t{1} << (i % 64)); }

namespace {

// Empty lists that init substitutes for null arguments, so the code after it tests empty() and
// needs no null checks.
const std::vector<double> kNoDoubles;
const std::vector<uint64_t> kNoIndices;

}  // namespace

Tree::Tree() : generator(5489u) {}

// Takes finished arrays, which is enough for leafOf and for predict over all rows of a given data
// set. The data pointer and the options are set by init alone.
Tree::Tree(std::vector<std::vector<uint64_t>> childNodes_, std::vector<uint64_t> splitVariables_,
           std::vector<double> splitValues_)
    : splitVariables(std::move(splitVariables_)),
      splitValues(std::move(splitValues_)),
      childNodes(std::move(childNodes_)),
      generator(5489u) {}

Tree::~Tree() = default;

// Keeps pointers, not copies, so the caller's vectors must live as long as the tree uses them. The
// minimum node size, minimum bucket and sample fraction get no empty substitute and must not be
// null.
void Tree::init(const Data* data_, uint32_t mtry_, uint64_t numSamples_, uint32_t seed,
                const std::vector<uint64_t>* alwaysSplitVariables_, const std::vector<double>* splitSelectWeights_,
                uint32_t importanceMode_, const std::vector<uint32_t>* minNodeSize_,
                const std::vector<uint32_t>* minBucket_, bool withReplacement_, bool memorySaving_,
                uint32_t splitRule_, const std::vector<double>* caseWeights_,
                const std::vector<uint64_t>* manualInbag_, bool keepInbag_,
                const std::vector<double>* sampleFraction_, double alpha_, double minprop_, double poissonTau_,
                bool holdout_, uint32_t numRandomSplits_, uint32_t maxDepth_,
                const std::vector<double>* regularizationFactors_, bool regularizationUseDepth_,
                VariableBits* variablesUsed_, bool saveNodeStats_) {
  data = data_;
  mtry = mtry_;
  numSamples = numSamples_;
  alwaysSplitVariables = alwaysSplitVariables_ != nullptr ? alwaysSplitVariables_ : &kNoIndices;
  splitSelectWeights = splitSelectWeights_ != nullptr ? splitSelectWeights_ : &kNoDoubles;
  importanceMode = importanceMode_;
  minNodeSize = minNodeSize_;
  minBucket = minBucket_;
  withReplacement = withReplacement_;
  memorySaving = memorySaving_;
  splitRule = splitRule_;
  caseWeights = caseWeights_ != nullptr ? caseWeights_ : &kNoDoubles;
  manualInbag = manualInbag_ != nullptr ? manualInbag_ : &kNoIndices;
  keepInbag = keepInbag_;
  sampleFraction = sampleFraction_;
  alpha = alpha_;
  minprop = minprop_;
  poissonTau = poissonTau_;
  holdout = holdout_;
  numRandomSplits = numRandomSplits_;
  maxDepth = maxDepth_;
  regularizationFactors = regularizationFactors_ != nullptr ? regularizationFactors_ : &kNoDoubles;
  regularizationUseDepth = regularizationUseDepth_;
  variablesUsed = variablesUsed_;
  saveNodeStats = saveNodeStats_;
  childNodes.assign(data->hasMissing ? 3 : 2, {});
  // The root is added after childNodes and saveNodeStats are set, since addEmptyNode reads both to
  // decide which lists to extend.
  addEmptyNode();
  generator.seed(seed);
  regularization = !regularizationFactors->empty();
}

// Extends every per-node list by one so that they stay parallel. The zeros in the child lists mark
// a leaf, which works because node 0 is the root and never a child.
void Tree::addEmptyNode() {
  splitVariables.push_back(0);
  splitValues.push_back(0.0);
  for (auto& list : childNodes) list.push_back(0);
  nodeStart.push_back(0);
  nodeEnd.push_back(0);
  if (saveNodeStats) {
    nodeSampleCounts.push_back(0);
    nodeSplitStats.push_back(0.0);
  }
  addEmptyNodeExtra();
}

void Tree::grow(std::vector<double>* importance_) {
  prepareSplitBuffers();
  importance = importance_;
  // Case weights take precedence over class-wise fractions, those over manual in-bag counts, and
  // uniform sampling is what remains.
  if (!caseWeights->empty()) {
    if (withReplacement) {
      sampleWeightedWithReplacement();
    } else {
      sampleWeightedWithoutReplacement();
    }
  } else if (sampleFraction->size() > 1) {
    if (withReplacement) {
      sampleClassWiseWithReplacement();
    } else {
      sampleClassWiseWithoutReplacement();
    }
  } else if (!manualInbag->empty()) {
    sampleManual();
  } else if (withReplacement) {
    sampleWithReplacement();
  } else {
    sampleWithoutReplacement();
  }
  sampleResponses.resize(sampleIDs.size());
  sideScratch.resize(sampleIDs.size());
  // Responses are copied in bag order so that the scans read them by position; from here on both
  // arrays must be permuted together.
  for (uint64_t pos = 0; pos < sampleIDs.size(); ++pos) sampleResponses[pos] = data->y(sampleIDs[pos]);
  nodeStart[0] = 0;
  nodeEnd[0] = sampleIDs.size();
  depth = 0;
  // Counts the nodes still to be handled. A leaf closes one; a split closes one and opens two, a
  // net gain of one, so the loop ends after the last leaf.
  uint64_t open = 1;
  uint64_t i = 0;
  while (open > 0) {
    if (splitNode(i)) {
      --open;
    } else {
      ++open;
      // The first split at or beyond lastLeftNode opens a new level, whose first node is the left
      // child just made. After the root splits into 1 and 2, lastLeftNode is 1; when node 1 then
      // splits into 3 and 4 it becomes 3, and a split of node 2 no longer changes the depth.
      if (i >= lastLeftNode) {
        lastLeftNode = splitValues.size() - 2;
        ++depth;
      }
    }
    ++i;
  }
  // The node ranges refer to nothing once these are gone, so leafValue can only be called during
  // growth. The out-of-bag list is kept for prediction and importance.
  sampleIDs.clear();
  sampleIDs.shrink_to_fit();
  sampleResponses.clear();
  sampleResponses.shrink_to_fit();
  sideScratch.clear();
  sideScratch.shrink_to_fit();
  candidateScratch.clear();
  candidateScratch.shrink_to_fit();
  candidatePool.clear();
  candidatePool.shrink_to_fit();
  releaseSplitBuffers();
}

// Lists the rows outside the bag, or with weightZero the rows of case weight 0 regardless of the
// draw. Needs inbagCounts filled, and frees it at the end unless the caller asked to keep it.
void Tree::oobFromCounts(bool weightZero) {
  oobSamples.clear();
  for (uint64_t s = 0; s < numSamples; ++s) {
    if (weightZero ? (*caseWeights)[s] == 0 : inbagCounts[s] == 0) oobSamples.push_back(s);
  }
  numOobSamples = oobSamples.size();
  if (!keepInbag) {
    inbagCounts.clear();
    inbagCounts.shrink_to_fit();
  }
}

void Tree::sampleWithReplacement() {
  // The product is cut down to a whole number: 10 rows at a fraction of 0.63 give 6 draws.
  const auto nbag = static_cast<uint64_t>(static_cast<double>(numSamples) * (*sampleFraction)[0]);
  sampleIDs.reserve(nbag);
  inbagCounts.assign(numSamples, 0);
  for (uint64_t i = 0; i < nbag; ++i) {
    const uint64_t d = uniformIndex(generator, 0, numSamples - 1);
    sampleIDs.push_back(d);
    ++inbagCounts[d];
  }
  oobFromCounts(false);
}

void Tree::sampleWithoutReplacement() {
  const auto nbag = static_cast<uint64_t>(static_cast<double>(numSamples) * (*sampleFraction)[0]);
  // A copy of the generator: the tree's own stream does not advance.
  std::mt19937_64 copy = generator;
  shuffleSplit(sampleIDs, oobSamples, numSamples, nbag, copy);
  numOobSamples = oobSamples.size();
  // shuffleSplit already delivers both lists, so the counts are built only on request: 1 for all
  // rows, then 0 for those out of the bag.
  if (keepInbag) {
    inbagCounts.assign(numSamples, 1);
    for (uint64_t s : oobSamples) inbagCounts[s] = 0;
  }
}

void Tree::sampleWeightedWithReplacement() {
  const auto nbag = static_cast<uint64_t>(static_cast<double>(numSamples) * (*sampleFraction)[0]);
  const std::vector<double> running = runningWeightSums(*caseWeights);
  sampleIDs.reserve(nbag);
  inbagCounts.assign(numSamples, 0);
  for (uint64_t i = 0; i < nbag; ++i) {
    // The running sums are built once, and each draw turns one unit number into a row by weight. A
    // row may come up repeatedly, hence the increment below.
    const uint64_t d = weightedIndex(running, uniformUnit(generator));
    sampleIDs.push_back(d);
    ++inbagCounts[d];
  }
  oobFromCounts(holdout);
}

void Tree::sampleWeightedWithoutReplacement() {
  const auto nbag = static_cast<uint64_t>(static_cast<double>(numSamples) * (*sampleFraction)[0]);
  drawDistinctWeighted(sampleIDs, generator, numSamples - 1, nbag, *caseWeights);
  inbagCounts.assign(numSamples, 0);
  // The rows drawn are distinct, so a count is either 0 or 1.
  for (uint64_t s : sampleIDs) inbagCounts[s] = 1;
  oobFromCounts(holdout);
}

// Takes the number of copies of each row from the caller: counts 2, 0, 1 give the bag 0, 0, 2
// before the shuffle. The list must have no more entries than there are samples, as inbagCounts is
// written at each of its positions.
void Tree::sampleManual() {
  inbagCounts.assign(numSamples, 0);
  for (uint64_t i = 0; i < manualInbag->size(); ++i) {
    for (uint64_t c = 0; c < (*manualInbag)[i]; ++c) sampleIDs.push_back(i);
    inbagCounts[i] = (*manualInbag)[i];
  }
  standardShuffle(sampleIDs, generator);
  oobFromCounts(false);
}

std::vector<uint64_t> Tree::drawCandidateVariables() {
  std::vector<uint64_t> result;
  drawCandidateVariables(result);
  return result;
}

void Tree::drawCandidateVariables(std::vector<uint64_t>& result) {
  // Mode 5 doubles the variables: numbers from numCols upwards are shadow copies that read a real
  // column at permuted rows.
  const uint64_t numVars = data->numCols * (importanceMode == 5 ? 2 : 1);
  result.clear();
  if (!splitSelectWeights->empty()) {
    drawDistinctWeighted(result, generator, numVars - 1, mtry, *splitSelectWeights);
  } else if (!alwaysSplitVariables->empty()) {
    // The variables that are always tried are skipped in the draw, because they are appended below
    // and would otherwise appear twice.
    drawDistinctSkipping(result, generator, numVars, *alwaysSplitVariables, mtry);
  } else {
    sampleIndices(result, generator, numVars, mtry, &candidatePool);
  }
  result.insert(result.end(), alwaysSplitVariables->begin(), alwaysSplitVariables->end());
}

// The negated comparison sends a NaN to the right, while a value equal to the threshold goes left.
// For an unordered column the split is a set of levels, and membership means right.
bool Tree::goesRight(bool ordered, double x, double split) const {
  return ordered ? !(x <= split) : levelInSet(x, split);
}

bool Tree::splitNode(uint64_t nodeID) {
  // Drawn before the leaf tests, so even a node that turns out to be a leaf advances the
  // generator. Moving this below them would change every later draw.
  drawCandidateVariables(candidateScratch);
  missingGoRight = false;
  if (splitNodeRule(nodeID, candidateScratch)) return true;
  const uint64_t v = splitVariables[nodeID];
  const double t = splitValues[nodeID];
  // The tree records the real column, while v keeps the shadow number, so the partition below
  // still uses the permuted values on which the split was chosen.
  splitVariables[nodeID] = data->unpermutedColumn(v);
  // The index is taken before addEmptyNode lengthens the lists. Left and right children are thus
  // neighbours, which grow relies on when it finds a level's first node from the list size.
  const uint64_t left = splitValues.size();
  childNodes[0][nodeID] = left;
  addEmptyNode();
  nodeStart[left] = nodeStart[nodeID];
  const uint64_t right = splitValues.size();
  childNodes[1][nodeID] = right;
  addEmptyNode();
  nodeStart[right] = nodeEnd[nodeID];
  const bool ordered = orderedColumn(data, v);
  uint64_t* ids = sampleIDs.data();
  double* responses = sampleResponses.data();
  uint64_t pos = nodeStart[nodeID];
  uint64_t end = nodeEnd[nodeID];
  // Each row's side first, from loads that do not wait on each other, so that
  // a mispredicted swap below waits on one byte, not on a row's value.
  uint8_t* side = sideScratch.data();
  // The common case reads the column directly with the same test as goesRight; shadow and
  // unordered columns take the general path.
  if (ordered && v < data->numCols) {
    const double* column = data->column(v);
    for (uint64_t p = pos; p < end; ++p) side[p] = !(column[ids[p]] <= t);
  } else {
    for (uint64_t p = pos; p < end; ++p) side[p] = goesRight(ordered, data->x(ids[p], v), t);
  }
  while (pos < end) {
    // The row swapped in from the back has not been placed yet, so its side is copied and pos
    // stays. For rows a, b, c with sides 1, 0, 1 the order becomes c, b, a, then b, c, a, which
    // leaves b on the left.
    if (side[pos] != 0) {
      --end;
      std::swap(ids[pos], ids[end]);
      std::swap(responses[pos], responses[end]);
      side[pos] = side[end];
    } else {
      ++pos;
    }
  }
  // The two positions have met at the first right-hand row, which replaces the provisional start
  // given above.
  nodeStart[right] = end;
  nodeEnd[left] = nodeStart[right];
  nodeEnd[right] = nodeEnd[nodeID];
  return false;
}

// Follows the child links until both are 0. At splits on permutedVariable the value comes from
// permutedSample instead, which permutes one column without touching the data.
uint64_t Tree::leafOf(const Data* d, uint64_t sample, uint64_t permutedVariable, uint64_t permutedSample) const {
  uint64_t node = 0;
  while (childNodes[0][node] != 0 || childNodes[1][node] != 0) {
    const uint64_t v = splitVariables[node];
    const uint64_t from = v == permutedVariable ? permutedSample : sample;
    node = goesRight(orderedColumn(d, v), d->x(from, v), splitValues[node]) ? childNodes[1][node]
                                                                             : childNodes[0][node];
  }
  return node;
}

// Stores leaf numbers, not predictions. With oobOnly, entry k belongs to oobSamples[k], the
// pairing predictionAccuracy expects.
void Tree::predict(const Data* d, bool oobOnly) {
  const uint64_t n = oobOnly ? numOobSamples : d->numRows;
  terminalNodes.assign(n, 0);
  // No column has this number, so leafOf never switches to the other sample.
  const uint64_t none = ~uint64_t{0};
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t sample = oobOnly ? oobSamples[k] : k;
    terminalNodes[k] = leafOf(d, sample, none, sample);
  }
}

// For each column used by the tree, shuffles its values among the out-of-bag rows and adds the
// loss of accuracy to the caller's totals. The tree must have been grown here with its data still
// available.
void Tree::accumulatePermutationImportance(std::vector<double>& importance_, std::vector<double>& variance,
                                           std::vector<double>& casewise) {
  std::vector<double> e0;
  std::vector<double> e1;
  if (importanceMode == 6) {
    e0.assign(numOobSamples, 0);
    e1.assign(numOobSamples, 0);
  }
  // The baseline uses the terminalNodes that predict left for the out-of-bag rows, so it has to be
  // taken before they are reset on the next line.
  const double a0 = predictionAccuracy(importanceMode == 6 ? &e0 : nullptr);
  terminalNodes.assign(numOobSamples, 0);
  std::vector<uint64_t> permutation = oobSamples;
  std::vector<bool> used(data->numCols, false);
  // Leaves hold 0 here, so column 0 is marked even if no node splits on it; permuting it then
  // leaves every path as it was.
  for (uint64_t v : splitVariables) {
    if (v < used.size()) used[v] = true;
  }
  for (uint64_t j = 0; j < data->numCols; ++j) {
    if (!used[j]) continue;
    // Shuffles on from the previous column's order instead of starting again from oobSamples, so
    // the result depends on the order of the columns.
    standardShuffle(permutation, generator);
    for (uint64_t k = 0; k < numOobSamples; ++k) terminalNodes[k] = leafOf(data, oobSamples[k], j, permutation[k]);
    const double a1 = predictionAccuracy(importanceMode == 6 ? &e1 : nullptr);
    const double d = a0 - a1;
    importance_[j] += d;
    // Mode 2 gathers squared differences and mode 4 weights them by the number of out-of-bag rows.
    // In mode 6 the table holds one column after another: with 100 samples, column 2 and sample 7
    // meet at entry 207.
    if (importanceMode == 2) {
      variance[j] = std::fma(d, d, variance[j]);
    } else if (importanceMode == 4) {
      variance[j] = std::fma(d * d, static_cast<double>(numOobSamples), variance[j]);
    } else if (importanceMode == 6) {
      for (uint64_t k = 0; k < numOobSamples; ++k) casewise[j * numSamples + oobSamples[k]] += e1[k] - e0[k];
    }
  }
}

namespace {

// Writes the lowest byte first by shifting, so the output is the same on machines of either byte
// order.
void writeRaw(std::ostream& out, uint64_t v) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  out.write(reinterpret_cast<const char*>(bytes), 8);
}

}  // namespace

// Each list is preceded by its length, so a reader knows how much follows. The order of the lists
// is part of the format.
void Tree::writeTo(std::ostream& out) const {
  writeRaw(out, childNodes.size());
  for (const auto& list : childNodes) {
    writeRaw(out, list.size());
    for (uint64_t v : list) writeRaw(out, v);
  }
  writeRaw(out, splitVariables.size());
  for (uint64_t v : splitVariables) writeRaw(out, v);
  writeRaw(out, splitValues.size());
  for (double v : splitValues) {
    uint64_t bits;
    // Copies the bit pattern, which keeps a threshold exact where a text form could round it.
    std::memcpy(&bits, &v, 8);
    writeRaw(out, bits);
  }
  writeExtra(out);
}

TreeRegression::TreeRegression(std::vector<std::vector<uint64_t>> childNodes_, std::vector<uint64_t> splitVariables_,
                               std::vector<double> splitValues_)
    : Tree(std::move(childNodes_), std::move(splitVariables_), std::move(splitValues_)) {}

TreeRegression::~TreeRegression() = default;

// Sizes the shared buckets for the column with the most distinct values. Under memory saving they
// stay empty, and the scans that need counts and sums allocate their own.
void TreeRegression::prepareSplitBuffers() {
  if (memorySaving) return;
  uint64_t size = data->maxUniqueCount;
  // Extra trees need one entry per threshold, which can exceed the number of values: 10 thresholds
  // on columns of at most 4 values need 10 entries.
  if (splitRule == 5 && numRandomSplits >= size) size = numRandomSplits;
  bucketCounts.assign(size, 0);
  bucketSums.assign(size, 0);
  indexBuckets.assign(data->maxUniqueCount, SumCount{0, 0});
  indexBits.assign((data->maxUniqueCount + 63) / 64, 0);
  scanBuckets.resize(data->maxUniqueCount);
  scanLeft.resize(data->maxUniqueCount);
}

void TreeRegression::writeExtra(std::ostream&) const {}

void TreeRegression::addEmptyNodeExtra() {
  if (saveNodeStats) nodePredictions.push_back(0.0);
}

void TreeRegression::releaseSplitBuffers() {
  bucketCounts.clear();
  bucketCounts.shrink_to_fit();
  bucketSums.clear();
  bucketSums.shrink_to_fit();
  indexBuckets.clear();
  indexBuckets.shrink_to_fit();
  indexBits.clear();
  indexBits.shrink_to_fit();
  filledBuckets.clear();
  filledBuckets.shrink_to_fit();
  scanBuckets.clear();
  scanBuckets.shrink_to_fit();
  scanLeft.clear();
  scanLeft.shrink_to_fit();
}

// The mean of the node's rows, except for a Poisson node whose sum is 0. It reads sampleIDs, so it
// works only while the tree is growing.
double TreeRegression::leafValue(uint64_t nodeID) const {
  double sum = 0;
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) sum += data->y(sampleIDs[pos]);
  const auto n = static_cast<double>(nodeEnd[nodeID] - nodeStart[nodeID]);
  if (splitRule != 8 || sum != 0) return sum / n;
  // Poisson: an empty sum is smoothed towards the parent's mean.
  uint64_t parent = 0;
  bool found = false;
  // Nodes store no link upwards, so the parent is found by searching both child lists. The root is
  // not found and counts as its own parent; its mean is 0 here, and with a positive poissonTau so
  // is the result.
  for (uint64_t side = 0; side < 2 && !found; ++side) {
    for (uint64_t i = 0; i < childNodes[side].size(); ++i) {
      if (childNodes[side][i] == nodeID) {
        parent = i;
        found = true;
        break;
      }
    }
  }
  double parentSum = 0;
  // The parent's range still holds the parent's rows, because later partitions only reorder rows
  // within it.
  for (uint64_t pos = nodeStart[parent]; pos < nodeEnd[parent]; ++pos) parentSum += data->y(sampleIDs[pos]);
  const double mp = parentSum / static_cast<double>(nodeEnd[parent] - nodeStart[parent]);
  const double m = sum / n;
  // The weight of the node's own mean grows with its expected count. For a parent mean of 2, 2
  // rows and a tau of 1, a = 4 / 5 and the leaf gets 2 * 0.2 = 0.4 instead of 0.
  const double a = (mp * n) / std::fma(mp, n, poissonTau);
  return std::fma(a, m, mp * (1 - a));
}

// Returns true for a leaf, with its prediction left in splitValues; on false the chosen rule has
// written the variable and threshold. The cheap tests for size, depth and equal responses come
// before any scan.
bool TreeRegression::splitNodeRule(uint64_t nodeID, const std::vector<uint64_t>& candidates) {
  const uint64_t n = nodeEnd[nodeID] - nodeStart[nodeID];
  if (saveNodeStats) {
    nodeSampleCounts[nodeID] = n;
    nodePredictions[nodeID] = leafValue(nodeID);
  }
  // While a level is being handled depth may already count the next one, so the limit applies only
  // to nodes at or beyond lastLeftNode. A maxDepth of 0 sets no limit. An empty node ends here as
  // well, so the first response read below exists.
  if (n <= (*minNodeSize)[0] || (nodeID >= lastLeftNode && maxDepth != 0 && depth >= maxDepth)) {
    splitValues[nodeID] = leafValue(nodeID);
    return true;
  }
  bool pure = true;
  const double* responses = sampleResponses.data();
  double previous = responses[nodeStart[nodeID]];
  for (uint64_t pos = nodeStart[nodeID] + 1; pos < nodeEnd[nodeID]; ++pos) {
    const double value = responses[pos];
    if (!(value == previous)) {
      pure = false;
      break;
    }
    previous = value;
  }
  // The self-comparison fails only for NaN: a single row with a NaN response is not taken as pure.
  // Longer nodes with a NaN already failed in the loop.
  if (pure && previous == previous) {
    // Uses the common response itself, free of the rounding a mean could bring. An all-zero
    // Poisson node still goes through leafValue to be smoothed.
    splitValues[nodeID] = splitRule == 8 && previous == 0 ? leafValue(nodeID) : previous;
    return true;
  }
  bool noSplit;
  switch (splitRule) {
    case 4:
      noSplit = bestMaxstatSplit(nodeID, candidates);
      break;
    case 5:
      noSplit = bestExtraTreesSplit(nodeID, candidates);
      break;
    case 6:
      noSplit = bestBetaSplit(nodeID, candidates);
      break;
    case 8:
      noSplit = bestPoissonSplit(nodeID, candidates);
      break;
    default:
      noSplit = bestVarianceSplit(nodeID, candidates);
      break;
  }
  if (noSplit) {
    splitValues[nodeID] = leafValue(nodeID);
    return true;
  }
  return false;
}

// Chooses a scan for each candidate and keeps the best score over all of them. Returns true when
// the node is too small or no split passed the size limits.
bool TreeRegression::bestVarianceSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates) {
  const uint64_t n = nodeEnd[nodeID] - nodeStart[nodeID];
  double sumNode = 0;
  for (uint64_t pos = nodeStart[nodeID]; pos < nodeEnd[nodeID]; ++pos) sumNode += sampleResponses[pos];
  double bestDecrease = -1;
  uint64_t bestVariable = 0;
  double bestValue = 0;
  // Whether the best so far came from the value-index scan, whose threshold
  // is only worked out for the winner.
  bool fromIndex = false;
  if (n >= 2 * static_cast<uint64_t>((*minBucket)[0])) {
    for (uint64_t v : candidates) {
      const uint64_t u = data->unpermutedColumn(v);
      const double before = bestDecrease;
      bool byIndex = false;
      if (!orderedColumn(data, v)) {
        scanPartitions(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
      } else if (memorySaving) {
        scanByValueList(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
      } else {
        // Without missing values the node's own sorted value list holds the
        // filled buckets of the index in the same order, so both scans find
        // the same splits; the index scan touches only the node's buckets.
        // A missing value is bucketed apart by the list's search.
        const double q = static_cast<double>(n) / static_cast<double>(data->uniqueValues[u].size());
        // The index scan has no separate place for a missing value, so with missing values a small
        // node uses its own list: 10 rows on a column of 1000 values give 0.01 and take this path.
        if (data->hasMissing && q < 0.02) {
          scanByValueList(nodeID, v, sumNode, n, bestValue, bestVariable, bestDecrease);
        } else {
          scanByValueIndex(nodeID, v, sumNode, n, bestVariable, bestDecrease);
          byIndex = true;
        }
      }
      // A scan that found a better split raised bestDecrease strictly.
      if (bestDecrease != before) fromIndex = byIndex;
    }
  }
  if (bestDecrease < 0) return true;
  if (fromIndex) {
    // indexBest is replaced only by a better split, so it still describes the winner after later
    // candidates were scanned. The two values are neighbours within the node, not necessarily
    // within the column.
    const double lower = indexBest.unique[indexBest.low];
    const double upper = indexBest.unique[indexBest.high];
    bestValue = 0.5 * (lower + upper);
    if (bestValue == upper) bestValue = lower;
  }
  storeSplit(nodeID, bestVariable, bestValue, bestDecrease, sumNode);
  return false;
}

// Collects the node's distinct values, puts each row in its value's bucket by binary search, then
// walks the buckets with running totals. Each split falls between two neighbouring values.
void TreeRegression::scanByValueList(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n,
                                     double& bestValue, uint64_t& bestVariable, double& bestDecrease) {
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
  for (uint64_t i = 0; i + 1 < k; ++i) {
    if (counts[i] == 0) continue;
    nLeft += counts[i];
    if (nLeft == n) break;
    // Added only after the test above, since once all rows are left no split remains to be scored.
    sumLeft += sums[i];
    if (nLeft < minB || n - nLeft < minB) continue;
    double d = decreaseOf(sumLeft, nLeft, sumNode, n);
    regularize(d, variable);
    if (d > bestDecrease) {
      bestValue = 0.5 * (values[i] + values[i + 1]);
      if (bestValue == values[i + 1]) bestValue = values[i];
      bestVariable = variable;
      bestDecrease = d;
    }
  }
}

// Looks up each row's bucket in the prebuilt index instead of searching for its value. It leaves
// the winning bucket pair in indexBest and does not set a threshold; bestVarianceSplit derives
// that for the winner.
void TreeRegression::scanByValueIndex(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n,
                                      uint64_t& bestVariable, double& bestDecrease) {
  const uint64_t u = data->unpermutedColumn(variable);
  const std::vector<double>& unique = data->uniqueValues[u];
  const uint64_t k = unique.size();
  // The buckets are zero between scans and each scan clears what it filled,
  // so a node of a few rows costs its rows, not the column's values.
  double* buckets = &indexBuckets.data()->sum;
  const uint32_t* index = data->valueIndex.data() + u * data->numRows;
  const uint64_t* ids = sampleIDs.data();
  const double* responses = sampleResponses.data();
  const uint64_t start = nodeStart[nodeID];
  const uint64_t end = nodeEnd[nodeID];
  // A row's {response, 1} is added to its bucket's {sum, count}: lane by lane
  // the additions the two running totals would make apart.
  const __m128d oneCount = _mm_set_pd(1.0, 0.0);
  auto addRow = [&](uint64_t b, uint64_t pos) {
    double* cell = buckets + 2 * b;
    // Only the low lane is replaced by the response, so the high lane keeps its 1 and counts the
    // row. The aligned load and store need each bucket on a 16-byte boundary.
    _mm_store_pd(cell, _mm_add_pd(_mm_load_pd(cell), _mm_loadl_pd(oneCount, responses + pos)));
  };
  // The least l with 2^l >= n.
  const auto log2n = static_cast<uint64_t>(std::bit_width(n - 1));
  // A node of a few rows sorts the buckets it filled; any other marks them in
  // a bit set and walks its set bits in order, a word per 64 values, instead
  // of every bucket of the column. Both visit the filled buckets in the same
  // ascending order.
  const bool few = 64 * n * (log2n + 1) < k;
  const uint64_t words = (k + 63) / 64;
  std::vector<uint64_t>& filled = filledBuckets;
  uint64_t* bits = indexBits.data();
  // The words holding a set bit: one bit per word while a column has at most
  // 64 words, else the range they lie in.
  uint64_t touched = 0;
  uint64_t low = words, high = 0;
  auto fill = [&](auto bucketOf) {
    // Sorting pays only for wide columns: for 10 rows the logarithm is 4, so a column needs more
    // than 64 * 10 * 5 = 3200 values to come here.
    if (few) {
      filled.clear();
      for (uint64_t pos = start; pos < end; ++pos) {
        const uint64_t b = bucketOf(ids[pos]);
        // A count of 0 identifies the bucket's first row, so each bucket is listed once. The test
        // has to come before addRow raises the count.
        if (buckets[2 * b + 1] == 0) filled.push_back(b);
        addRow(b, pos);
      }
      std::sort(filled.begin(), filled.end());
      return;
    }
    if (words == 1) {
      // One word: kept in a register, so the rows do not wait on each
      // other's update of it in memory.
      uint64_t word = 0;
      for (uint64_t pos = start; pos < end; ++pos) {
        const uint64_t b = bucketOf(ids[pos]);
        addRow(b, pos);
        word |= uint64_t{1} << b;
      }
      bits[0] = word;
      touched = 1;
      return;
    }
    if (words <= 64) {
      for (uint64_t pos = start; pos < end; ++pos) {
        const uint64_t b = bucketOf(ids[pos]);
        addRow(b, pos);
        bits[b >> 6] |= uint64_t{1} << (b & 63);
        touched |= uint64_t{1} << (b >> 6);
      }
      return;
    }
    // Beyond 64 words one mask can no longer name them all, so only the lowest and highest word
    // are noted; words between them may turn out empty.
    for (uint64_t pos = start; pos < end; ++pos) {
      const uint64_t b = bucketOf(ids[pos]);
      addRow(b, pos);
      bits[b >> 6] |= uint64_t{1} << (b & 63);
      low = std::min(low, b >> 6);
      high = std::max(high, b >> 6);
    }
  };
  if (variable >= data->numCols) {
    const uint64_t* permuted = data->permutedRows.data();
    fill([&](uint64_t s) { return index[permuted[s]]; });
  } else {
    fill([&](uint64_t s) { return index[s]; });
  }
  // The filled buckets in ascending order with the running sum and count of
  // the left side, each bucket cleared for the next scan as it is taken.
  uint64_t m = 0;
  __m128d left = _mm_setzero_pd();
  double* scanned = &scanLeft.data()->sum;
  uint64_t* scannedBuckets = scanBuckets.data();
  auto take = [&](uint64_t b) {
    double* cell = buckets + 2 * b;
    left = _mm_add_pd(left, _mm_load_pd(cell));
    // Clearing happens as the bucket is taken, even if no split is found later; a bucket left
    // filled would add its rows to the next candidate's totals.
    _mm_store_pd(cell, _mm_setzero_pd());
    _mm_store_pd(scanned + 2 * m, left);
    scannedBuckets[m] = b;
    ++m;
  };
  auto takeWord = [&](uint64_t w) {
    uint64_t word = bits[w];
    bits[w] = 0;
    while (word != 0) {
      // In word 1, set bits 1 and 3 give buckets 65 and 67, lowest first. The next line removes
      // the bit just handled.
      take((w << 6) | static_cast<uint64_t>(std::countr_zero(word)));
      word &= word - 1;
    }
  };
  if (few) {
    for (uint64_t b : filled) take(b);
  } else if (words <= 64) {
    for (; touched != 0; touched &= touched - 1) takeWord(static_cast<uint64_t>(std::countr_zero(touched)));
  } else {
    for (uint64_t w = low; w <= high; ++w) takeWord(w);
  }
  // A split after every filled bucket but the last, which holds the node's
  // largest value.
  if (m < 2) return;
  const uint64_t splits = m - 1;
  const auto rows = static_cast<double>(n);
  const auto minB = static_cast<double>((*minBucket)[0]);
  double best = bestDecrease;
  // An index past the last split stands for nothing found.
  uint64_t bestAt = splits;
  uint64_t at = 0;
  if (!regularization) {
    // The vector search takes the largest multiple of four: of 10 splits it handles 8 and the loop
    // below 2. Under regularization all go through the loop, where regularize scales each score.
    at = splits & ~uint64_t{3};
    const VectorBest found = bestOfSplits(scanned, at, sumNode, rows, minB, best);
    if (found.at < at) {
      best = found.decrease;
      bestAt = found.at;
    }
  }
  // The rest one by one, in order after the vector's, so that of equal
  // decreases the first still wins.
  for (; at < splits; ++at) {
    const double sumLeft = scanned[2 * at];
    const double countLeft = scanned[2 * at + 1];
    if (countLeft < minB || rows - countLeft < minB) continue;
    const double sumRight = sumNode - sumLeft;
    // The node's own term is left out, being the same for each split. Responses 0, 0 | 4, 4 score
    // 0 + 64 / 2 = 32, and addImpurityDecrease later takes off 64 / 4 = 16.
    double d = sumLeft * sumLeft / countLeft + sumRight * sumRight / (rows - countLeft);
    regularize(d, variable);
    if (d > best) {
      best = d;
      bestAt = at;
    }
  }
  if (bestAt == splits) return;
  indexBest = {unique.data(), scannedBuckets[bestAt], scannedBuckets[bestAt + 1]};
  // The node's threshold reads these two values once every candidate is
  // scanned; fetched now, they arrive while the other candidates are.
  _mm_prefetch(reinterpret_cast<const char*>(unique.data() + indexBest.low), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(unique.data() + indexBest.high), _MM_HINT_T0);
  bestVariable = variable;
  bestDecrease = best;
}

// Tries each way to divide the node's levels in two and counts the rows afresh for each. The
// number of sets doubles with every further level.
void TreeRegression::scanPartitions(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n,
                                    double& bestValue, uint64_t& bestVariable, double& bestDecrease) {
  std::vector<double>& levels = valueScratch;
  data->collectValues(levels, sampleIDs, variable, nodeStart[nodeID], nodeEnd[nodeID]);
  const uint64_t l = levels.size();
  // A set of more levels than bits could not be written down.
  if (l < 2 || l > 63) return;
  const uint64_t minB = (*minBucket)[0];
  // The highest level is never in the set, so a division and its mirror image are not both tried:
  // 3 levels give the sets 1, 2 and 3 instead of all 6 masks.
  for (uint64_t m = 1; m < (uint64_t{1} << (l - 1)); ++m) {
    uint64_t set = 0;
    for (uint64_t p = 0; p < l; ++p) {
      if (!((m >> p) & 1)) continue;
      const double code = std::floor(levels[p]);
      // Code c takes bit c - 1, so levels 2 and 5 make 2 + 16 = 18. A code outside 1 to 64 gets no
      // bit.
      if (code >= 1 && code <= 64) set |= uint64_t{1} << (static_cast<uint64_t>(code) - 1);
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

// Scales the score of a variable that no split has used yet; without a shared record of used
// variables the factor applies each time. In mode 5 a shadow column shares the factor of its real
// column.
void TreeRegression::regularize(double& decrease, uint64_t variable) const {
  if (!regularization) return;
  const uint64_t r = importanceMode == 5 ? data->unpermutedColumn(variable) : variable;
  double f = (*regularizationFactors)[r];
  if (f != 1 && (variablesUsed == nullptr || !variablesUsed->test(r))) {
    // The exponent is one more than the depth, so the penalty applies at the root too: a factor of
    // 0.5 at depth 2 becomes 0.125.
    if (regularizationUseDepth) f = std::pow(f, depth + 1);
    decrease *= f;
  }
}

// The counterpart for negative scores: a factor of 0.5 turns -4 into -8, whereas multiplying would
// give -2 and favour the variable.
void TreeRegression::regularizeByDivision(double& decrease, uint64_t variable) const {
  if (!regularization) return;
  const uint64_t r = importanceMode == 5 ? data->unpermutedColumn(variable) : variable;
  double f = (*regularizationFactors)[r];
  if (f != 1 && (variablesUsed == nullptr || !variablesUsed->test(r))) {
    if (regularizationUseDepth) f = std::pow(f, depth + 1);
    decrease /= f;
  }
}

// Records the split under the number that was scanned, which may be a shadow column; splitNode
// needs that number and afterwards replaces it with the real one.
void TreeRegression::storeSplit(uint64_t nodeID, uint64_t variable, double value, double decrease,
                                double sumNode) {
  splitVariables[nodeID] = variable;
  splitValues[nodeID] = value;
  if (saveNodeStats) nodeSplitStats[nodeID] = decrease;
  if (importanceMode == 1 || importanceMode == 5) addImpurityDecrease(nodeID, variable, decrease, sumNode);
  if (regularization && variablesUsed != nullptr) {
    // Marked after the importance is credited. addImpurityDecrease scales the node's term by the
    // same rule that scaled the score; with the bit already set the term would stay unscaled and
    // the difference would be wrong.
    variablesUsed->set(importanceMode == 5 ? data->unpermutedColumn(variable) : variable);
  }
}

// Subtracts the node's own squared sum over its count, which the scans leave out. The term is
// regularized first so that both parts carry the same factor.
void TreeRegression::addImpurityDecrease(uint64_t nodeID, uint64_t variable, double decrease, double sumNode) {
  double node = sumNode * sumNode / static_cast<double>(nodeEnd[nodeID] - nodeStart[nodeID]);
  regularize(node, variable);
  creditImportance(variable, decrease - node);
}

// In mode 5 a shadow column's gain is subtracted from its real column, so gains that permuted
// values reach as well cancel out. With an importanceList the credits are collected as pairs
// instead of being added to the importance array.
void TreeRegression::creditImportance(uint64_t variable, double decrease) {
  const uint64_t u = data->unpermutedColumn(variable);
  const bool shadow = importanceMode == 5 && variable >= data->numCols;
  const double value = shadow ? -decrease : decrease;
  if (importanceList != nullptr) {
    importanceList->emplace_back(u, value);
  } else {
    (*importance)[u] += value;
  }
}

// One minus the mean squared error over the out-of-bag rows. terminalNodes must match oobSamples
// entry by entry, and casewiseErrors, if given, needs an entry for each.
double TreeRegression::predictionAccuracy(std::vector<double>* casewiseErrors) {
  const uint64_t count = terminalNodes.size();
  double sum = 0;
  for (uint64_t k = 0; k < count; ++k) {
    const double p = splitValues[terminalNodes[k]];
    const double y = data->y(oobSamples[k]);
    // Equal values are tested first because two equal infinities would give NaN when subtracted.
    const double e = p == y ? 0 : (p - y) * (p - y);
    if (casewiseErrors != nullptr) (*casewiseErrors)[k] = e;
    sum += e;
  }
  return 1.0 - sum / static_cast<double>(count);
}

}  // namespace ranger
