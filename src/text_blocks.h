// Many short strings kept one after another in a few large blocks, for a batch's pairs and
// answers: no allocation per string, nothing freed per string, and a view of one stays valid as
// more are added, as blocks never move. Everything goes at once with the object.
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
    if (room > left_) {
      // Blocks grow, so that a small batch takes little and a large one few blocks.
      next_size_ = std::min(next_size_ * 2, kMaxBlock);
      const size_t size = std::max(next_size_, room);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      end_ = blocks_.back().get();
      left_ = size;
    }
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

 private:
  static constexpr size_t kMaxBlock = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* end_ = nullptr;
  size_t left_ = 0;
  size_t next_size_ = size_t{1} << 11;
};

}  // namespace modpath
