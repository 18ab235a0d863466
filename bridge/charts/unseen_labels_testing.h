#pragma once
// Labels as a reader's data holds them: words of Latin letters and Chinese
// characters with blanks, tabs and control characters within them and at
// their ends, which a picture must show by signs its fonts draw.
// (Test support only: this header is not part of the library.)

#include <rapidcheck.h>

#include <string>
#include <vector>

namespace kestrow::charts::testing {

inline rc::Gen<std::string> unseenLabel() {
  static const std::vector<std::string> pieces = {
      "a", "Forest", "x", "Z9", "林地", "河北省", "中", " ", "  ", "\t", "\n", "\r", "\x01", "\x07", "\x1B", "\x1F",
      "\x7F", "\u3000", "\u00A0", "\u200B", "\u0085"};
  return rc::gen::map(rc::gen::container<std::vector<std::string>>(rc::gen::elementOf(pieces)),
                      [](const std::vector<std::string>& parts) {
                        // Each label names something: a letter or an ideograph leads.
                        std::string label = "k";
                        for (const std::string& p : parts) label += p;
                        return label;
                      });
}

// A few labels, each told apart from the others by a number after it.
inline rc::Gen<std::vector<std::string>> unseenLabels() {
  return rc::gen::mapcat(rc::gen::inRange<std::size_t>(1, 7), [](std::size_t n) {
    return rc::gen::map(rc::gen::container<std::vector<std::string>>(n, unseenLabel()), [](std::vector<std::string> labels) {
      for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = std::to_string(i + 1) + labels[i];
      return labels;
    });
  });
}

}  // namespace kestrow::charts::testing
