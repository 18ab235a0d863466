/*
 * Prepares a regression forest from its data and options, and turns the trees' terminal nodes into
 * predictions and an out-of-bag error. initWithData calls init, which copies the options, lets
 * prepareRegression fill in defaults and the value index, and checks the sizes; always-split
 * variables, split weights, case weights and in-bag counts follow. Later steps rely on earlier
 * ones, so the order matters. Aggregation then reads the trees made by createTrees, either per
 * sample in combineTreePredictions or over the out-of-bag samples in measureOobError. Unusable
 * options are reported by throwing std::runtime_error.
 */
#include "learners/ranger_forest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <thread>

#include "learners/ranger_utility.h"

namespace ranger {

// The error stays NaN until measureOobError computes it; init reseeds the generator in either
// case.
Forest::Forest() : overallPredictionError(std::numeric_limits<double>::quiet_NaN()), generator(5489u) {}

Forest::~Forest() = default;

void Forest::init(std::unique_ptr<Data> data_, const ForestOptions& o, const std::string& prefix) {
  data = std::move(data_);
  // Seed 0 asks for a nondeterministic seed, so such runs are not repeatable.
  if (o.seed != 0) {
    generator.seed(o.seed);
  } else {
    std::random_device device;
    generator.seed(static_cast<uint32_t>(device()));
  }
  numThreads = o.numThreads != 0 ? o.numThreads : std::max(1u, std::thread::hardware_concurrency());
  numTrees = o.numTrees;
  mtry = o.mtry;
  seed = o.seed;
  outputPrefix = prefix;
  importanceMode = o.importanceMode;
  minNodeSize = o.minNodeSize;
  minBucket = o.minBucket;
  predictionMode = o.predictionMode;
  withReplacement = o.withReplacement;
  memorySaving = o.memorySaving;
  splitRule = o.splitRule;
  predictAll = o.predictAll;
  sampleFraction = o.sampleFraction;
  holdout = o.holdout;
  alpha = o.alpha;
  minprop = o.minprop;
  poissonTau = o.poissonTau;
  predictionType = o.predictionType;
  numRandomSplits = o.numRandomSplits;
  maxDepth = o.maxDepth;
  regularizationFactors = o.regularizationFactors;
  regularizationUseDepth = o.regularizationUseDepth;
  saveNodeStats = o.saveNodeStats;
  numSamples = data->numRows;
  numVariables = data->numCols;
  // The flags must stand before prepareRegression looks for unordered variables. An unknown name
  // throws in variableIndex.
  if (!predictionMode) {
    data->isOrdered.resize(numVariables, true);
    for (const std::string& name : o.unorderedVariableNames) data->isOrdered[data->variableIndex(name)] = false;
  }
  // Replaces an mtry of 0 by its default, so it has to run before mtry is compared with the number
  // of variables.
  prepareRegression();
  // One empty entry stands for no weights; applySplitWeights relies on entry 0 being there.
  splitSelectWeights.emplace_back();
  manualInbag.emplace_back();
  if (mtry > numVariables) throw std::runtime_error("mtry can not be larger than number of variables in data.");
  // Ten rows with a fraction of 0.05 give 0.5 of a row and are refused.
  if (static_cast<double>(numSamples) * sampleFraction[0] < 1) {
    throw std::runtime_error("sample_fraction too small, no observations sampled.");
  }
  if (importanceMode == 5) {
    // Shuffling with a copy leaves the forest's own generator where it was, so the shadow
    // permutation does not shift later draws.
    std::mt19937_64 copy = generator;
    std::vector<uint64_t>& rows = data->permutedRows;
    rows.resize(numSamples);
    for (uint64_t i = 0; i < numSamples; ++i) rows[i] = i;
    // Position i swaps with one at or after it, so rows remains a permutation of the row numbers.
    for (uint64_t i = 0; i + 1 < numSamples; ++i) {
      const uint64_t j = ranger::uniformIndex(copy, 0, numSamples - 1 - i);
      if (j != 0) std::swap(rows[i], rows[i + j]);
    }
  }
  if (!regularizationFactors.empty()) {
    // A single factor is spread over all variables; otherwise there must be one for each.
    if (regularizationFactors.size() == 1 && numVariables > 1) {
      regularizationFactors.assign(numVariables, regularizationFactors[0]);
    } else if (regularizationFactors.size() != numVariables) {
      throw std::runtime_error("Use 1 or p (the number of predictor variables) regularization factors.");
    }
    variablesUsed.assign(numVariables);
  }
}

void Forest::initWithData(std::unique_ptr<Data> data_, const ForestOptions& o) {
  verboseOut = o.verboseOut;
  init(std::move(data_), o, "");
  // Level codes become bits of a 64-bit set: codes that are not 1 .. 63
  // are refused before any tree could shift by them.
  if (!predictionMode && !o.unorderedVariableNames.empty()) {
    std::vector<uint64_t> columns;
    // Indexed by column, with only the unordered columns filled in.
    std::vector<std::vector<double>> values(numVariables);
    for (const std::string& name : o.unorderedVariableNames) {
      const uint64_t c = data->variableIndex(name);
      columns.push_back(c);
      values[c].resize(numSamples);
      for (uint64_t r = 0; r < numSamples; ++r) values[c][r] = data->predictorValue(r, c);
    }
    const std::string problem = checkUnorderedVariables(o.unorderedVariableNames, columns, values);
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  // Must precede the split weights, which leave always-split variables at weight 0.
  if (!o.alwaysSplitVariableNames.empty()) applyAlwaysSplit(o.alwaysSplitVariableNames);
  if (!o.splitSelectWeights.empty()) applySplitWeights(o.splitSelectWeights);
  if (!o.caseWeights.empty()) {
    if (o.caseWeights.size() != numSamples) {
      throw std::runtime_error("Number of case weights not equal to number of samples.");
    }
    caseWeights = o.caseWeights;
  }
  // Replaces the empty placeholder entry that init added.
  if (!o.manualInbag.empty()) manualInbag = o.manualInbag;
  keepInbag = o.keepInbag;
}

void Forest::applyAlwaysSplit(const std::vector<std::string>& names) {
  for (const std::string& name : names) alwaysSplitVariables.push_back(data->variableIndex(name));
  if (alwaysSplitVariables.size() + mtry > numVariables) {
    throw std::runtime_error(
        "Number of variables to be always considered for splitting plus mtry cannot be larger than number of "
        "independent variables.");
  }
  // Shadow columns are numbered from numVariables on, so with 10 variables column 2 brings in
  // column 12. The count is taken first because the loop grows the vector.
  if (importanceMode == 5) {
    const size_t count = alwaysSplitVariables.size();
    for (size_t i = 0; i < count; ++i) alwaysSplitVariables.push_back(alwaysSplitVariables[i] + numVariables);
  }
  std::sort(alwaysSplitVariables.begin(), alwaysSplitVariables.end());
}

void Forest::applySplitWeights(const std::vector<std::vector<double>>& weights) {
  const uint64_t w = importanceMode == 5 ? 2 * numVariables : numVariables;
  // One weight vector serves the whole forest; otherwise each tree needs its own.
  if (weights.size() == 1) {
    splitSelectWeights[0].assign(w, 0.0);
  } else {
    if (weights.size() != numTrees) {
      throw std::runtime_error("Size of split select weights not equal to 1 or number of trees.");
    }
    splitSelectWeights.assign(numTrees, std::vector<double>(w, 0.0));
  }
  for (size_t i = 0; i < weights.size(); ++i) {
    if (weights[i].size() != numVariables) {
      throw std::runtime_error("Number of split select weights not equal to number of independent variables.");
    }
    uint64_t zeros = 0;
    for (uint64_t j = 0; j < numVariables; ++j) {
      const double weight = weights[i][j];
      const bool always =
          std::find(alwaysSplitVariables.begin(), alwaysSplitVariables.end(), j) != alwaysSplitVariables.end();
      // The entry keeps the 0.0 it was assigned. An always-split variable's weight is ignored,
      // even one outside [0,1].
      if (weight == 0 || always) {
        ++zeros;
      } else if (weight < 0 || weight > 1) {
        throw std::runtime_error("One or more split select weights not in range [0,1].");
      } else {
        splitSelectWeights[i][j] = weight;
      }
    }
    // Each shadow column gets the weight of the column it copies.
    if (importanceMode == 5) {
      for (uint64_t j = 0; j < numVariables; ++j) splitSelectWeights[i][numVariables + j] = splitSelectWeights[i][j];
    }
    if (w - zeros < mtry) {
      throw std::runtime_error("Too many zeros in split select weights. Need at least mtry variables to split at.");
    }
  }
}

// With a seed, a tree's seed depends only on its index: seed 42 gives tree 0 the value 42 and tree
// 2 the value 126, cut to 32 bits. Without one, each call draws from the generator.
uint32_t Forest::treeSeed(uint64_t tree) {
  if (seed != 0) return static_cast<uint32_t>((tree + 1) * static_cast<uint64_t>(seed));
  return uniformSeed();
}

uint64_t Forest::uniformIndex(uint64_t low, uint64_t high) { return ranger::uniformIndex(generator, low, high); }

// Keeps the low 32 bits of a 64-bit draw.
uint32_t Forest::uniformSeed() { return static_cast<uint32_t>(generator()); }

ForestRegression::~ForestRegression() = default;

// Runs inside init, once the data, options and ordered flags are set. Zero means unset for mtry,
// minNodeSize and minBucket.
void ForestRegression::prepareRegression() {
  if (mtry == 0) {
    // Rounds down but never below 1: 10 variables give 3, and 3 variables give 1.
    const auto root = static_cast<uint32_t>(std::sqrt(static_cast<double>(numVariables)));
    mtry = root < 2 ? 1 : root;
  }
  if (minNodeSize.size() == 1 && minNodeSize[0] == 0) minNodeSize[0] = 5;
  if (minBucket.size() == 1 && minBucket[0] == 0) minBucket[0] = 1;
  if (splitRule == 6 && !predictionMode) {
    for (uint64_t i = 0; i < numSamples; ++i) {
      const double y = data->responseValue(i, 0);
      if (y < 0 || y > 1) {
        throw std::runtime_error("Beta splitrule applicable to regression data with outcome between 0 and 1 only.");
      }
    }
  }
  if (splitRule == 8 && !predictionMode) {
    const char* text =
        "Poisson splitrule applicable to regression data with non-positive outcome (y>=0 and sum(y)>0) only.";
    double sum = 0;
    for (uint64_t i = 0; i < numSamples; ++i) {
      const double y = data->responseValue(i, 0);
      if (y < 0) throw std::runtime_error(text);
      sum += y;
    }
    // Written as a negation so that a NaN sum, which a NaN response causes, is refused too.
    if (!(sum > 0)) throw std::runtime_error(text);
  }
  // Extra trees draw level sets of an unordered variable from the levels
  // the index lists, so that combination builds it even when saving memory.
  const bool unordered = std::find(data->isOrdered.begin(), data->isOrdered.end(), false) != data->isOrdered.end();
  // An adopted index is kept as it is; rebuilding would only repeat the caller's work.
  if (!data->valueIndexAdopted && (!memorySaving || (splitRule == 5 && unordered))) data->buildValueIndex();
}

void ForestRegression::describeTreeType() const {
  if (verboseOut != nullptr) *verboseOut << "Tree type:                         " << "Regression" << '\n';
}

void ForestRegression::createTrees() {
  trees.reserve(numTrees);
  for (uint64_t i = 0; i < numTrees; ++i) trees.push_back(std::make_unique<TreeRegression>());
}

// The layout depends on the mode: [0][row][tree] when each tree's result is kept, [0][0][row] for
// the mean. combineTreePredictions tests the same condition and must stay in step.
void ForestRegression::reservePredictions() {
  const uint64_t rows = data->numRows;
  if (predictAll || predictionType == 2) {
    predictions.assign(1, std::vector<std::vector<double>>(rows, std::vector<double>(numTrees, 0.0)));
  } else {
    predictions.assign(1, std::vector<std::vector<double>>(1, std::vector<double>(rows, 0.0)));
  }
}

// A terminal node's prediction is stored in its split value slot. The position counts the samples
// the tree was run on, which need not be row numbers.
double ForestRegression::treePrediction(uint64_t tree, uint64_t position) const {
  const Tree& t = *trees[tree];
  return t.getSplitValues()[t.getTerminalNodes()[position]];
}

uint64_t ForestRegression::treeTerminalNode(uint64_t tree, uint64_t position) const {
  return trees[tree]->getTerminalNodes()[position];
}

void ForestRegression::combineTreePredictions(uint64_t sample) {
  if (predictAll || predictionType == 2) {
    for (uint64_t t = 0; t < trees.size(); ++t) {
      // Type 2 reports the terminal node's number instead of its value.
      predictions[0][sample][t] = predictionType == 2 ? static_cast<double>(treeTerminalNode(t, sample))
                                                      : treePrediction(t, sample);
    }
    return;
  }
  if (trees.empty()) {
    predictions[0][0][sample] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double sum = 0;
  for (uint64_t t = 0; t < trees.size(); ++t) sum += treePrediction(t, sample);
  // Tree values 1, 2 and 6 average to 3; an empty forest has already left with NaN above.
  predictions[0][0][sample] = sum / static_cast<double>(numTrees);
}

// Averages, for each row, just the trees that did not train on it, then takes the mean squared
// difference from the response. It overwrites predictions with the [0][0][row] layout.
void ForestRegression::measureOobError() {
  predictions.assign(1, std::vector<std::vector<double>>(1, std::vector<double>(numSamples, 0.0)));
  std::vector<uint64_t> counts(numSamples, 0);
  for (const auto& tree : trees) {
    for (uint64_t k = 0; k < tree->getNumOobSamples(); ++k) {
      const uint64_t s = tree->getOobSamples()[k];
      // Terminal nodes are looked up by k, the place in the tree's out-of-bag list, while the sum
      // belongs to row s.
      predictions[0][0][s] += tree->getSplitValues()[tree->getTerminalNodes()[k]];
      ++counts[s];
    }
  }
  overallPredictionError = 0;
  uint64_t counted = 0;
  for (uint64_t s = 0; s < numSamples; ++s) {
    double& value = predictions[0][0][s];
    if (counts[s] > 0) {
      value /= static_cast<double>(counts[s]);
      const double d = value - data->responseValue(s, 0);
      overallPredictionError += d * d;
      ++counted;
    } else {
      // A row that was out of bag in no tree has no estimate: it gets NaN and stays out of the
      // error.
      value = std::numeric_limits<double>::quiet_NaN();
    }
  }
  // Divides by the rows that have an estimate, not by numSamples; with none, 0 / 0 makes the error
  // NaN.
  overallPredictionError /= static_cast<double>(counted);
}

}  // namespace ranger
