// The package.json root scan: a reader of its own that checks the whole text
// but builds only the root object's scalar members.
#include "json/root_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/detail.h"

namespace modpath {

namespace {

using json_detail::is_json_space;
using json_detail::number_length;

// The root scan reads each package.json a resolver meets, mostly to skip
// what it does not need, so it is a reader of its own: strings are skipped
// sixteen bytes at a time and nothing below the root's members is built or
// copied. It accepts exactly what parse_json accepts.
class RootReader {
 public:
  explicit RootReader(std::string_view text) : s_(text.data()), n_(text.size()) {}

  std::optional<JsonRootScan> run() {
    JsonRootScan scan;
    space();
    if (at_end()) return std::nullopt;
    if (s_[i_] != '{') {
      if (!skip_value(1)) return std::nullopt;
    } else if (!members(scan)) {
      return std::nullopt;
    }
    space();
    if (!at_end()) return std::nullopt;
    return scan;
  }

 private:
  bool at_end() const { return i_ >= n_; }

  void space() {
    while (i_ < n_ && is_json_space(s_[i_])) ++i_;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits at s_[at]; -1 when they are not.
  long hex4(size_t at) const {
    if (at + 4 > n_) return -1;
    long v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = hex(s_[at + k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // The escape at s_[i_] (a backslash): moves past it and gives the code
  // point, or -1 for a bad escape (a surrogate without its other half too).
  long escape() {
    if (i_ + 1 >= n_) return -1;
    char c = s_[i_ + 1];
    i_ += 2;
    switch (c) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '/':
        return '/';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        break;
      default:
        return -1;
    }
    long cp = hex4(i_);
    if (cp < 0) return -1;
    i_ += 4;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return -1;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i_ + 1 >= n_ || s_[i_] != '\\' || s_[i_ + 1] != 'u') return -1;
      long low = hex4(i_ + 2);
      if (low < 0xDC00 || low > 0xDFFF) return -1;
      i_ += 6;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return cp;
  }

  // From s_[i_] on, the index of the first quote, backslash or control
  // character, or n_.
  size_t string_stop(size_t k) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  control = _mm_set1_epi8(0x1F);
    for (; k + 16 <= n_; k += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + k));
      __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                       _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
      if (int mask = _mm_movemask_epi8(hit))
        return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; k < n_; ++k) {
      unsigned char c = static_cast<unsigned char>(s_[k]);
      if (c == '"' || c == '\\' || c < 0x20) return k;
    }
    return n_;
  }

  // At the opening quote: moves past the string, checking it.
  bool skip_string() {
    ++i_;
    while (true) {
      i_ = string_stop(i_);
      if (at_end()) return false;
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\' || escape() < 0) return false;
    }
  }

  // At the opening quote: moves past the string and gives its text.
  bool read_string(std::string& out) {
    out.clear();
    ++i_;
    while (true) {
      size_t stop = string_stop(i_);
      out.append(s_ + i_, stop - i_);
      i_ = stop;
      if (at_end()) return false;
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') return false;
      long cp = escape();
      if (cp < 0) return false;
      append_utf8(out, static_cast<uint32_t>(cp));
    }
  }

  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool skip_number() {
    size_t len = number_length(std::string_view(s_, n_), i_);
    if (len == 0) return false;
    // number_length takes the longest match; a dangling part ("1.", "1e")
    // is left for the next token to refuse.
    i_ += len;
    return true;
  }

  bool skip_word(std::string_view word) {
    if (std::string_view(s_ + i_, std::min(n_ - i_, word.size())) != word) return false;
    i_ += word.size();
    return true;
  }

  // A value that is not a container.
  bool skip_scalar() {
    switch (s_[i_]) {
      case '"':
        return skip_string();
      case 't':
        return skip_word("true");
      case 'f':
        return skip_word("false");
      case 'n':
        return skip_word("null");
      default:
        return skip_number();
    }
  }

  // The value at s_[i_], a container there holding `depth` levels with it.
  bool skip_value(int depth) {
    char c = s_[i_];
    if (c == '{' || c == '[') return skip_container(depth);
    return skip_scalar();
  }

  // After a container's opening bracket (`first`) or one of its elements:
  // true when another element follows (then at its first byte); false past
  // the closing bracket, with `closed` set, or on a syntax error.
  bool next_element(char close, bool first, bool& closed) {
    closed = false;
    space();
    if (at_end()) return false;
    if (s_[i_] == close) {
      ++i_;
      closed = true;
      return false;
    }
    if (!first) {
      if (s_[i_] != ',') return false;
      ++i_;
      space();
    }
    return !at_end();
  }

  // After a member's name: the colon, then at the value's first byte.
  bool colon() {
    space();
    if (at_end() || s_[i_] != ':') return false;
    ++i_;
    space();
    return !at_end();
  }

  // The container at s_[i_], `depth` levels deep; without recursion, so
  // only the depth limit bounds the nesting.
  bool skip_container(int depth) {
    if (depth > kMaxJsonDepth) return false;
    char open[kMaxJsonDepth + 1];
    int top = 0;
    open[top++] = s_[i_++];
    bool first = true;
    while (true) {
      const bool object = open[top - 1] == '{';
      bool closed;
      if (!next_element(object ? '}' : ']', first, closed)) {
        if (!closed) return false;
        if (--top == 0) return true;
        first = false;
        continue;
      }
      if (object && (s_[i_] != '"' || !skip_string() || !colon())) return false;
      char c = s_[i_];
      if (c == '{' || c == '[') {
        if (depth + top > kMaxJsonDepth) return false;
        open[top++] = c;
        ++i_;
        first = true;
        continue;
      }
      if (!skip_scalar()) return false;
      first = false;
    }
  }

  // The root object's members, from its opening brace on.
  bool members(JsonRootScan& scan) {
    scan.is_object = true;
    // Room for the members of most package.json roots: each growth would
    // move every member read so far.
    scan.members.reserve(32);
    ++i_;
    std::string key, text;
    for (bool first = true;; first = false) {
      bool closed;
      if (!next_element('}', first, closed)) return closed;
      if (s_[i_] != '"' || !read_string(key) || !colon()) return false;
      size_t begin = i_;
      switch (s_[i_]) {
        case '{':
        case '[':
          if (!skip_container(2)) return false;
          scan.members.push_back({key, std::nullopt, begin, i_});
          break;
        case '"':
          if (!read_string(text)) return false;
          scan.members.push_back({key, JsonValue::string(text), 0, 0});
          break;
        case 't':
        case 'f':
        case 'n':
          if (!skip_scalar()) return false;
          scan.members.push_back(
              {key, s_[begin] == 'n' ? JsonValue::null() : JsonValue::boolean(s_[begin] == 't'), 0,
               0});
          break;
        default:
          if (!skip_number()) return false;
          scan.members.push_back(
              {key, JsonValue::number(std::string(s_ + begin, i_ - begin)), 0, 0});
      }
    }
  }

  const char* s_;
  size_t n_;
  size_t i_ = 0;
};

}  // namespace

std::optional<JsonRootScan> scan_json_root(std::string_view text) {
  return RootReader(text).run();
}

}  // namespace modpath
