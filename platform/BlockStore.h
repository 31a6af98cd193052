// Copies of many small pieces kept in a few large blocks: one allocation
// per block instead of one per piece.
#pragma once
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace gridlark {

template <class T>
class TBlockStore {
 public:
  // A copy of Items, valid until Clear.
  std::span<const T> Keep(std::span<const T> Items) {
    const size_t size = Items.size();
    if (size == 0) return {};
    if (size > room_ - used_) {
      // A new block; a piece longer than a block has one of its own.
      room_ = std::max(kBlock, size);
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(room_));
      used_ = 0;
    }
    T* at = blocks_.back().get() + used_;
    std::memcpy(at, Items.data(), size * sizeof(T));
    used_ += size;
    return {at, size};
  }
  void Clear() {
    blocks_.clear();
    used_ = room_ = 0;
  }

 private:
  static constexpr size_t kBlock = 32768 / sizeof(T);
  // The last block is filled up to used_ of its room_ items.
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = 0, room_ = 0;
};

}  // namespace gridlark
