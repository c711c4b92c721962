#include "file_url.h"

#include <vector>

#include "utf8.h"

namespace modpath {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A segment that is `.` or `..`, spelt with escapes or not.
bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// `C:` or `C|`, which a file URL's path keeps as a drive (`C|` becomes `C:`).
bool is_drive_segment(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

Error url_error(std::string_view url, std::string_view why) {
  std::string m = "File URL '";
  m += url;
  m += "' names no path: ";
  m += why;
  return make_error(ErrorKind::InvalidRequest, std::move(m));
}

// Percent-escapes decoded; false for an escape that is not one or bytes that are not UTF-8.
bool percent_decode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return is_valid_utf8(out);
}

bool has_escape_of(std::string_view path, std::string_view hex) {
  for (size_t i = 0; i + 2 < path.size(); ++i)
    if (path[i] == '%' && equals_ignoring_case(path.substr(i + 1, 2), hex)) return true;
  return false;
}

// What follows `file:` up to the query or fragment, as a URL is read: spaces and controls
// around the URL dropped, tabs and line breaks anywhere, `\\` as `/`; nullopt for another
// scheme.
std::optional<std::string> url_rest(std::string_view url) {
  std::string_view trimmed = url;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20)
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20)
    trimmed.remove_suffix(1);
  if (!is_file_url(trimmed)) return std::nullopt;
  std::string rest;
  for (char c : trimmed.substr(5)) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '?' || c == '#') break;
    rest.push_back(c == '\\' ? '/' : c);
  }
  return rest;
}

struct HostAndPath {
  std::string_view host, path;
};

// The host, between `//` and the next slash, unless that is a drive.
HostAndPath split_host(std::string_view rest) {
  if (!rest.starts_with("//")) return {{}, rest};
  std::string_view after = rest.substr(2);
  size_t slash = after.find('/');
  std::string_view authority = after.substr(0, slash);
  if (is_drive_segment(authority)) return {{}, rest.substr(1)};
  return {authority, slash == std::string_view::npos ? std::string_view() : after.substr(slash)};
}

// The path with `.` and `..` segments folded as a URL folds them (a leading drive stays, `C|`
// as `C:`), still escaped; `/` at least.
std::string folded_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::string_view p = path;
  if (p.starts_with('/')) p.remove_prefix(1);
  while (true) {
    size_t slash = p.find('/');
    std::string_view segment = p.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty() && !(segments.size() == 1 && is_drive_segment(segments[0])))
        segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    p.remove_prefix(slash + 1);
  }
  std::string encoded;
  for (size_t i = 0; i < segments.size(); ++i) {
    encoded.push_back('/');
    if (i == 0 && is_drive_segment(segments[0])) {
      encoded.push_back(segments[0][0]);
      encoded.push_back(':');
    } else {
      encoded.append(segments[i]);
    }
  }
  if (encoded.empty()) encoded.push_back('/');
  return encoded;
}

// Whether a decoded host is one a URL can hold: no port (a file: URL has none) and none of the
// code points a host forbids; an IPv6 address in brackets stays whole.
bool is_host_name(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return true;
  constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  for (char c : host) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
        kForbidden.find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// A decoded URL path in the Windows form: UNC for a host, else a drive path.
Result<std::string> windows_path(std::string_view url, std::string_view host, std::string decoded) {
  for (char& c : decoded)
    if (c == '/') c = '\\';
  if (!host.empty()) {
    std::string unc(2, '\\');
    unc.append(host);
    unc.append(decoded);
    return unc;
  }
  if (decoded.size() < 3 || !is_alpha(decoded[1]) || decoded[2] != ':')
    return url_error(url, "no drive in its path");
  return decoded.substr(1);
}

}  // namespace

size_t url_scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i >= 2 ? i : 0;
    bool digit = c >= '0' && c <= '9';
    if (!is_alpha(c) && !digit && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool is_file_url(std::string_view text) {
  return text.size() >= 5 && equals_ignoring_case(text.substr(0, 5), "file:");
}

Result<std::string> file_url_to_path(std::string_view url, PathStyle style) {
  std::optional<std::string> rest = url_rest(url);
  if (!rest) return url_error(url, "not a file: URL");
  auto [host, path] = split_host(*rest);
  std::string decoded_host;
  if (!percent_decode(host, decoded_host) || !is_host_name(decoded_host))
    return url_error(url, "its host is malformed");
  // Host names are case-blind; a URL spells them in lower case.
  for (char& c : decoded_host) c = lower(c);
  if (decoded_host == "localhost") decoded_host.clear();

  std::string encoded = folded_path(path);
  bool windows = style == PathStyle::Windows;
  if (has_escape_of(encoded, "2f") || (windows && has_escape_of(encoded, "5c")))
    return url_error(url, windows ? "an encoded \\ or / in its path" : "an encoded / in its path");
  std::string decoded;
  if (!percent_decode(encoded, decoded)) return url_error(url, "a malformed escape in its path");
  if (!windows) {
    if (!decoded_host.empty()) return url_error(url, "a host other than localhost");
    return decoded;
  }
  return windows_path(url, decoded_host, std::move(decoded));
}

std::optional<Error> decode_file_urls_slowly(ResolveInfo& info) {
  if (is_file_url(info.path)) {
    Result<std::string> path = file_url_to_path(info.path);
    if (!path) return std::move(path).error();
    info.path = std::move(*path);
  }
  if (is_file_url(info.request.target)) {
    Result<std::string> path = file_url_to_path(info.request.target);
    if (!path) return std::move(path).error();
    info.request.set_target(std::move(*path));
  }
  return std::nullopt;
}

}  // namespace modpath
