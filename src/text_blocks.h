// Many short strings kept one after another in a few large blocks, for a batch's pairs and
// answers: no allocation per string, nothing freed per string, and a view of one stays valid as
// more are added, as blocks never move. Everything goes at once with the object, or, with clear(),
// stays for the next batch to write over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace modpath {

class TextBlocks {
 public:
  // At least `room` bytes to write at the end; commit() then keeps what was written.
  char* tail(size_t room) {
    if (room > left_) next_block(room);
    return end_;
  }
  size_t room() const { return left_; }

  std::string_view commit(size_t size) {
    std::string_view kept(end_, size);
    end_ += size;
    left_ -= size;
    return kept;
  }

  std::string_view add(std::string_view text) {
    // An empty text needs no room, and tail() would make a block for it.
    if (text.empty()) return {};
    std::memcpy(tail(text.size()), text.data(), text.size());
    return commit(text.size());
  }

  // Forgets every text (the views of them end) but keeps up to `keep` bytes of blocks to write
  // the next ones into: pages written once are not faulted in again, nor given back.
  void clear(size_t keep) {
    size_t kept = 0, n = 0;
    while (n < blocks_.size() && kept + blocks_[n].size <= keep) kept += blocks_[n++].size;
    blocks_.resize(n);
    used_ = 0;
    end_ = nullptr;
    left_ = 0;
    next_size_ = kFirstBlock;
  }
  size_t capacity() const {
    size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
  }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t size = 0;
  };

  void next_block(size_t room) {
    // Blocks grow, so that a small batch takes little and a large one few blocks.
    next_size_ = std::min(next_size_ * 2, kMaxBlock);
    // A kept block that is large enough comes first; a smaller one is passed over for this text.
    while (used_ < blocks_.size() && blocks_[used_].size < room) ++used_;
    if (used_ == blocks_.size()) {
      const size_t size = std::max(next_size_, room);
      blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    }
    Block& block = blocks_[used_++];
    end_ = block.data.get();
    left_ = block.size;
  }

  static constexpr size_t kFirstBlock = size_t{1} << 11;
  static constexpr size_t kMaxBlock = size_t{1} << 20;
  std::vector<Block> blocks_;
  size_t used_ = 0;  // blocks [0, used_) are written in, or passed over
  char* end_ = nullptr;
  size_t left_ = 0;
  size_t next_size_ = kFirstBlock;
};

}  // namespace modpath
