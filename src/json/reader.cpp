// The strict reader: RapidJSON's SAX reader driving an explicit value stack,
// and the rewriter that sets aside numbers RapidJSON cannot take (and, for
// the with-comments reader, comments and bare names).
#include "json/reader.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/detail.h"

namespace modpath {
namespace json_detail {
namespace {

// The copy of a text being parsed, kept per thread for reuse. In a mingw-w64
// DLL a thread_local object's destructor may run after the thread's storage
// is gone (worker threads crashed at exit), so there it sits behind a plain
// pointer that release_thread_buffers() frees.
#if defined(_WIN32)
thread_local std::string* padded_text = nullptr;
std::string& padded_buffer() {
  if (padded_text == nullptr) padded_text = new std::string();
  return *padded_text;
}
#else
std::string& padded_buffer() {
  thread_local std::string padded;
  return padded;
}
#endif

// A \uDC00-\uDFFF escape without its high half is accepted by RapidJSON and
// comes out as the UTF-8 form of a surrogate (ED A0..BF xx). The input itself
// is valid UTF-8, so any such bytes came from a lone escape.
bool has_encoded_surrogate(const char* s, size_t len) {
  const char* end = s + len;
  while (true) {
    const void* hit = std::memchr(s, 0xED, static_cast<size_t>(end - s));
    if (!hit) return false;
    s = static_cast<const char*>(hit) + 1;
    if (s < end && static_cast<unsigned char>(*s) >= 0xA0) return true;
  }
}

// What both SAX handlers share: numbers always arrive as text
// (kParseNumbersAsStringsFlag), and a failure is kept to be reported.
class HandlerBase {
 public:
  bool Int(int) { return internal_failure(); }
  bool Uint(unsigned) { return internal_failure(); }
  bool Int64(int64_t) { return internal_failure(); }
  bool Uint64(uint64_t) { return internal_failure(); }
  bool Double(double) { return internal_failure(); }
  HandlerFailure failure() const { return failure_; }

 protected:
  bool fail(HandlerFailure f) {
    failure_ = f;
    return false;
  }
  bool internal_failure() { return fail(HandlerFailure::Internal); }

 private:
  HandlerFailure failure_ = HandlerFailure::None;
};

// Builds the value from SAX events on an explicit stack of open containers,
// so neither reading nor building recurses.
class ValueBuilder : public HandlerBase {
 public:
  // When `numbers` is given, the reader sees rewritten text whose numbers
  // stand in for these original texts, one per number event, in order.
  explicit ValueBuilder(const std::vector<std::string_view>* numbers, JsonKeep keep = nullptr)
      : numbers_(numbers), keep_(keep) {}

  bool Null() { return skipping_ ? true : add(JsonValue::null()); }
  bool Bool(bool b) { return skipping_ ? true : add(JsonValue::boolean(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    if (!numbers_) return skipping_ ? true : add(JsonValue::number(std::string(s, len)));
    if (next_number_ >= numbers_->size()) return internal_failure();
    std::string_view original = (*numbers_)[next_number_++];
    return skipping_ ? true : add(JsonValue::number(std::string(original)));
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    if (has_encoded_surrogate(s, len)) return fail(HandlerFailure::LoneSurrogate);
    return skipping_ ? true : add(JsonValue::string(std::string(s, len)));
  }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    if (has_encoded_surrogate(s, len)) return fail(HandlerFailure::LoneSurrogate);
    if (!skipping_) stack_.back().key.assign(s, len);
    return true;
  }
  bool StartObject() { return open(JsonValue::object()); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(JsonValue::array()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  std::optional<JsonValue>& root() { return root_; }

 private:
  struct Frame {
    JsonValue container;
    std::string key;  // pending member name while `container` is an object
  };

  bool add(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.container.is_array()) {
      top.container.as_array().push_back(std::move(v));
    } else {
      top.container.as_object().set(std::move(top.key), std::move(v));
    }
    return true;
  }

  bool open(JsonValue container) {
    if (stack_.size() + skipping_ >= static_cast<size_t>(kMaxJsonDepth))
      return fail(HandlerFailure::TooDeep);
    if (skipping_) {
      ++skipping_;
      return true;
    }
    // A container below a root member the caller does not want is read
    // (and checked) but not built: the member keeps an empty one.
    if (keep_ && stack_.size() == 1 && stack_[0].container.is_object() && !keep_(stack_[0].key)) {
      skipping_ = 1;
      return add(std::move(container));
    }
    stack_.push_back(Frame{std::move(container), {}});
    return true;
  }

  bool close() {
    if (skipping_) {
      --skipping_;
      return true;
    }
    JsonValue done = std::move(stack_.back().container);
    stack_.pop_back();
    return add(std::move(done));
  }

  const std::vector<std::string_view>* numbers_;
  JsonKeep keep_;
  size_t skipping_ = 0;  // depth inside a container that is not built
  size_t next_number_ = 0;
  std::vector<Frame> stack_;
  std::optional<JsonValue> root_;
};

// Runs the reader over `text` with `handler`, which may keep a pointer to
// the stream (`stream`) to learn where values begin and end.
template <unsigned kFlags, typename Handler>
ReadResult run_reader(std::string_view text, Handler& handler) {
  ReadResult result;
  // RapidJSON counts string lengths in 32 bits.
  if (text.size() >= std::numeric_limits<rapidjson::SizeType>::max()) {
    result.code = rapidjson::kParseErrorTermination;
    result.failure = HandlerFailure::Internal;
    return result;
  }
  // The string stream is the one RapidJSON scans sixteen bytes at a time; it
  // ends at a NUL byte, so the text is copied with NUL padding that also
  // keeps those wide reads inside the buffer. (A NUL inside the text then
  // ends the input early, which the tail check below reports.)
  std::string& padded = padded_buffer();
  padded.assign(text);
  padded.append(16, '\0');
  rapidjson::StringStream stream(padded.data());
  if constexpr (requires { handler.stream; }) handler.stream = &stream;
  rapidjson::Reader reader;
  rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, handler);
  size_t end = stream.Tell();
  // A very large text does not keep its copy alive.
  if (padded.capacity() > (size_t{1} << 20)) std::string().swap(padded);
  if constexpr (requires { handler.stream; }) handler.stream = nullptr;
  if (!ok) {
    result.code = ok.Code();
    result.offset = ok.Offset();
    result.failure = handler.failure();
    return result;
  }
  while (end < text.size() && is_json_space(text[end])) ++end;
  if (end != text.size()) {
    result.code = rapidjson::kParseErrorDocumentRootNotSingular;
    result.offset = end;
  }
  return result;
}

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// Index just past the string literal that opens at text[i] (or the end of the
// text when it is not closed; the reader then reports it).
size_t skip_string(std::string_view text, size_t i) {
  size_t k = i + 1;
  while (k < text.size()) {
    char c = text[k];
    if (c == '"') return k + 1;
    k += c == '\\' ? 2 : 1;
  }
  return text.size();
}

}  // namespace

template <unsigned kFlags>
ReadResult read_value(std::string_view text, const std::vector<std::string_view>* numbers,
                      JsonKeep keep) {
  ValueBuilder builder(numbers, keep);
  ReadResult result = run_reader<kFlags>(text, builder);
  if (result.code != rapidjson::kParseErrorNone) return result;
  if (!builder.root()) {
    result.code = rapidjson::kParseErrorDocumentRootNotSingular;
    result.offset = text.size();
    return result;
  }
  result.value = std::move(builder.root());
  return result;
}

// jsonc.cpp reads with the relaxed flags.
template ReadResult read_value<kRelaxedFlags>(std::string_view text,
                                              const std::vector<std::string_view>* numbers,
                                              JsonKeep keep);

bool Rewriter::run() {
  out_.reserve(in_.size() + in_.size() / 8);
  size_t i = 0;
  if (relaxed_ && in_.substr(0, 3) == "\xEF\xBB\xBF") {
    i = 3;
    bom_ = 3;
  }
  segments_.push_back({0, i});
  while (i < in_.size()) {
    unsigned char c = static_cast<unsigned char>(in_[i]);
    if (c == '"') {
      size_t end = skip_string(in_, i);
      out_.append(in_, i, end - i);
      i = end;
    } else if (relaxed_ && c == '/' && i + 1 < in_.size() &&
               (in_[i + 1] == '/' || in_[i + 1] == '*')) {
      size_t end = comment_end(i);
      if (end == kUnclosed) {
        error_offset_ = i;
        return false;
      }
      out_ += ' ';
      i = end;
      segments_.push_back({out_.size(), i});
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      i = copy_number(i);
    } else if (is_name_char(c)) {
      i = copy_word(i);
    } else {
      out_ += static_cast<char>(c);
      ++i;
    }
  }
  return true;
}

size_t Rewriter::copy_number(size_t i) {
  size_t len = number_length(in_, i);
  if (len == 0) {
    out_ += in_[i];
    return i + 1;
  }
  numbers_.push_back(in_.substr(i, len));
  if (!placeholder_fits(i + len)) {
    // "1.5.3", "--1", "0.-3": invalid right here, but a lone "0" could
    // merge with its neighbours into a valid number. Keep the text;
    // the reader stops at or just after it.
    out_.append(in_, i, len);
    return i + len;
  }
  out_ += '0';
  segments_.push_back({out_.size(), i + len});
  return i + len;
}

size_t Rewriter::copy_word(size_t i) {
  size_t end = i;
  while (end < in_.size() && is_name_char(static_cast<unsigned char>(in_[end]))) ++end;
  // A bare word followed by a colon can only be a property name; any
  // other word (true, false, null, or garbage) is left to the reader.
  size_t next = relaxed_ ? skip_trivia(end) : end;
  if (relaxed_ && next < in_.size() && in_[next] == ':') {
    out_ += '"';
    segments_.push_back({out_.size(), i});
    out_.append(in_, i, end - i);
    out_ += '"';
    segments_.push_back({out_.size(), end});
  } else {
    out_.append(in_, i, end - i);
  }
  return end;
}

size_t Rewriter::input_offset(size_t out) const {
  if (out >= out_.size()) return in_.size();
  auto it = std::upper_bound(segments_.begin(), segments_.end(), out,
                             [](size_t o, const Segment& s) { return o < s.out; });
  --it;  // segments_[0].out == 0, so there is always one at or before `out`
  return std::min(it->in + (out - it->out), in_.size());
}

// Whether "0" in place of the number that ends at in_[end] reads as one
// number token, as the original does: in valid text a number always follows
// whitespace (a comment is one space here), '[', ',' or ':' and never runs
// into '.', 'e' or 'E'.
bool Rewriter::placeholder_fits(size_t end) const {
  char before = out_.empty() ? ' ' : out_.back();
  if (!is_json_space(before) && before != '[' && before != ',' && before != ':' && before != '{') {
    return false;
  }
  char after = end < in_.size() ? in_[end] : ' ';
  return after != '.' && after != 'e' && after != 'E';
}

// End of the comment that starts at in_[i] ("//" or "/*"): a line comment
// stops before its line break, a block comment just past "*/".
size_t Rewriter::comment_end(size_t i) const {
  if (in_[i + 1] == '/') {
    size_t k = i + 2;
    while (k < in_.size() && in_[k] != '\n' && in_[k] != '\r') ++k;
    return k;
  }
  size_t close = in_.find("*/", i + 2);
  return close == std::string_view::npos ? kUnclosed : close + 2;
}

// First index at or after i that is neither whitespace nor in a comment.
// Each stretch is scanned here at most once more than by run(), since only
// a bare word looks ahead and the stretch ends at the next token.
size_t Rewriter::skip_trivia(size_t i) const {
  while (i < in_.size()) {
    if (is_json_space(in_[i])) {
      ++i;
    } else if (in_[i] == '/' && i + 1 < in_.size() && (in_[i + 1] == '/' || in_[i + 1] == '*')) {
      size_t end = comment_end(i);
      if (end == kUnclosed) return in_.size();
      i = end;
    } else {
      break;
    }
  }
  return i;
}

}  // namespace json_detail

void release_thread_json_buffers() {
#if defined(_WIN32)
  delete json_detail::padded_text;
  json_detail::padded_text = nullptr;
#endif
}

using json_detail::kStrictFlags;
using json_detail::read_value;
using json_detail::ReadResult;
using json_detail::Rewriter;

std::optional<JsonValue> parse_json(std::string_view text, JsonKeep keep) {
  ReadResult r = read_value<kStrictFlags>(text, nullptr, keep);
  if (r.code != rapidjson::kParseErrorNumberTooBig) return std::move(r.value);
  // Rare: a number beyond double range. Read again with the numbers set aside.
  Rewriter rw(text, /*relaxed=*/false);
  rw.run();
  return std::move(read_value<kStrictFlags>(rw.output(), &rw.numbers(), keep).value);
}

}  // namespace modpath
