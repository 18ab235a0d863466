#pragma once
// An open-addressing map from 64-bit keys to 64-bit values for the statistics'
// hashed look-ups (unique, match, hashed sampling): one array of slots, linear
// probing over a power-of-two table kept at most half full, so a look-up costs
// about one cache line. The key ~0 marks a free slot and cannot be stored; none
// of the keys used here reaches it (positions, 32-bit values, double patterns
// with NaN folded into two keys).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvex::r {

class FlatHashMap64 {
 public:
  static constexpr uint64_t kFree = ~UINT64_C(0);

  explicit FlatHashMap64(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2 + 1) cap <<= 1;
    slots_.assign(cap, Slot{kFree, 0});
    mask_ = cap - 1;
  }

  // Inserts (key, value) unless key is present; returns the value now stored
  // and whether it was inserted.
  std::pair<int64_t, bool> try_emplace(uint64_t key, int64_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = slot(key);
    while (slots_[i].key != kFree) {
      if (slots_[i].key == key) return {slots_[i].value, false};
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{key, value};
    ++size_;
    return {value, true};
  }

  // Starts loading the slot where a look-up of key begins.
  void prefetch(uint64_t key) const { __builtin_prefetch(&slots_[slot(key)]); }

  // The stored value, or fallback when key is absent.
  int64_t find(uint64_t key, int64_t fallback) const {
    std::size_t i = slot(key);
    while (slots_[i].key != kFree) {
      if (slots_[i].key == key) return slots_[i].value;
      i = (i + 1) & mask_;
    }
    return fallback;
  }

  // How many slots a look-up of key visits: a measure of how well keys spread.
  std::size_t probes(uint64_t key) const {
    std::size_t i = slot(key), n = 1;
    while (slots_[i].key != kFree && slots_[i].key != key) {
      i = (i + 1) & mask_;
      ++n;
    }
    return n;
  }

 private:
  struct Slot {
    uint64_t key;
    int64_t value;
  };

  // Every key bit reaches the low bits the mask keeps: whole-number doubles differ
  // only in their high bits, and a plain multiply would crowd them into one run.
  std::size_t slot(uint64_t key) const {
    uint64_t h = key;
    h ^= h >> 33;
    h *= UINT64_C(0xFF51AFD7ED558CCD);
    h ^= h >> 33;
    h *= UINT64_C(0xC4CEB9FE1A85EC53);
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & mask_;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{kFree, 0});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.key != kFree) try_emplace(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace morvex::r
