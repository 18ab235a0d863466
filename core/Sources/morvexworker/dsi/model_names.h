#pragma once
// Short, unique model names from the model column names, and the
// alphabetical comparison the report order falls back on. Case rules are
// ASCII (the C locale's) whatever locale the host has set.
#include <string>
#include <vector>

namespace morvex::methods::dsi {

// predictions: the columns hold predictions ("pred_" prefixes), else errors
// ("residual_" prefixes). A bare prefix becomes "model".
std::vector<std::string> model_names(const std::vector<std::string>& columns, bool predictions);
// R's make.unique(names, sep = ".").
std::vector<std::string> make_unique(const std::vector<std::string>& names);
// Case-insensitive: punctuation, then digits, then letters; lower case first
// where two names differ only in case.
bool collate_less(const std::string& a, const std::string& b);

}  // namespace morvex::methods::dsi
