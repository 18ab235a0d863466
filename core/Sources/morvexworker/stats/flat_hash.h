#pragma once
// An open-addressing map from 64-bit keys to 64-bit values for the statistics'
// hashed look-ups (unique, match, hashed sampling): one allocation, linear
// probing over a power-of-two table kept at most half full.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvex::r {

class FlatHashMap64 {
 public:
  explicit FlatHashMap64(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2 + 1) cap <<= 1;
    keys_.resize(cap);
    values_.resize(cap);
    used_.assign(cap, 0);
    mask_ = cap - 1;
  }

  // Inserts (key, value) unless key is present; returns the value now stored
  // and whether it was inserted.
  std::pair<int64_t, bool> try_emplace(uint64_t key, int64_t value) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    std::size_t i = slot(key);
    while (used_[i]) {
      if (keys_[i] == key) return {values_[i], false};
      i = (i + 1) & mask_;
    }
    used_[i] = 1;
    keys_[i] = key;
    values_[i] = value;
    ++size_;
    return {value, true};
  }

  // The stored value, or fallback when key is absent.
  int64_t find(uint64_t key, int64_t fallback) const {
    std::size_t i = slot(key);
    while (used_[i]) {
      if (keys_[i] == key) return values_[i];
      i = (i + 1) & mask_;
    }
    return fallback;
  }

 private:
  std::size_t slot(uint64_t key) const {
    uint64_t h = key * UINT64_C(0x9E3779B97F4A7C15);
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask_;
  }

  void grow() {
    std::vector<uint64_t> keys;
    std::vector<int64_t> values;
    std::vector<uint8_t> used;
    keys.swap(keys_);
    values.swap(values_);
    used.swap(used_);
    keys_.resize(keys.size() * 2);
    values_.resize(keys.size() * 2);
    used_.assign(keys.size() * 2, 0);
    mask_ = keys_.size() - 1;
    size_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (used[i]) try_emplace(keys[i], values[i]);
    }
  }

  std::vector<uint64_t> keys_;
  std::vector<int64_t> values_;
  std::vector<uint8_t> used_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace morvex::r
