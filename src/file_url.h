// `file:` URLs where a path may stand (a request, a base directory), decoded as Node's
// url.fileURLToPath decodes them, and the other URL schemes, which name no file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "path.h"
#include "pipeline.h"

namespace modpath {

// The length of the URL scheme `text` starts with (`http` in `http://x`), or 0: a letter, then
// letters, digits, `+`, `-` or `.`, then `:`. A single letter is a drive (`C:`), not a scheme.
size_t url_scheme_length(std::string_view text);

// Whether `text` starts with the scheme `file:`, in any case.
bool is_file_url(std::string_view text);

// The path a `file:` URL names, its query and fragment left out, as Node's url.fileURLToPath
// gives it for `style`: percent-escapes decoded, `.` and `..` segments folded, `localhost` as
// no host; on Windows a drive path (`C:\x`) or a UNC path for a host. An InvalidRequest error
// saying why when it names none (a host on POSIX, an encoded separator, a bad escape).
Result<std::string> file_url_to_path(std::string_view url, PathStyle style = kNativeStyle);

// A call's base directory and request with a `file:` URL for either turned into its path (a
// request's query and fragment kept apart as for any request); the error of one that names
// none.
std::optional<Error> decode_file_urls_slowly(ResolveInfo& info);

inline std::optional<Error> decode_file_urls(ResolveInfo& info) {
  // Nearly every call has neither: one byte each tells.
  auto may_be = [](std::string_view s) { return !s.empty() && (s[0] | 0x20) == 'f'; };
  if (!may_be(info.path) && !may_be(info.request.target)) [[likely]]
    return std::nullopt;
  return decode_file_urls_slowly(info);
}

}  // namespace modpath
