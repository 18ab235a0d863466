#pragma once
// A number that tells one piece of layer content from every other made in
// this process. Addresses cannot do that: a freed object's address comes back
// for the next one, and a host keyed on it would keep painting stale data.
// Every construction and every copy takes the next number of one counter.

#include <atomic>
#include <cstdint>

namespace kestrow::data {

class ContentSerial {
 public:
  ContentSerial() : value_(next()) {}
  ContentSerial(const ContentSerial&) : value_(next()) {}
  ContentSerial& operator=(const ContentSerial&) {
    value_ = next();
    return *this;
  }

  std::uint64_t value() const { return value_; }

 private:
  static std::uint64_t next();
  std::uint64_t value_;
};

// The same for the states of layers and of a map's list of layers: each
// change takes the next number, so a holder that saw the last number handed
// out knows that nothing changed since. A counter of its own leaves the
// content serials, which the host sees in drawing keys, as they were.
class StateSerial {
 public:
  StateSerial() : value_(next()) {}
  StateSerial(const StateSerial&) : value_(next()) {}
  StateSerial& operator=(const StateSerial&) {
    value_ = next();
    return *this;
  }

  std::uint64_t value() const { return value_; }
  void renew() { value_ = next(); }
  // The last number handed out.
  static std::uint64_t latest() { return counter.load(std::memory_order_relaxed); }

 private:
  // Layers change on loader threads as well as the host's.
  static inline std::atomic<std::uint64_t> counter{0};
  static std::uint64_t next() { return counter.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint64_t value_;
};

}  // namespace kestrow::data
