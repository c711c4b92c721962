// JSON values, the strict reader (RapidJSON's SAX reader driving an explicit
// value stack), the root scan (a reader of its own), the with-comments reader
// and the compact writer.
#include "json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utf8.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace modpath {

// ---------------------------------------------------------------------------
// JsonObject

namespace {

// Up to this many members a linear scan beats hashing; past it the index
// keeps hostile documents with a million keys linear to build.
constexpr size_t kIndexThreshold = 16;

}  // namespace

JsonObject::JsonObject() = default;

JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
  if (other.index_)
    index_ = std::make_unique<std::unordered_map<std::string, size_t>>(*other.index_);
}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : members_(std::move(other.members_)), index_(std::move(other.index_)) {
  other.members_.clear();
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    JsonObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
  if (this != &other) {
    members_ = std::move(other.members_);
    index_ = std::move(other.index_);
    // A moved-from vector is only "valid but unspecified"; keep the pair
    // (members, index) consistent for any later use of `other`.
    other.members_.clear();
  }
  return *this;
}

JsonObject::~JsonObject() = default;

std::optional<size_t> JsonObject::index_of(std::string_view key) const {
  if (index_) {
    auto it = index_->find(std::string(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
  }
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].first == key) return i;
  }
  return std::nullopt;
}

void JsonObject::build_index() {
  auto index = std::make_unique<std::unordered_map<std::string, size_t>>();
  index->reserve(members_.size() * 2);
  for (size_t i = 0; i < members_.size(); ++i) index->emplace(members_[i].first, i);
  index_ = std::move(index);
}

const JsonValue* JsonObject::find(std::string_view key) const {
  std::optional<size_t> i = index_of(key);
  return i ? &members_[*i].second : nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
  std::optional<size_t> i = index_of(key);
  return i ? &members_[*i].second : nullptr;
}

void JsonObject::set(std::string key, JsonValue value) {
  if (index_) {
    auto [it, inserted] = index_->try_emplace(key, members_.size());
    if (inserted) {
      members_.emplace_back(std::move(key), std::move(value));
    } else {
      members_[it->second].second = std::move(value);
    }
    return;
  }
  for (Member& m : members_) {
    if (m.first == key) {
      m.second = std::move(value);
      return;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
  if (members_.size() > kIndexThreshold) build_index();
}

bool JsonObject::operator==(const JsonObject& other) const {
  return members_ == other.members_;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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

enum class HandlerFailure { None, TooDeep, LoneSurrogate, Internal };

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

struct ReadResult {
  std::optional<JsonValue> value;
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  size_t offset = 0;  // where the reader stopped, in the text it was given
  HandlerFailure failure = HandlerFailure::None;
};

// Iterative: the reader keeps its own heap stack instead of recursing.
// Numbers as strings: they keep their source text. Stop when done: the tail
// is checked here, because RapidJSON takes a NUL byte for the end of input.
constexpr unsigned kStrictFlags = rapidjson::kParseIterativeFlag |
                                  rapidjson::kParseNumbersAsStringsFlag |
                                  rapidjson::kParseStopWhenDoneFlag;
constexpr unsigned kRelaxedFlags = kStrictFlags | rapidjson::kParseTrailingCommasFlag;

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
  thread_local std::string padded;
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

template <unsigned kFlags>
ReadResult read_value(std::string_view text, const std::vector<std::string_view>* numbers,
                      JsonKeep keep = nullptr) {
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

// Length of the JSON number at text[i] (the longest prefix that matches the
// number grammar), or 0 when none starts there.
size_t number_length(std::string_view text, size_t i) {
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  size_t k = i;
  if (k < text.size() && text[k] == '-') ++k;
  if (!digit(k)) return 0;
  if (text[k] == '0') {
    ++k;
  } else {
    while (digit(k)) ++k;
  }
  if (k < text.size() && text[k] == '.' && digit(k + 1)) {
    k += 2;
    while (digit(k)) ++k;
  }
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    size_t e = k + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (digit(e)) {
      k = e;
      while (digit(k)) ++k;
    }
  }
  return k - i;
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

// Where output offsets of the rewritten text map back to: from `out` on, the
// output runs 1:1 with the input from `in` on.
struct Segment {
  size_t out;
  size_t in;
};

// Rewrites a text for RapidJSON in one linear pass. Numbers become the
// placeholder 0 with their text kept aside, because RapidJSON refuses numbers
// beyond double range (1e400) even when it only keeps their text. In relaxed
// mode comments also become one space and bare property names get quotes;
// trailing commas are left to the reader's own flag. Strings pass through
// untouched. Offsets of the result map back to the input.
class Rewriter {
 public:
  Rewriter(std::string_view in, bool relaxed) : in_(in), relaxed_(relaxed) {}

  // False when a block comment is not closed; its start is then in
  // `error_offset()`.
  bool run() {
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
        size_t len = number_length(in_, i);
        if (len == 0) {
          out_ += static_cast<char>(c);
          ++i;
          continue;
        }
        numbers_.push_back(in_.substr(i, len));
        if (!placeholder_fits(i + len)) {
          // "1.5.3", "--1", "0.-3": invalid right here, but a lone "0" could
          // merge with its neighbours into a valid number. Keep the text;
          // the reader stops at or just after it.
          out_.append(in_, i, len);
          i += len;
          continue;
        }
        out_ += '0';
        i += len;
        segments_.push_back({out_.size(), i});
      } else if (is_name_char(c)) {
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
        i = end;
      } else {
        out_ += static_cast<char>(c);
        ++i;
      }
    }
    return true;
  }

  const std::string& output() const { return out_; }
  const std::vector<std::string_view>& numbers() const { return numbers_; }
  size_t error_offset() const { return error_offset_; }
  size_t bom_length() const { return bom_; }

  // The input offset that an offset in the output came from.
  size_t input_offset(size_t out) const {
    if (out >= out_.size()) return in_.size();
    auto it = std::upper_bound(segments_.begin(), segments_.end(), out,
                               [](size_t o, const Segment& s) { return o < s.out; });
    --it;  // segments_[0].out == 0, so there is always one at or before `out`
    return std::min(it->in + (out - it->out), in_.size());
  }

 private:
  static constexpr size_t kUnclosed = std::numeric_limits<size_t>::max();

  // Whether "0" in place of the number that ends at in_[end] reads as one
  // number token, as the original does: in valid text a number always follows
  // whitespace (a comment is one space here), '[', ',' or ':' and never runs
  // into '.', 'e' or 'E'.
  bool placeholder_fits(size_t end) const {
    char before = out_.empty() ? ' ' : out_.back();
    if (!is_json_space(before) && before != '[' && before != ',' && before != ':' &&
        before != '{') {
      return false;
    }
    char after = end < in_.size() ? in_[end] : ' ';
    return after != '.' && after != 'e' && after != 'E';
  }

  // End of the comment that starts at in_[i] ("//" or "/*"): a line comment
  // stops before its line break, a block comment just past "*/".
  size_t comment_end(size_t i) const {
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
  size_t skip_trivia(size_t i) const {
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

  std::string_view in_;
  bool relaxed_;
  std::string out_;
  std::vector<std::string_view> numbers_;
  std::vector<Segment> segments_;
  size_t error_offset_ = 0;
  size_t bom_ = 0;
};

// "at line L, column C" for a byte offset: lines end at LF, CRLF or a lone
// CR; columns count characters, both from 1.
std::string position_text(std::string_view text, size_t offset, size_t start) {
  offset = std::clamp(offset, start, text.size());
  size_t line = 1;
  size_t line_start = start;
  for (size_t k = start; k < offset; ++k) {
    char c = text[k];
    if (c == '\n' || (c == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))) {
      ++line;
      line_start = k + 1;
    }
  }
  size_t column = 1 + utf8_length(text.substr(line_start, offset - line_start));
  return "at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text, JsonKeep keep) {
  ReadResult r = read_value<kStrictFlags>(text, nullptr, keep);
  if (r.code != rapidjson::kParseErrorNumberTooBig) return std::move(r.value);
  // Rare: a number beyond double range. Read again with the numbers set aside.
  Rewriter rw(text, /*relaxed=*/false);
  rw.run();
  return std::move(read_value<kStrictFlags>(rw.output(), &rw.numbers(), keep).value);
}

namespace {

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
      if (int mask = _mm_movemask_epi8(hit)) return k + static_cast<size_t>(__builtin_ctz(mask));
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

std::variant<JsonValue, JsoncError> parse_jsonc(std::string_view text) {
  // A leading byte-order mark is skipped: editors write one into tsconfig
  // files and the TypeScript compiler accepts it.
  Rewriter rw(text, /*relaxed=*/true);
  if (!rw.run()) {
    return JsoncError{"Unterminated block comment " +
                      position_text(text, rw.error_offset(), rw.bom_length())};
  }
  const std::string& out = rw.output();
  ReadResult r = read_value<kRelaxedFlags>(out, &rw.numbers());
  if (r.value) return std::move(*r.value);

  if (r.code == rapidjson::kParseErrorDocumentEmpty && r.offset >= out.size()) {
    return JsoncError{"No value found: the text is empty or holds only whitespace and comments"};
  }
  std::string what;
  if (r.code == rapidjson::kParseErrorTermination) {
    switch (r.failure) {
      case HandlerFailure::TooDeep:
        what = "Arrays and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        break;
      case HandlerFailure::LoneSurrogate:
        what = "The surrogate pair in string is invalid";
        break;
      default:
        what = "Unreadable value";
        break;
    }
  } else if (r.code == rapidjson::kParseErrorStringEscapeInvalid && r.offset < out.size() &&
             static_cast<unsigned char>(out[r.offset]) < 0x20) {
    what = "Unescaped control character in string";
  } else if (r.code == rapidjson::kParseErrorDocumentEmpty) {
    what = "Invalid value";  // a NUL byte, which RapidJSON takes for the end
  } else {
    what = rapidjson::GetParseError_En(r.code);
    if (!what.empty() && what.back() == '.') what.pop_back();
  }
  return JsoncError{what + " " + position_text(text, rw.input_offset(r.offset), rw.bom_length())};
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void append_string(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending stretch that needs no escaping
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

}  // namespace

void append_compact_json(std::string& out, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Null:
      out += "null";
      break;
    case JsonValue::Type::Bool:
      out += value.as_bool() ? "true" : "false";
      break;
    case JsonValue::Type::Number:
      out += value.number_text();
      break;
    case JsonValue::Type::String:
      append_string(out, value.as_string());
      break;
    case JsonValue::Type::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& v : value.as_array()) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, v);
      }
      out += ']';
      break;
    }
    case JsonValue::Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, v] : value.as_object()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_compact_json(out, v);
      }
      out += '}';
      break;
    }
  }
}

std::string to_compact_json(const JsonValue& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

}  // namespace modpath
