#pragma once
// The words by which a later step of a toolset refers to what its first step
// that met them named (samples without a grid cell within reach, variables
// zero or constant at every sample, records left out). The worker writes its
// sentences with them, the selection's form gives the later steps' sentence
// on the variables left out before they run, and a report holding the first
// step's own sentence leaves out a later step's that holds them: one
// definition, so that they never drift apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::first_step_naming {

struct Words {
  std::string_view en_one, en_many, zh_one, zh_many;

  std::string_view en(bool one) const { return one ? en_one : en_many; }
  std::string_view zh(bool one) const { return one ? zh_one : zh_many; }
};

// After the count of samples: ", as the first step named them: …".
inline constexpr Words kSamples{", as the first step named it", ", as the first step named them",
                                "，第 1 步已列出该样本", "，第 1 步已列出这些样本"};
// After "N of M … variables were", and then the full stop: a variable the
// first step left out is named there only, and counted by the later steps.
// "… left out, as the first step found them zero at every sample."
inline constexpr Words kZeroVariables{" left out, as the first step found it zero at every sample",
                                      " left out, as the first step found them zero at every sample",
                                      "，第 1 步已发现它在所有样本上都为 0", "，第 1 步已发现它们在所有样本上都为 0"};
// … or, with one value other than 0, "… found them constant at every sample".
inline constexpr Words kConstantVariables{" left out, as the first step found it constant at every sample",
                                          " left out, as the first step found them constant at every sample",
                                          "，第 1 步已发现它在所有样本上都相同", "，第 1 步已发现它们在所有样本上都相同"};
// … or constant over the grid cells while it varies at the samples.
inline constexpr Words kConstantOverGridVariables{
    " left out, as the first step found it constant over the grid cells while it varies at the samples",
    " left out, as the first step found them constant over the grid cells while they vary at the samples",
    "，第 1 步已发现它在所有格元上为常数而在样本上有变化", "，第 1 步已发现它们在所有格元上为常数而在样本上有变化"};
// … or for a radius that leaves a sample the first step named without a
// valued cell.
inline constexpr Words kEmptyRadiusVariables{
    " left out, as the first step left it out for the samples it named without a grid cell with a value within its "
    "radius",
    " left out, as the first step left them out for the samples it named without a grid cell with a value within "
    "their radius",
    "，第 1 步已因其列出的在半径内没有有值格元的样本去掉它", "，第 1 步已因其列出的在半径内没有有值格元的样本去掉它们"};

// … or, where the first step left variables out for more than one of those
// reasons, each reason then with its own count: "… left out, as the first
// step named them: 10 zero at every sample and 10 …".
inline constexpr Words kVariablesByReason{" left out, as the first step named it",
                                          " left out, as the first step named them", "，第 1 步已列出该变量",
                                          "，第 1 步已列出这些变量"};

// A selection that met the records first (gcf's always; sda's and sdo's when
// their field step was given no response) names them: the last step says
// the records that step named left out or merged with these words.
inline constexpr Words kSelectionRecords{", as the selection step named it", ", as the selection step named them",
                                         "，变量选择步骤已列出该记录", "，变量选择步骤已列出这些记录"};

// Why the first step left a generated variable out of the later steps, in
// the order a later step tells them. `unnamed` is any other text in the
// catalogue's column "left_out" (a later version's reason, or a cell edited
// by hand): the variable is left out all the same, as the catalogue says, and
// counted apart rather than under a reason it was not given.
enum class Reason : std::size_t { empty_radius, zero, constant, constant_over_grid, unnamed };
inline constexpr std::size_t kReasonCount = 5;
// The catalogue's words for each reason the field step writes (its column
// "left_out"), in that order.
inline constexpr std::array<const char*, 4> kCatalogueReasons{"empty radius", "zero at every sample",
                                                               "constant at every sample", "constant over the grid"};

// The reason of a variable whose catalogue cell says it was left out (any
// text but the empty one or NA, which keep it). The one reading of the
// column, for the worker, the form and the report alike.
inline Reason reasonOf(std::string_view cell) {
  for (std::size_t r = 0; r < kCatalogueReasons.size(); ++r)
    if (cell == kCatalogueReasons[r]) return static_cast<Reason>(r);
  return Reason::unnamed;
}

// … or for a reason the catalogue gives in words this version does not write.
inline constexpr Words kUnnamedReasonVariables{
    " left out by the first step, for a reason this version does not know",
    " left out by the first step, for a reason this version does not know",
    "，第 1 步去掉它的原因本版本无法识别", "，第 1 步去掉它们的原因本版本无法识别"};

struct Sentence {
  std::string en, zh;
};

// A later step's one sentence on the generated variables the first step left
// out, of `generated` it was given or left out: "8 of 8 SDA variables were
// left out, as the first step found them constant at every sample.", or,
// for more than one reason, each with its own count. `counts` are by Reason;
// empty texts where none was left out.
inline Sentence left_out_sentence(std::string_view label, std::int64_t generated,
                                  const std::array<std::size_t, kReasonCount>& counts) {
  std::size_t left = 0, reasons = 0;
  for (const std::size_t n : counts) {
    left += n;
    reasons += n > 0 ? 1 : 0;
  }
  if (left == 0) return {};
  const bool one = left == 1;
  const std::string total = std::to_string(generated), k = std::to_string(left);
  const std::string head = k + " of " + total + " " + std::string(label) + " variables " + (one ? "was" : "were"),
                    head_zh = "共 " + total + " 个 " + std::string(label) + " 变量中，有 " + k + " 个未使用";
  struct Told {
    const Words& alone;
    // The reason beside others, after its count.
    std::string_view en_one, en_many, zh;
  };
  const std::array<Told, kReasonCount> told{{
      {kEmptyRadiusVariables, " for the samples it named without a grid cell with a value within its radius",
       " for the samples it named without a grid cell with a value within their radius",
       " 个因其列出的样本在半径内没有有值格元"},
      {kZeroVariables, " zero at every sample", " zero at every sample", " 个在所有样本上都为 0"},
      {kConstantVariables, " constant at every sample", " constant at every sample", " 个在所有样本上都相同"},
      {kConstantOverGridVariables, " constant over the grid cells while it varies at the samples",
       " constant over the grid cells while they vary at the samples", " 个在所有格元上为常数而在样本上有变化"},
      {kUnnamedReasonVariables, " for a reason this version does not know",
       " for a reason this version does not know", " 个的原因本版本无法识别"},
  }};
  if (reasons == 1) {
    for (std::size_t r = 0; r < told.size(); ++r)
      if (counts[r] > 0)
        return {head + std::string(told[r].alone.en(one)) + ".", head_zh + std::string(told[r].alone.zh(one)) + "。"};
  }
  std::string each, each_zh;
  std::size_t said = 0;
  for (std::size_t r = 0; r < told.size(); ++r) {
    if (counts[r] == 0) continue;
    const std::string n = std::to_string(counts[r]);
    each += (said == 0 ? "" : said + 1 == reasons ? " and " : ", ") + n +
            std::string(counts[r] == 1 ? told[r].en_one : told[r].en_many);
    each_zh += (said == 0 ? "" : "，") + n + std::string(told[r].zh);
    ++said;
  }
  return {head + std::string(kVariablesByReason.en(one)) + ": " + each + ".",
          head_zh + std::string(kVariablesByReason.zh(one)) + "：" + each_zh + "。"};
}

inline constexpr std::array<Words, 8> kAll{kSamples,
                                           kZeroVariables,
                                           kConstantVariables,
                                           kConstantOverGridVariables,
                                           kEmptyRadiusVariables,
                                           kUnnamedReasonVariables,
                                           kVariablesByReason,
                                           kSelectionRecords};

}  // namespace morvex::first_step_naming
