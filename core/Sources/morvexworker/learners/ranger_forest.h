#pragma once
// The ranger forest: its settings with their defaults, the configuration
// checks and texts, the per-tree seeding rule and the forest's own draws; and
// the regression forest. The file paths and the forest's own threaded run are
// not part of this system: the importance driver grows the trees itself.
#include <cstdint>
#include <iosfwd>
#include <memory>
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
