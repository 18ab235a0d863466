#include "charts/distinct_cut.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "charts/svg_document.h"
#include "toolkit/unicode.h"

namespace kestrow::charts {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

using Clusters = std::vector<std::string_view>;

std::string joined(const Clusters& c, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < c.size(); ++i) out.append(c[i]);
  return out;
}

// Widths of the prefixes of whole characters: w[n] is the width of the first n.
std::vector<double> prefixWidths(const Clusters& c, double size) {
  std::vector<double> w(c.size() + 1, 0);
  for (std::size_t i = 0; i < c.size(); ++i) w[i + 1] = w[i] + TextMetrics::width(c[i], size);
  return w;
}

// The longest start of whole characters that fits `room` with "…" after it.
std::string endCut(const Clusters& c, double room, double size) {
  const std::vector<double> w = prefixWidths(c, size);
  const double e = TextMetrics::width(kEllipsis, size);
  std::size_t n = c.size();
  while (n > 0 && w[n] + e > room) --n;
  return joined(c, 0, n) + std::string(kEllipsis);
}

bool digit(std::string_view cluster) {
  return cluster.size() == 1 && std::isdigit(static_cast<unsigned char>(cluster[0])) != 0;
}

// Start, "…" and the part from cluster `from` on (taken back to the start of
// its word when that fits, and always to the start of the digits it stands
// in, so a number is never split); that part ends in "…" itself when it is too wide.
std::string middleCut(const Clusters& c, std::size_t from, double room, double size) {
  const double e = TextMetrics::width(kEllipsis, size);
  std::size_t word = from;
  while (word > 0 && c[word - 1] != " ") --word;
  std::size_t run = from;
  while (run > 0 && digit(c[run - 1])) --run;
  const std::vector<double> w = prefixWidths(c, size);
  const double total = w[c.size()];
  std::size_t start = run;
  if (word < run && e + total - w[word] <= room) start = word;
  std::string tail;
  if (e + total - w[start] <= room) {
    tail = joined(c, start, c.size());
  } else {
    // The telling part takes most of the room; a start of the label the rest.
    const Clusters rest(c.begin() + static_cast<std::ptrdiff_t>(start), c.end());
    tail = endCut(rest, std::max(0.65 * room - e, e), size);
  }
  const double left = room - e - TextMetrics::width(tail, size);
  std::size_t head = start;
  while (head > 0 && w[head] > left) --head;
  return joined(c, 0, head) + std::string(kEllipsis) + tail;
}

}  // namespace

std::vector<std::string> distinctCut(const std::vector<std::string>& labels, double room, double size) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (const std::string& label : labels) {
    out.push_back(TextMetrics::width(label, size) <= room ? label : endCut(toolkit::graphemeClusters(label), room, size));
  }
  std::map<std::string, std::vector<std::size_t>> alike;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != labels[i]) alike[out[i]].push_back(i);
  }
  for (const auto& [shown, group] : alike) {
    if (group.size() < 2) continue;
    std::vector<Clusters> clusters;
    clusters.reserve(group.size());
    for (const std::size_t i : group) clusters.push_back(toolkit::graphemeClusters(labels[i]));
    for (std::size_t a = 0; a < group.size(); ++a) {
      // Where this label parts from the last of the others it starts like.
      std::optional<std::size_t> parts;
      for (std::size_t b = 0; b < group.size(); ++b) {
        if (labels[group[a]] == labels[group[b]]) continue;
        const Clusters& x = clusters[a];
        const Clusters& y = clusters[b];
        std::size_t common = 0;
        while (common < x.size() && common < y.size() && x[common] == y[common]) ++common;
        parts = std::max(parts.value_or(0), common);
      }
      if (!parts) continue;
      out[group[a]] = middleCut(clusters[a], std::min(*parts, clusters[a].size()), room, size);
    }
  }
  return out;
}

}  // namespace kestrow::charts
