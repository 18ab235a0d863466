#include "data/class_breaks.h"

#include <openssl/evp.h>

#include <array>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <variant>

namespace kestrow::data {
namespace {

using Digest = std::array<unsigned char, 32>;

struct Key {
  Digest values;
  std::size_t count;
  std::int64_t classes;
  charts::Classify::Method method;
  bool operator==(const Key&) const = default;
};

std::optional<Digest> fingerprint(std::span<const double> values) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(values.data(), values.size_bytes(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

// The breaks, or the failure they end in: both follow from the key alone.
using Outcome = std::variant<std::vector<double>, std::exception_ptr>;

// A few layers' worth: each entry is a key and a handful of numbers.
constexpr std::size_t kKept = 64;

struct Memory {
  std::mutex lock;
  std::list<std::pair<Key, Outcome>> recent;  // most recently used first
};

Memory& memory() {
  static Memory m;
  return m;
}

std::vector<double> outcome(const Outcome& o) {
  if (const auto* breaks = std::get_if<std::vector<double>>(&o)) return *breaks;
  std::rethrow_exception(std::get<std::exception_ptr>(o));
}

}  // namespace

std::vector<double> ClassBreaks::of(std::span<const double> values, std::int64_t classes,
                                    charts::Classify::Method method, const charts::Classify::Cancelled& cancelled) {
  Memory& m = memory();
  const std::optional<Digest> digest = fingerprint(values);
  if (!digest) {
    return charts::Classify::breaks(values, classes, method, cancelled);
  }
  const Key key{*digest, values.size(), classes, method};
  {
    const std::lock_guard<std::mutex> guard(m.lock);
    for (auto it = m.recent.begin(); it != m.recent.end(); ++it) {
      if (it->first == key) {
        m.recent.splice(m.recent.begin(), m.recent, it);
        return outcome(m.recent.front().second);
      }
    }
  }
  Outcome result;
  try {
    result = charts::Classify::breaks(values, classes, method, cancelled);
  } catch (const charts::Classify::Failure&) {
    result = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> guard(m.lock);
    m.recent.emplace_front(key, result);
    if (m.recent.size() > kKept) m.recent.pop_back();
  }
  return outcome(result);
}

void ClassBreaks::resetForTesting() {
  Memory& m = memory();
  const std::lock_guard<std::mutex> guard(m.lock);
  m.recent.clear();
}

}  // namespace kestrow::data
