// What a handle tells V8 about the native memory behind it. V8 sees only the small external
// object, so without this a dropped resolver holding megabytes is collected only when the
// JavaScript heap itself needs a full collection.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

namespace modpath::binding {

// The bytes one owner has reported so far.
class ReportedBytes {
 public:
  // Smaller moves are left for later, so that a call usually costs a comparison.
  static constexpr int64_t kStep = int64_t{64} * 1024;

  // Reports the move to `now` when it is larger than kStep, or whatever its size with `force`.
  void update(napi_env env, size_t now, bool force = false) {
    const auto target = static_cast<int64_t>(now);
    const int64_t change = target - reported_;
    if (change == 0 || (!force && change <= kStep && change >= -kStep)) return;
    int64_t total = 0;
    if (napi_adjust_external_memory(env, change, &total) == napi_ok) reported_ = target;
  }

  // Gives back everything reported.
  void release(napi_env env) {
    if (reported_ == 0) return;
    int64_t total = 0;
    napi_adjust_external_memory(env, -reported_, &total);
    reported_ = 0;
  }

 private:
  int64_t reported_ = 0;
};

}  // namespace modpath::binding
