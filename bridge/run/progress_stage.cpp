/*
 * Turns the English stage text a worker reports into a localized text. The stage is looked up
 * first among whole texts and then among prefixes followed by a value, and anything left over gets
 * one general wording for work in progress. Both tables are compile-time constants, so a lookup
 * shares no changing state. A value taken from the stage goes through toolkit::echoed before it
 * fills its placeholder.
 */
#include "run/progress_stage.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "toolkit/echoed.h"

namespace kestrow::run {
namespace {

using toolkit::LocalizedText;

// A stage matched whole and byte for byte: "Writing results" with a trailing space is not found.
// Two stages may share a key, as the two semivariogram entries do.
struct Fixed {
  std::string_view stage;
  const char* key;
};

// Every stage a method of the worker reports with fixed text.
constexpr std::array kFixed = {
    Fixed{"Writing results", "runkit.runprogress.writing_the_results.4d1a7e"},
    Fixed{"Factor and risk detectors", "runkit.runprogress.running_the_factor_and_risk.62b0c9"},
    Fixed{"Interaction and ecological detectors", "runkit.runprogress.running_the_interaction_and.a83e15"},
    Fixed{"k-nearest neighbours", "runkit.runprogress.finding_the_k_nearest.1f7c42"},
    Fixed{"done", "runkit.runprogress.computed_storing_the_results.c05d93"},
    Fixed{"neighbours", "runkit.runprogress.finding_the_neighbours.7e29b4"},
    Fixed{"strata", "runkit.runprogress.forming_the_strata.b3c870"},
    Fixed{"indicators", "runkit.runprogress.computing_the_indicators.590ad2"},
    Fixed{"results", "runkit.runprogress.assembling_the_results.e6f13b"},
    Fixed{"local DSI", "runkit.runprogress.computing_the_local_dsi.2ac64f"},
    Fixed{"SDO variables", "runkit.runprogress.generating_the_sdo_variables.8d4e01"},
    Fixed{"SDA variables", "runkit.runprogress.generating_the_sda_variables.41b9d7"},
    Fixed{"Selecting variables", "runkit.runprogress.selecting_the_variables.c7a25e"},
    Fixed{"Preparing", "runkit.runprogress.preparing.0b6f38"},
    Fixed{"Geocomplexity", "runkit.runprogress.computing_the_geocomplexity.93e7d1"},
    Fixed{"Local normalisation", "runkit.runprogress.normalising_locally.5fa0c4"},
    Fixed{"Computing GCF variables", "runkit.runprogress.computing_the_gcf_variables.d81b62"},
    Fixed{"Cross-validation", "runkit.runprogress.cross_validating.27c9e8"},
    Fixed{"accuracy", "runkit.runprogress.measuring_the_accuracy.a4e570"},
    Fixed{"prediction", "runkit.runprogress.predicting.6c13fb"},
    Fixed{"semivariogram", "runkit.runprogress.fitting_the_semivariogram.e02d46"},
    Fixed{"semivariogram (automap)", "runkit.runprogress.fitting_the_semivariogram.e02d46"},
    Fixed{"global benchmark", "runkit.runprogress.computing_the_global_benchmark.3b8f17"},
    Fixed{"local q of individual variables", "runkit.runprogress.computing_the_local_q_of_each.f5d2a9"},
    Fixed{"local q of variable pairs", "runkit.runprogress.computing_the_local_q_of_pairs.19e64c"},
    Fixed{"local interaction of all variables (regression trees)",
          "runkit.runprogress.computing_the_local_interaction.b6a03d"},
    Fixed{"local q of variable pairs and of all variables (regression trees)",
          "runkit.runprogress.computing_the_local_q_of_pairs_and_all.7d4c85"},
    Fixed{"distance matrix", "runkit.runprogress.computing_the_distance_matrix.e8b371"},
    Fixed{"SIE observations", "runkit.runprogress.preparing_the_observations.6d2f81"},
    Fixed{"SIE models", "runkit.runprogress.computing_the_sie_of_each_model.b47e3c"},
};

// A stage matched by its start. What follows the prefix fills the named placeholder, so that name
// must be the one the key's wording uses.
struct Named {
  std::string_view prefix;
  const char* key;
  const char* placeholder;
  // Whether the rest must be a number's text; a name is any text.
  bool number;
};

// The stages that end in a value: a variable's or model's name, a repeat's
// number or a κ tried.
constexpr std::array kNamed = {
    Named{"Optimising discretisation: ", "runkit.runprogress.finding_the_best_discretisation.2e7f90", "variable",
          false},
    Named{"GC of ", "runkit.runprogress.computing_the_geocomplexity_of.64b1da", "variable", false},
    Named{"repeat ", "runkit.runprogress.repeat_of_the_search.9a3c57", "n", true},
    Named{"κ = ", "runkit.runprogress.trying.c41e08", "kappa", true},
    Named{"SIE of model ", "runkit.runprogress.computing_the_sie_of.3c95a2", "model", false},
};

// Looks at the characters, not at their order: "0.05" and "1e-5" pass, "x" and an empty text do
// not.
bool isNumberText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
  });
}

}  // namespace

LocalizedText ProgressStage::words(std::string_view stage) {
  for (const Fixed& f : kFixed) {
    if (stage == f.stage) return LocalizedText::key(f.key);
  }
  for (const Named& n : kNamed) {
    // The first matching prefix decides. No prefix here begins another, so their order does not
    // matter; a new one that extends an existing prefix would have to stand before it.
    if (!stage.starts_with(n.prefix)) continue;
    // Cuts by the prefix's length in bytes instead of searching for a separator, so "Optimising
    // discretisation: a: b" keeps the name "a: b". In UTF-8 "κ = " is 5 bytes, which leaves "0.05"
    // of "κ = 0.05".
    const std::string_view rest = stage.substr(n.prefix.size());
    // A prefix with no value, or with text where a number belongs, leaves the loop for the general
    // wording: "GC of " and "repeat x" both end there.
    if (rest.empty() || (n.number && !isNumberText(rest))) break;
    return LocalizedText::key(n.key, {{n.placeholder, toolkit::echoed(rest)}});
  }
  return LocalizedText::key("runkit.runprogress.working.a0d5f6");
}

}  // namespace kestrow::run
