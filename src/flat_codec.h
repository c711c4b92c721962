// One packing of small records into a single byte string, for the maps that
// keep each entry in one heap block (kept answers, file facts, root strings):
// fixed-size fields as their bytes, texts with a 32-bit length before them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace modpath {

class FlatWriter {
 public:
  explicit FlatWriter(std::string& out) : out_(out) {}

  template <class T>
  FlatWriter& put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_.append(bytes, sizeof(T));
    return *this;
  }
  // A text that a reader takes back with text(); texts over 4 GiB are not
  // kept by any map here, so the length is cut to 32 bits.
  FlatWriter& text(std::string_view s) {
    put(static_cast<uint32_t>(s.size()));
    out_.append(s);
    return *this;
  }
  // Bytes that run to the end of the record, with no length before them.
  FlatWriter& rest(std::string_view s) {
    out_.append(s);
    return *this;
  }

 private:
  std::string& out_;
};

// Reads what a FlatWriter wrote, in the same order. The record is trusted:
// only this process writes it.
class FlatReader {
 public:
  explicit FlatReader(std::string_view in) : in_(in) {}

  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, in_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  template <class T>
  T peek() const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, in_.data() + at_, sizeof(T));
    return value;
  }
  std::string_view text() {
    auto size = get<uint32_t>();
    std::string_view s = in_.substr(at_, size);
    at_ += size;
    return s;
  }
  std::string_view rest() {
    std::string_view s = in_.substr(at_);
    at_ = in_.size();
    return s;
  }
  bool done() const { return at_ >= in_.size(); }
  size_t left() const { return in_.size() - at_; }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

}  // namespace modpath
