// What the JSON readers share: the character and number rules, and the
// RapidJSON run with the rewriter that prepares its text.
#pragma once

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace modpath::json_detail {

inline bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the JSON number at text[i] (the longest prefix that matches the
// number grammar), or 0 when none starts there.
inline size_t number_length(std::string_view text, size_t i) {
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

enum class HandlerFailure { None, TooDeep, LoneSurrogate, Internal };

struct ReadResult {
  std::optional<JsonValue> value;
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  size_t offset = 0;  // where the reader stopped, in the text it was given
  HandlerFailure failure = HandlerFailure::None;
};

// Iterative: the reader keeps its own heap stack instead of recursing.
// Numbers as strings: they keep their source text. Stop when done: the tail
// is checked after the run, because RapidJSON takes a NUL byte for the end
// of input.
constexpr unsigned kStrictFlags = rapidjson::kParseIterativeFlag |
                                  rapidjson::kParseNumbersAsStringsFlag |
                                  rapidjson::kParseStopWhenDoneFlag;
constexpr unsigned kRelaxedFlags = kStrictFlags | rapidjson::kParseTrailingCommasFlag;

// One value read from `text`. With `numbers`, `text` is a Rewriter's output
// and these are the original texts of its numbers, in order. Instantiated in
// reader.cpp for kStrictFlags and kRelaxedFlags.
template <unsigned kFlags>
ReadResult read_value(std::string_view text, const std::vector<std::string_view>* numbers,
                      JsonKeep keep = nullptr);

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
  bool run();

  const std::string& output() const { return out_; }
  const std::vector<std::string_view>& numbers() const { return numbers_; }
  size_t error_offset() const { return error_offset_; }
  size_t bom_length() const { return bom_; }

  // The input offset that an offset in the output came from.
  size_t input_offset(size_t out) const;

 private:
  static constexpr size_t kUnclosed = std::numeric_limits<size_t>::max();

  bool placeholder_fits(size_t end) const;
  size_t comment_end(size_t i) const;
  size_t skip_trivia(size_t i) const;
  // Copy one token that starts at `i` and answer where the next one starts.
  size_t copy_number(size_t i);
  size_t copy_word(size_t i);

  std::string_view in_;
  bool relaxed_;
  std::string out_;
  std::vector<std::string_view> numbers_;
  std::vector<Segment> segments_;
  size_t error_offset_ = 0;
  size_t bom_ = 0;
};

}  // namespace modpath::json_detail
