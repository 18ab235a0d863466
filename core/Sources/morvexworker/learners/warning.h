#pragma once
// A warning of a learner: the English and the Chinese text, kept in the order
// raised so that a caller can pass them on to its run.
#include <string>

namespace morvex::r {

struct Warning {
  std::string en;
  std::string zh;
  friend bool operator==(const Warning&, const Warning&) = default;
};

}  // namespace morvex::r
