#include "toolkit/text_checks.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "toolkit/manifest_checks.h"

namespace kestrow::toolkit {

namespace {

// Compiled patterns by source text. A compiled RegexPattern may be shared by
// threads; each test makes its own matcher.
const icu::RegexPattern* compiled(std::string_view source) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<icu::RegexPattern>, std::less<>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(source);
  if (it != cache.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))), 0, pe,
      status));
  if (U_FAILURE(status)) pattern.reset();
  return cache.emplace(std::string(source), std::move(pattern)).first->second.get();
}

bool isListType(ParamType t) {
  return t == ParamType::fields || t == ParamType::multichoice || t == ParamType::numberList;
}

std::string position(std::size_t i) { return "[" + std::to_string(i) + "]"; }

}  // namespace

bool ManifestPatterns::matchesWhole(std::string_view pattern, std::string_view text) {
  const icu::RegexPattern* p = compiled(pattern);
  if (!p) return false;
  const icu::UnicodeString subject =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(subject, status));
  if (U_FAILURE(status)) return false;
  const bool whole = m->matches(status);
  return U_SUCCESS(status) && whole;
}

void validateCommon(const ToolManifest& tool, const std::string& prefix, std::vector<ValidationIssue>& issues) {
  const LocalizedText english = L("toolkitcore.validation.text_must_be_given_in.b0a61a");
  auto add = [&](const char* code, std::string path, LocalizedText message) {
    issues.push_back(ValidationIssue::error(code, std::move(path), std::move(message)));
  };
  // An optional text needs English wording only when it is given.
  auto text = [&](const std::optional<LocalizedText>& t, const std::string& path) {
    if (t && !t->isComplete()) add("english", path, english);
  };

  if (!ManifestPatterns::matchesWhole(ManifestPatterns::toolID, tool.id)) {
    add("id", prefix + "id", L("toolkitcore.validation.invalid_tool_id.5d3f5e", {{"id", tool.id}}));
  }
  if (tool.name.empty()) add("missing", prefix + "name", L("toolkitcore.validation.a_tool_needs_a_name.c8daea"));
  if (!tool.title.isComplete()) add("english", prefix + "title", english);
  text(tool.summary, prefix + "summary");
  text(tool.help, prefix + "help");
  if (!tool.tools) {
    if (!tool.engine) add("missing", prefix + "engine", L("toolkitcore.validation.a_tool_needs_an_engine.f70d52"));
    if (!tool.params) add("missing", prefix + "params", L("toolkitcore.validation.a_tool_needs_params_may.7819c2"));
  }

  static const std::vector<Param> noParams;
  const std::vector<Param>& params = tool.params ? *tool.params : noParams;
  std::set<std::string> paramIDs;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    const std::string path = prefix + "params" + position(i);
    if (!ManifestPatterns::matchesWhole(ManifestPatterns::paramID, p.id)) {
      add("id", path + ".id", L("toolkitcore.validation.invalid_parameter_id.62ddc9", {{"id", p.id}}));
    }
    if (!paramIDs.insert(p.id).second) {
      add("duplicate", path + ".id", L("toolkitcore.validation.duplicate_parameter_id.05556a", {{"id", p.id}}));
    }
    if (!p.label.isComplete()) add("english", path + ".label", english);
    text(p.help, path + ".help");
    text(p.unit, path + ".unit");
    if (p.choices) {
      for (std::size_t j = 0; j < p.choices->size(); ++j) {
        text((*p.choices)[j].label, path + ".choices" + position(j) + ".label");
      }
    }
    if (p.labelIf) {
      for (std::size_t j = 0; j < p.labelIf->size(); ++j) {
        if (!(*p.labelIf)[j].label.isComplete()) add("english", path + ".labelIf" + position(j) + ".label", english);
      }
    }
    auto definition = checkDefinition(p, path, params);
    issues.insert(issues.end(), definition.begin(), definition.end());
  }

  if (tool.outputs) {
    const auto& outputs = *tool.outputs;
    std::set<std::string> outputIDs;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const Output& o = outputs[k];
      const std::string path = prefix + "outputs" + position(k);
      if (!outputIDs.insert(o.id).second) {
        add("duplicate", path + ".id", L("toolkitcore.validation.duplicate_output_id.1c03ef", {{"id", o.id}}));
      }
      if (!o.title.isComplete()) add("english", path + ".title", english);
      text(o.help, path + ".help");
      if (o.type == OutputType::chart && (!o.chart || o.chart->empty())) {
        add("missing", path + ".chart", L("toolkitcore.validation.a_chart_output_needs_a.47a1af"));
      }
      if (o.pages.value_or(false) && !o.isRepeated()) {
        add("reference", path + ".pages", L("toolkitcore.validation.pages_needs_repeat_true.87cc1f"));
      }
      if (o.repeatOver) {
        if (!o.isRepeated()) {
          add("reference", path + ".repeatOver", L("toolkitcore.validation.repeatover_needs_repeat_true.63778b"));
        }
        const Param* over = tool.param(*o.repeatOver);
        if (!over) {
          add("reference", path + ".repeatOver", L("toolkitcore.validation.no_parameter.1e5c19", {{"r", *o.repeatOver}}));
        } else if (!isListType(over->type)) {
          add("reference", path + ".repeatOver",
              L("toolkitcore.validation.is_not_a_list_parameter.c730f2", {{"r", *o.repeatOver}}));
        }
      }
      if (o.styles) {
        if (o.type != OutputType::field) {
          add("styles", path + ".styles", L("toolkitcore.validation.only_field_outputs_have_map.00c8eb"));
        }
        for (std::size_t j = 0; j < o.styles->size(); ++j) {
          auto styleIssues = checkStyle((*o.styles)[j], path + ".styles" + position(j));
          issues.insert(issues.end(), styleIssues.begin(), styleIssues.end());
        }
      }
      if (o.type == OutputType::field) {
        if (o.of) {
          const Param* layer = tool.param(*o.of);
          if (!layer || layer->type != ParamType::layer) {
            add("reference", path + ".of", L("toolkitcore.validation.is_not_a_layer_parameter.b12558", {{"of", *o.of}}));
          }
        } else {
          add("missing", path + ".of", L("toolkitcore.validation.a_field_output_must_name.9d7237"));
        }
      }
    }
  }

  if (tool.atLeastOne) {
    for (const auto& group : *tool.atLeastOne) {
      for (const auto& q : group) {
        const Param* p = tool.param(q);
        if (!p || !p->isOptional()) {
          add("reference", prefix + "atLeastOne",
              L("toolkitcore.validation.is_not_an_optional_parameter.0c76d6", {{"q", q}}));
        }
      }
    }
  }

  if (tool.mainChart) {
    bool found = false;
    if (tool.outputs) {
      for (const auto& o : *tool.outputs) found = found || (o.id == *tool.mainChart && o.type == OutputType::chart);
    }
    if (!found) {
      add("reference", prefix + "mainChart",
          L("toolkitcore.validation.is_not_a_chart_output.6ddd39", {{"m", *tool.mainChart}}));
    }
  }
}

}  // namespace kestrow::toolkit
