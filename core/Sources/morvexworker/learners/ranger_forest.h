#pragma once
// The ranger forest: its settings with their defaults, the configuration
// checks and texts, the per-tree seeding rule and the forest's own draws, its
// own threaded run (growing, prediction, out-of-bag error and permutation
// importance, with progress text); and the regression forest. The file paths
// are not part of this system; the importance driver grows the trees itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "learners/ranger_data.h"
#include "learners/ranger_tree.h"

namespace ranger {

// The arguments of initWithData, in its order.
struct ForestOptions {
  uint32_t mtry = 0;
  uint32_t numTrees = 500;
  std::ostream* verboseOut = nullptr;
  uint32_t seed = 0;
  uint32_t numThreads = 0;
  uint32_t importanceMode = 0;
  std::vector<uint32_t> minNodeSize{0};
  std::vector<uint32_t> minBucket{0};
  std::vector<std::vector<double>> splitSelectWeights;
  std::vector<std::string> alwaysSplitVariableNames;
  bool predictionMode = false;
  bool withReplacement = true;
  std::vector<std::string> unorderedVariableNames;
  bool memorySaving = false;
  uint32_t splitRule = 1;
  std::vector<double> caseWeights;
  std::vector<std::vector<uint64_t>> manualInbag;
  bool predictAll = false;
  bool keepInbag = false;
  std::vector<double> sampleFraction{1.0};
  double alpha = 0.5;
  double minprop = 0.1;
  double poissonTau = 1.0;
  bool holdout = false;
  uint32_t predictionType = 1;
  uint32_t numRandomSplits = 1;
  bool orderGenotypes = false;
  uint32_t maxDepth = 0;
  std::vector<double> regularizationFactors;
  bool regularizationUseDepth = false;
  bool saveNodeStats = false;
};

class Forest {
 public:
  Forest();
  virtual ~Forest();
  Forest(const Forest&) = delete;
  Forest& operator=(const Forest&) = delete;

  void initWithData(std::unique_ptr<Data> data, const ForestOptions& options);
  void applyAlwaysSplit(const std::vector<std::string>& names);
  void applySplitWeights(const std::vector<std::vector<double>>& weights);

  uint32_t treeSeed(uint64_t tree);
  uint64_t uniformIndex(uint64_t low, uint64_t high);
  uint32_t uniformSeed();

  virtual void prepareRegression() = 0;
  virtual void describeTreeType() const = 0;
  virtual void createTrees() = 0;
  virtual void reservePredictions() = 0;
  virtual void combineTreePredictions(uint64_t sample) = 0;
  virtual void measureOobError() = 0;

  // The forest's own run on numThreads threads of its own. Trees are divided
  // into fixed contiguous ranges, one per thread, so impurity and permutation
  // importances depend on the thread count in their last bits. A failure in
  // one thread is raised on the caller once every thread has been joined.
  void run(bool verbose, bool computeOobError);
  void grow();
  void predict();
  void evaluateOob();
  void measurePermutationImportance();
  void growTreeRange(uint32_t thread, std::vector<double>* importance);
  void predictTreeRange(uint32_t thread, const Data* predictionData, bool oobOnly);
  void aggregatePredictionsInThread(uint32_t thread);
  void permutationImportanceInThread(uint32_t thread, std::vector<double>* importance, std::vector<double>* variance,
                                     std::vector<double>* casewise);
  // Waits until progress reaches maxProgress, writing a line to verboseOut at
  // most every 31 seconds.
  void reportProgress(const std::string& operation, uint64_t maxProgress);
  // The thread bodies' step of progress, under the progress lock. Items of a
  // failed range still count as done, so that reportProgress never waits
  // for them.
  void advanceProgress(uint64_t items);

  // Test seams: the clock of the progress reports, and a call before each
  // tree grows (it may throw to stand for a failing tree).
  std::function<std::chrono::steady_clock::time_point()> progressClock = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(uint64_t tree)> beforeTreeGrows;

  std::ostream* verboseOut = nullptr;
  std::vector<std::string> responseNames;
  uint64_t numTrees = 500;
  uint32_t mtry = 0;
  std::vector<uint32_t> minNodeSize{0};
  std::vector<uint32_t> minBucket{0};
  uint64_t numVariables = 0;
  uint32_t seed = 0;
  uint64_t numSamples = 0;
  bool predictionMode = false;
  int32_t memoryMode = 0;
  bool withReplacement = true;
  bool memorySaving = false;
  uint32_t splitRule = 1;
  bool predictAll = false;
  bool keepInbag = false;
  std::vector<double> sampleFraction{1.0};
  bool holdout = false;
  uint32_t predictionType = 1;
  uint32_t numRandomSplits = 1;
  uint32_t maxDepth = 0;
  bool saveNodeStats = false;
  double alpha = 0.5;
  double minprop = 0.1;
  double poissonTau = 1.0;
  uint32_t numThreads = 0;
  std::vector<uint32_t> threadRanges;
  std::vector<std::unique_ptr<Tree>> trees;
  std::unique_ptr<Data> data;
  std::vector<std::vector<std::vector<double>>> predictions;
  double overallPredictionError;
  std::vector<uint64_t> alwaysSplitVariables;
  std::vector<std::vector<double>> splitSelectWeights;
  std::vector<double> caseWeights;
  std::vector<std::vector<uint64_t>> manualInbag;
  std::mt19937_64 generator;
  std::string outputPrefix;
  uint32_t importanceMode = 0;
  std::vector<double> regularizationFactors;
  bool regularizationUseDepth = false;
  VariableBits variablesUsed;
  std::vector<double> variableImportance;
  std::vector<double> variableImportanceCasewise;
  uint64_t progress = 0;

 protected:
  void init(std::unique_ptr<Data> data, const ForestOptions& options, const std::string& prefix);

 private:
  void recordFailure(std::exception_ptr failure);
  void ensureThreadRanges();

  std::mutex progressMutex;
  std::condition_variable progressCondition;

 public:
  // The first failure of the running operation's threads.
  std::exception_ptr threadFailure;
};

class ForestRegression : public Forest {
 public:
  ~ForestRegression() override;
  void prepareRegression() override;
  void describeTreeType() const override;
  void createTrees() override;
  void reservePredictions() override;
  void combineTreePredictions(uint64_t sample) override;
  void measureOobError() override;

  double treePrediction(uint64_t tree, uint64_t position) const;
  uint64_t treeTerminalNode(uint64_t tree, uint64_t position) const;
};

}  // namespace ranger
