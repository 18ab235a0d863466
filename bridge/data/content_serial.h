#pragma once
// A number that tells one piece of layer content from every other made in
// this process. Addresses cannot do that: a freed object's address comes back
// for the next one, and a host keyed on it would keep painting stale data.
// Every construction and every copy takes the next number of one counter.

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

}  // namespace kestrow::data
