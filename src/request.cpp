#include "request.h"

namespace modpath {
namespace {

bool is_drive_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Equivalent to a leftmost match of the 104 drive prefixes (`a:\` ... `Z:/`)
// starting at offset 0: the first three bytes are a letter, ':' and a slash.
bool starts_with_drive_prefix(std::string_view t) {
  return t.size() >= 3 && is_drive_letter(static_cast<unsigned char>(t[0])) && t[1] == ':' &&
         (t[2] == '\\' || t[2] == '/');
}

}  // namespace

PathKind classify_target(std::string_view t) {
  size_t n = t.size();
  if (n == 0) return PathKind::Relative;
  if (t[0] == '#') return PathKind::Internal;
  if (t[0] == '/') return PathKind::AbsolutePosix;
  if (n == 1) return t[0] == '.' ? PathKind::Relative : PathKind::Normal;
  if (t[0] == '.' && t[1] == '/') return PathKind::Relative;
  if (n == 2) {
    if (t == "..") return PathKind::Relative;
    if (is_drive_letter(static_cast<unsigned char>(t[0])) && t[1] == ':')
      return PathKind::AbsoluteWin;
    return PathKind::Normal;
  }
  if (t[0] == '.' && t[1] == '.' && t[2] == '/') return PathKind::Relative;
  return starts_with_drive_prefix(t) ? PathKind::AbsoluteWin : PathKind::Normal;
}

Request parse_request(std::string_view text) {
  Request r;
  size_t q = std::string_view::npos, f = std::string_view::npos;
  // The fragment starts at the first '#' that is not the very first
  // character; the query at the first '?' before it.
  size_t hash = text.find('#', 1);
  f = hash;
  std::string_view before_fragment = text.substr(0, f == std::string_view::npos ? text.size() : f);
  q = before_fragment.find('?');
  if (q != std::string_view::npos) {
    r.target.assign(before_fragment.substr(0, q));
    r.query.assign(before_fragment.substr(q));
  } else {
    r.target.assign(before_fragment);
  }
  if (f != std::string_view::npos) r.fragment.assign(text.substr(f));
  r.kind = classify_target(r.target);
  return r;
}

}  // namespace modpath
