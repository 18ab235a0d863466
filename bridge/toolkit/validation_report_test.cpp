#include "toolkit/validation_report.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "toolkit/testing_validation.h"

namespace kestrow::toolkit {
namespace {

TEST(ValidationReportTest, TextForm) {
  auto issue = ValidationIssue::error("missing", "category", L("toolkitcore.validation.a_tool_needs_a_category.431c0c"));
  EXPECT_EQ(description(issue), "error missing at category: A tool needs a category.");
  auto whole = ValidationIssue::warning("toolset", "", L("toolkitcore.validation.a_toolset_needs_at_least.1c66d1"));
  EXPECT_EQ(description(whole), "warning toolset at : A toolset needs at least one tool.");
  // The English text whatever the interface language.
  Language::setCurrent(Language::zhHans());
  EXPECT_EQ(description(issue), "error missing at category: A tool needs a category.");
  Language::setCurrent(Language::en());
}

TEST(ValidationReportTest, EqualityAndHashingGoByRenderings) {
  // Two keys worded alike in both languages make equal issues.
  auto a = ValidationIssue::error("reference", "flow[0].tools", L("toolkitcore.validation.unknown_tool.cc351b", {{"t", "x"}}));
  auto b = ValidationIssue::error("reference", "flow[0].tools", L("toolkitcore.validation.unknown_tool.dd723d", {{"r", "x"}}));
  ASSERT_NE(a.message.id(), b.message.id());
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashValue(a), hashValue(b));
  EXPECT_EQ(std::unordered_set<ValidationIssue>({a, b}).size(), 1u);

  auto warning = a;
  warning.severity = ValidationIssue::Severity::warning;
  EXPECT_FALSE(warning == a);
  auto otherPath = a;
  otherPath.path = "flow[1].tools";
  EXPECT_FALSE(otherPath == a);
  auto otherArgument = ValidationIssue::error("reference", "flow[0].tools", L("toolkitcore.validation.unknown_tool.cc351b", {{"t", "y"}}));
  EXPECT_FALSE(otherArgument == a);
  // Same English, other Chinese: not equal.
  auto pairA = ValidationIssue::error("c", "p", LocalizedText("Same", "甲"));
  auto pairB = ValidationIssue::error("c", "p", LocalizedText("Same", "乙"));
  EXPECT_FALSE(pairA == pairB);
}

TEST(ValidationReportTest, ErrorsAndSeverities) {
  const std::vector<ValidationIssue> warnings{ValidationIssue::warning("missing", "x", LocalizedText("w", "w"))};
  EXPECT_TRUE(errors(warnings).empty());
  EXPECT_FALSE(hasErrors(warnings));
  EXPECT_FALSE(hasErrors({}));
  std::vector<ValidationIssue> mixed = warnings;
  mixed.push_back(ValidationIssue::error("range", "b", LocalizedText("e1", "e1")));
  mixed.push_back(ValidationIssue::warning("missing", "c", LocalizedText("w2", "w2")));
  mixed.push_back(ValidationIssue::error("type", "d", LocalizedText("e2", "e2")));
  EXPECT_TRUE(hasErrors(mixed));
  auto e = errors(mixed);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].path, "b");
  EXPECT_EQ(e[1].path, "d");

  EXPECT_EQ(ValidationSeverities::fromRawValue("error"), ValidationIssue::Severity::error);
  EXPECT_EQ(ValidationSeverities::fromRawValue("warning"), ValidationIssue::Severity::warning);
  EXPECT_EQ(ValidationSeverities::fromRawValue("Error"), std::nullopt);
  EXPECT_EQ(ValidationSeverities::fromRawValue(""), std::nullopt);
  EXPECT_EQ(ValidationSeverities::rawValue(ValidationIssue::Severity::warning), "warning");
}

}  // namespace
}  // namespace kestrow::toolkit
