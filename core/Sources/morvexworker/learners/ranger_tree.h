#pragma once
// One tree of the ranger forest: in-bag sampling, node by node growth with
// its own generator, prediction, permutation importance; and the regression
// tree with the variance split rule.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <random>
#include <utility>
#include <vector>

#include "learners/ranger_data.h"

namespace ranger {

// Shared "variable used" flags of a forest: one bit per variable, updated
// atomically because trees on several threads set them.
class VariableBits {
 public:
  void assign(uint64_t count);
  bool test(uint64_t i) const;
  void set(uint64_t i);
  uint64_t size() const { return count_; }

 private:
  std::vector<std::atomic<uint64_t>> words_;
  uint64_t count_ = 0;
};

class Tree {
 public:
  Tree();
  Tree(std::vector<std::vector<uint64_t>> childNodes, std::vector<uint64_t> splitVariables,
       std::vector<double> splitValues);
  virtual ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  void init(const Data* data, uint32_t mtry, uint64_t numSamples, uint32_t seed,
            const std::vector<uint64_t>* alwaysSplitVariables, const std::vector<double>* splitSelectWeights,
            uint32_t importanceMode, const std::vector<uint32_t>* minNodeSize,
            const std::vector<uint32_t>* minBucket, bool withReplacement, bool memorySaving, uint32_t splitRule,
            const std::vector<double>* caseWeights, const std::vector<uint64_t>* manualInbag, bool keepInbag,
            const std::vector<double>* sampleFraction, double alpha, double minprop, double poissonTau,
            bool holdout, uint32_t numRandomSplits, uint32_t maxDepth,
            const std::vector<double>* regularizationFactors, bool regularizationUseDepth,
            VariableBits* variablesUsed, bool saveNodeStats);

  void grow(std::vector<double>* importance);
  void predict(const Data* prediction_data, bool oobOnly);
  void accumulatePermutationImportance(std::vector<double>& importance, std::vector<double>& variance,
                                       std::vector<double>& casewise);
  void writeTo(std::ostream& out) const;

  const std::vector<std::vector<uint64_t>>& getChildNodes() const { return childNodes; }
  const std::vector<uint64_t>& getSplitVariables() const { return splitVariables; }
  const std::vector<double>& getSplitValues() const { return splitValues; }
  const std::vector<uint64_t>& getOobSamples() const { return oobSamples; }
  uint64_t getNumOobSamples() const { return numOobSamples; }
  const std::vector<uint64_t>& getTerminalNodes() const { return terminalNodes; }
  const std::vector<uint64_t>& getInbagCounts() const { return inbagCounts; }
  uint64_t getNumNodes() const { return splitValues.size(); }
  uint32_t getDepth() const { return depth; }
  const std::vector<double>& getNodeSplitStats() const { return nodeSplitStats; }

  // Where impurity decreases go instead of the importance array, when set.
  std::vector<std::pair<uint64_t, double>>* importanceList = nullptr;

  // The candidate draw of one node (public so that tests can follow it).
  std::vector<uint64_t> drawCandidateVariables();
  // The same draw into a list the tree reuses from node to node.
  void drawCandidateVariables(std::vector<uint64_t>& result);

 protected:
  virtual void prepareSplitBuffers() = 0;
  virtual void writeExtra(std::ostream& out) const = 0;
  virtual bool splitNodeRule(uint64_t nodeID, const std::vector<uint64_t>& candidates) = 0;
  virtual void addEmptyNodeExtra() = 0;
  virtual double predictionAccuracy(std::vector<double>* casewiseErrors) = 0;
  virtual void sampleClassWiseWithReplacement() {}
  virtual void sampleClassWiseWithoutReplacement() {}
  virtual void releaseSplitBuffers() = 0;

  void addEmptyNode();
  bool splitNode(uint64_t nodeID);
  void sampleWithReplacement();
  void sampleWithoutReplacement();
  void sampleWeightedWithReplacement();
  void sampleWeightedWithoutReplacement();
  void sampleManual();
  void oobFromCounts(bool weightZero);
  uint64_t leafOf(const Data* d, uint64_t sample, uint64_t permutedVariable, uint64_t permutedSample) const;
  bool goesRight(bool ordered, double x, double split) const;

  uint32_t mtry = 0;
  uint64_t numSamples = 0;
  uint64_t numOobSamples = 0;
  const std::vector<uint32_t>* minNodeSize = nullptr;
  const std::vector<uint32_t>* minBucket = nullptr;
  const std::vector<uint64_t>* alwaysSplitVariables = nullptr;
  const std::vector<double>* splitSelectWeights = nullptr;
  const std::vector<double>* caseWeights = nullptr;
  const std::vector<uint64_t>* manualInbag = nullptr;
  std::vector<uint64_t> splitVariables;
  std::vector<double> splitValues;
  std::vector<std::vector<uint64_t>> childNodes;
  std::vector<uint64_t> sampleIDs;
  // The response of each entry of sampleIDs, moved with it, so that a node's
  // responses are read in sequence and in the same order.
  std::vector<double> sampleResponses;
  // Per position of sampleIDs, whether the split being made sends it right.
  std::vector<uint8_t> sideScratch;
  std::vector<uint64_t> candidateScratch;
  // 0 .. number of variables - 1 between candidate draws.
  std::vector<uint64_t> candidatePool;
  std::vector<uint64_t> nodeStart;
  std::vector<uint64_t> nodeEnd;
  std::vector<uint64_t> oobSamples;
  bool saveNodeStats = false;
  std::vector<uint64_t> nodeSampleCounts;
  std::vector<double> nodePredictions;
  std::vector<double> nodeSplitStats;
  bool holdout = false;
  bool keepInbag = false;
  std::vector<uint64_t> inbagCounts;
  std::mt19937_64 generator;
  const Data* data = nullptr;
  bool regularization = false;
  const std::vector<double>* regularizationFactors = nullptr;
  bool regularizationUseDepth = false;
  VariableBits* variablesUsed = nullptr;
  std::vector<double>* importance = nullptr;
  uint32_t importanceMode = 0;
  std::vector<uint64_t> terminalNodes;
  bool withReplacement = true;
  const std::vector<double>* sampleFraction = nullptr;
  bool memorySaving = false;
  uint32_t splitRule = 1;
  double alpha = 0.5;
  double minprop = 0.1;
  double poissonTau = 1.0;
  uint32_t numRandomSplits = 1;
  uint32_t maxDepth = 0;
  uint32_t depth = 0;
  uint64_t lastLeftNode = 0;
  bool missingGoRight = false;
};

class TreeRegression : public Tree {
 public:
  TreeRegression() = default;
  TreeRegression(std::vector<std::vector<uint64_t>> childNodes, std::vector<uint64_t> splitVariables,
                 std::vector<double> splitValues);
  ~TreeRegression() override;

  double leafValue(uint64_t nodeID) const;

 protected:
  void prepareSplitBuffers() override;
  void writeExtra(std::ostream& out) const override;
  bool splitNodeRule(uint64_t nodeID, const std::vector<uint64_t>& candidates) override;
  void addEmptyNodeExtra() override;
  double predictionAccuracy(std::vector<double>* casewiseErrors) override;
  void releaseSplitBuffers() override;

  bool bestVarianceSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates);
  void scanByValueList(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                       uint64_t& bestVariable, double& bestDecrease);
  // As the other scans, but it leaves the threshold in indexBest: the distinct
  // values it lies between are read once a node, for the winner.
  void scanByValueIndex(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, uint64_t& bestVariable,
                        double& bestDecrease);
  void scanPartitions(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                      uint64_t& bestVariable, double& bestDecrease);
  void regularize(double& decrease, uint64_t variable) const;
  void regularizeByDivision(double& decrease, uint64_t variable) const;
  // sumNode: the node's response sum, as the split search summed it.
  void addImpurityDecrease(uint64_t nodeID, uint64_t variable, double decrease, double sumNode);
  void creditImportance(uint64_t variable, double decrease);
  // The split variable and value, the node's statistic, impurity importance
  // and the regularization's used flag of a chosen split.
  void storeSplit(uint64_t nodeID, uint64_t variable, double value, double decrease, double sumNode);

  // The other split rules (extra trees 5, maxstat 4, beta 6, poisson 8).
  bool bestExtraTreesSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates);
  void randomThresholdScan(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                           uint64_t& bestVariable, double& bestDecrease);
  void randomPartitionScan(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                           uint64_t& bestVariable, double& bestDecrease);
  bool bestMaxstatSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates);
  bool bestBetaSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates);
  void scanBeta(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                uint64_t& bestVariable, double& bestDecrease);
  bool bestPoissonSplit(uint64_t nodeID, const std::vector<uint64_t>& candidates);
  void scanPoisson(uint64_t nodeID, uint64_t variable, double sumNode, uint64_t n, double& bestValue,
                   uint64_t& bestVariable, double& bestDecrease);
  double nodeSum(uint64_t nodeID) const;

  std::vector<uint64_t> bucketCounts;
  std::vector<double> bucketSums;
  std::vector<double> valueScratch;
  // A response sum and a row count side by side, so that a row or a bucket is
  // added to them in one operation; the count is a double, exact below 2^53.
  struct alignas(16) SumCount {
    double sum;
    double count;
  };
  // The value-index scan's buckets and their bit set, zero between scans, and
  // the buckets a node of a few rows filled.
  std::vector<SumCount> indexBuckets;
  std::vector<uint64_t> indexBits;
  std::vector<uint64_t> filledBuckets;
  // Per filled bucket in ascending order: its position, and the response sum
  // and count up to and including it.
  std::vector<uint64_t> scanBuckets;
  std::vector<SumCount> scanLeft;
  // The best value-index split's neighbouring distinct values: positions in a
  // column's list of them.
  struct IndexSplit {
    const double* unique = nullptr;
    uint64_t low = 0;
    uint64_t high = 0;
  } indexBest;
};

}  // namespace ranger
