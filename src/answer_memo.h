// Whole answers kept per resolver until a purge, for resolvers whose
// file-system facts are kept: from the second time a request is asked, as in
// a build most are asked once and keeping every answer costs more than the
// repeats save.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "blob_map.h"
#include "fingerprint_set.h"
#include "resolver.h"

namespace modpath {

// The key of a kept answer: the base's length first, as either text may
// hold any byte, NUL included. Built on the stack for the usual lengths, so
// a warm resolve allocates only its answer.
class AnswerKey {
 public:
  // `kind`, when given, starts the key of an entry of another kind than resolve's answers.
  AnswerKey(std::string_view base_dir, std::string_view request, char kind = 0) {
    char digits[25];
    char* start = digits;
    if (kind != 0) *start++ = kind;
    auto [end, ec] = std::to_chars(start, digits + sizeof digits, base_dir.size());
    size_t prefix = static_cast<size_t>(end - digits);
    size_t size = prefix + 1 + base_dir.size() + request.size();
    char* out = small_;
    if (size > sizeof small_) {
      large_.resize(size);
      out = large_.data();
    }
    std::memcpy(out, digits, prefix);
    out[prefix] = ':';
    std::memcpy(out + prefix + 1, base_dir.data(), base_dir.size());
    std::memcpy(out + prefix + 1 + base_dir.size(), request.data(), request.size());
    text_ = std::string_view(out, size);
  }
  std::string_view text() const { return text_; }

 private:
  char small_[512];
  std::string large_;
  std::string_view text_;
};

class AnswerMemo {
 public:
  using Key = ShardedBlobMap::Key;
  Key key(std::string_view text) const { return answers_.key(text); }

  // Whether the key was asked before, noting it as asked. Asked only once
  // no answer is kept for it: a repeated request is answered without it.
  bool asked_before(const Key& key) { return asked_.test_and_insert(key.hash); }
  // The answer kept for `key` in this generation of the cache. A found file
  // or an ignored request goes to `take`, when given, as its kept text
  // (answer_text()'s), valid during the call only, and `out` is left as it
  // was; anything else is written over `out`. A failure goes to `take_failure`
  // the same way, when given.
  enum class Found { None, Written, Taken };
  Found find(const Key& key, uint64_t generation, TakeKept take, void* context,
             Result<ResolveResult>& out, TakeKeptFailure take_failure = nullptr) const;
  void keep(const Key& key, uint64_t generation, const Result<ResolveResult>& answer);

  // Entries another call packs itself (the bundler answer of details.h), under keys of its own:
  // f(std::string_view body) for the body kept for `key` in this generation; false when none is.
  template <typename F>
  bool with_body(const Key& key, uint64_t generation, F&& f) const {
    bool found = false;
    answers_.with(key, [&](std::string_view e) {
      uint64_t kept = 0;
      if (e.size() < sizeof kept) return;
      std::memcpy(&kept, e.data(), sizeof kept);
      if (kept != generation) return;
      found = true;
      f(e.substr(sizeof kept));
    });
    return found;
  }
  void keep_body(const Key& key, uint64_t generation, std::string_view body);
  size_t size() const { return answers_.size(); }
  size_t approx_bytes() const {
    // Blocks, their slots, and eight bytes a fingerprint at about half load.
    return answers_.approx_bytes() + answers_.approx_size() * 32 + asked_.approx_size() * 16;
  }

 private:
  ShardedBlobMap answers_;
  ShardedFingerprintSet asked_;
};

}  // namespace modpath
