// Restrictions on answers: a directory an answer must lie in, or a pattern
// its path must match. A candidate that fails one is passed over, and a call
// that finds nothing else says which restriction refused what.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace modpath {

class RestrictionPattern;
class Resolver;
class ResolveContext;

struct Restriction {
  std::string text;   // the directory as given, or the pattern's source
  std::string flags;  // a pattern's flags
  // Compiled once, shared by the copies of the options; null for a directory.
  std::shared_ptr<const RestrictionPattern> pattern;

  bool operator==(const Restriction& o) const {
    return text == o.text && flags == o.flags && (pattern == nullptr) == (o.pattern == nullptr);
  }
};

// A directory restriction; `dir` must be an absolute path.
Restriction directory_restriction(std::string dir);

// A pattern restriction, written as a JavaScript RegExp is (its `source` and
// `flags`): InvalidRestriction for a pattern or a flag that cannot be used.
Result<Restriction> pattern_restriction(std::string source, std::string flags);

// As a message shows it: '/repo/src' or /\.js$/i.
std::string restriction_display(const Restriction& restriction);

// The first restriction that `path` (an answer in final form) fails, or null.
const Restriction* failed_restriction(std::span<const Restriction> restrictions,
                                      std::string_view path);

// Whether the candidate `path` may be an answer under the resolver's
// restrictions, tested on the path the answer would be; a refusal is noted
// in the call's context for its failure message. Only called with
// restrictions given.
bool passes_restrictions(const Resolver& r, ResolveContext& ctx, std::string_view path,
                         bool final_form);

}  // namespace modpath
