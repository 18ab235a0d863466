/*
 * Provides the plain helpers behind the learners: cutting index ranges, formatting and parsing
 * text, validating categorical levels, and scoring by beta likelihood or concordance. The
 * functions keep no state between calls; results are returned or written to a vector owned by the
 * caller. Number parsing is pinned to the classic locale, so a decimal point reads the same
 * whatever the process locale is. Invalid levels are reported as a text for the caller to act on,
 * whereas a file that cannot be opened throws.
 */
#include "learners/ranger_utility.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ranger {

uint64_t roundUpToMultiple(uint64_t value, uint64_t multiple) {
  // Testing for zero first keeps the modulo from dividing by it. Otherwise 10 with multiple 8
  // gives 10 + 8 - 2 = 16.
  if (multiple == 0 || value % multiple == 0) return value;
  return value + multiple - value % multiple;
}

void splitEvenly(std::vector<uint32_t>& result, uint64_t start, uint64_t end, uint64_t parts) {
  const uint64_t length = end - start + 1;
  if (parts == 1) {
    result.push_back(static_cast<uint32_t>(start));
    result.push_back(static_cast<uint32_t>(end + 1));
    return;
  }
  // With more parts than elements each element gets its own range, so 0 to 2 in 5 parts appends 0,
  // 1, 2, 3. Callers have to take the number of ranges from the array, not from parts.
  if (parts > length) {
    for (uint64_t v = start; v <= end + 1; ++v) result.push_back(static_cast<uint32_t>(v));
    return;
  }
  // The first length % parts ranges are one longer. For 0 to 9 in 3 parts the base is 3 with one
  // longer range, giving boundaries 0, 4, 7, 10. parts must not be 0 here.
  const uint64_t base = length / parts;
  const uint64_t longer = length % parts;
  uint64_t at = start;
  result.push_back(static_cast<uint32_t>(at));
  for (uint64_t k = 0; k < parts; ++k) {
    at += k < longer ? base + 1 : base;
    result.push_back(static_cast<uint32_t>(at));
  }
}

std::string formatDuration(uint32_t seconds) {
  const uint32_t days = seconds / 86400;
  const uint32_t hours = seconds / 3600 % 24;
  const uint32_t minutes = seconds / 60 % 60;
  std::string text;
  // The tests compare total seconds, not the single unit, so zero units in between are still
  // printed: 86400 gives "1 day, 0 hours, 0 minutes, 0 seconds".
  if (seconds >= 86400) text += std::to_string(days) + (days == 1 ? " day, " : " days, ");
  if (seconds >= 3600) text += std::to_string(hours) + (hours == 1 ? " hour, " : " hours, ");
  if (seconds >= 60) text += std::to_string(minutes) + (minutes == 1 ? " minute, " : " minutes, ");
  return text + std::to_string(seconds % 60) + " seconds";
}

namespace {

// lgamma_r leaves the sign in a local instead of glibc's global signgam,
// which trees growing on several threads would otherwise race on.
double logGamma(double x) {
  int sign = 0;
  return lgamma_r(x, &sign);
}

}  // namespace

double betaLogLikelihood(double y, double mean, double phi) {
  constexpr double eps = 0x1p-52;
  // At exactly 0 or 1 the logarithms below, or the log gamma of a zero shape, would be infinite.
  const auto clamp = [](double v) { return v < eps ? eps : (v >= 1 ? 1 - eps : v); };
  y = clamp(y);
  mean = clamp(mean);
  if (phi < eps) phi = eps;
  // Mean and precision become the two shapes, with a + b = phi: mean 0.25 and phi 8 give a = 2 and
  // b = 6.
  const double a = mean * phi;
  const double b = (1 - mean) * phi;
  const double base = logGamma(phi) - logGamma(a) - logGamma(b);
  return std::fma(b - 1, std::log(1 - y), std::fma(a - 1, std::log(y), base));
}

std::string uintToString(uint64_t number) { return std::to_string(number); }

std::vector<std::string> splitString(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::string piece;
  // Empty pieces between delimiters are kept, but a trailing delimiter adds none: "a,,b" gives
  // three pieces and "a," gives one. Empty text gives an empty list.
  std::istringstream in(text);
  while (std::getline(in, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}

std::vector<double> splitStringToDoubles(const std::string& text, char delimiter) {
  std::vector<double> values;
  for (const std::string& piece : splitString(text, delimiter)) {
    std::istringstream in(piece);
    in.imbue(std::locale::classic());
    // An empty piece leaves v untouched, so this start value is what gets stored and the positions
    // still line up with the pieces.
    double v = 0;
    in >> v;
    values.push_back(v);
  }
  return values;
}

bool checkPositiveIntegers(const std::vector<double>& values) {
  for (double v : values) {
    // NaN is rejected too, by the second test, because it compares unequal to itself.
    if (v < 1 || std::floor(v) != v) return false;
  }
  return true;
}

std::string checkUnorderedVariables(const std::vector<std::string>& names, const std::vector<uint64_t>& columns,
                                    const std::vector<std::vector<double>>& values) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::vector<double>& column = values[columns[i]];
    const std::set<double> levels(column.begin(), column.end());
    // A level above 63 names a bit past the last of a 64-bit partition set.
    bool above = false;
    for (double v : levels) above = above || v > 63;
    // Count and size are checked separately: a column with just the levels 1 and 70 has two levels
    // but is still refused.
    if (levels.size() > 63 || above) {
      return "Too many levels in unordered categorical variable " + names[i] + ". Only " + uintToString(63) +
             " levels allowed on this system.";
    }
    if (!checkPositiveIntegers(column)) {
      return "Not all values in unordered categorical variable " + names[i] + " are positive integers.";
    }
  }
  return "";
}

double computeConcordanceIndex(const std::vector<double>& time, const std::vector<double>& status,
                               const std::vector<double>& prediction, std::vector<double>* casewise) {
  const size_t n = time.size();
  double concordance = 0;
  double permissible = 0;
  std::vector<double> case_concordance(n, 0), case_permissible(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (status[i] == 0) continue;  // a censored case starts no pair
    for (size_t j = 0; j < n; ++j) {
      // Requiring a strictly later time for j leaves out tied times and counts a pair in one
      // direction only. With times 1, 2, 3, statuses 1, 0, 1 and predictions 3, 3, 1, case 0
      // scores 0.5 and 1, giving 1.5 / 2 = 0.75.
      if (i == j || time[j] <= time[i]) continue;
      // i failed first: the pair is concordant when i is predicted at higher risk.
      double score = 0;
      if (prediction[i] > prediction[j]) {
        score = 1;
      } else if (prediction[i] == prediction[j]) {
        score = 0.5;
      }
      concordance += score;
      permissible += 1;
      case_concordance[i] += score;
      case_permissible[i] += 1;
      case_concordance[j] += score;
      case_permissible[j] += 1;
    }
  }
  if (casewise != nullptr) {
    // Cases that take part in no permissible pair stay NaN, which keeps them apart from a true
    // score of 0.
    casewise->assign(n, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < n; ++i) {
      if (case_permissible[i] > 0) (*casewise)[i] = case_concordance[i] / case_permissible[i];
    }
  }
  // Without a permissible pair this is 0 / 0, so the result is NaN.
  return concordance / permissible;
}

void loadDoubleVectorFromFile(std::vector<double>& result, const std::string& filename) {
  std::ifstream in(filename);
  if (!in.good()) throw std::runtime_error("Could not open file: " + filename);
  std::string line;
  // Only the first line is read, and its numbers are appended to whatever result already holds.
  std::getline(in, line);
  std::istringstream tokens(line);
  tokens.imbue(std::locale::classic());
  double v;
  while (readNumber(tokens, v)) result.push_back(v);
}

std::istream& readNumber(std::istream& stream, double& value) {
  stream >> value;
  if (stream.fail() && value != 0 && std::fabs(value) < std::numeric_limits<double>::min()) {
    stream.clear(stream.rdstate() & ~std::ios::failbit);
  }
  return stream;
}

}  // namespace ranger
