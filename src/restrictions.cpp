#include "restrictions.h"

#include <regex>

#include "context.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"
#include "try_catch.h"

namespace modpath {

class RestrictionPattern {
 public:
  explicit RestrictionPattern(std::regex re) : re_(std::move(re)) {}
  // A pattern that cannot be run to its end (a platform's matcher gave up)
  // matches nothing: the answer is refused, not let through.
  bool matches(std::string_view path) const {
    MODPATH_TRY {
      return std::regex_search(path.begin(), path.end(), re_);
    }
    MODPATH_CATCH(const std::exception&) {
      return false;
    }
  }

 private:
  std::regex re_;
};

namespace {

// /source/flags, appended piece by piece (g++ 12 warns falsely about `"/" + text`).
std::string pattern_display(std::string_view source, std::string_view flags) {
  std::string out;
  out.reserve(source.size() + flags.size() + 2);
  out.append(1, '/').append(source).append(1, '/').append(flags);
  return out;
}

}  // namespace

Restriction directory_restriction(std::string dir) {
  return Restriction{std::move(dir), {}, nullptr};
}

Result<Restriction> pattern_restriction(std::string source, std::string flags) {
  auto syntax = std::regex::ECMAScript;
#ifdef __GLIBCXX__
  // The matcher that runs in time polynomial in the path's length and in
  // stack bounded by the pattern: the backtracking one can take for ever on
  // a pattern such as (a*)*b, and recurses once per character.
  syntax |= std::regex_constants::__polynomial;
#endif
  for (char f : flags) {
    if (f == 'i') {
      syntax |= std::regex::icase;
    } else if (f != 'g' && f != 'y' && f != 'd' && f != 'u' && f != 's' && f != 'm') {
      // g, y and d change nothing about whether a path matches; u, s and m
      // change nothing for a path without newlines or for an ASCII pattern.
      std::string message = "Restriction ";
      message.append(pattern_display(source, flags)).append(" has the unknown flag '");
      message.append(1, f).append(1, '\'');
      return make_error(ErrorKind::InvalidRestriction, std::move(message));
    }
  }
#if MODPATH_EXCEPTIONS
  try {
    auto pattern = std::make_shared<const RestrictionPattern>(std::regex(source, syntax));
    return Restriction{std::move(source), std::move(flags), std::move(pattern)};
  } catch (const std::regex_error& e) {
    std::string message = "Restriction ";
    message.append(pattern_display(source, flags)).append(" cannot be used: ").append(e.what());
    return make_error(ErrorKind::InvalidRestriction, std::move(message));
  }
#else
  // Without exceptions a pattern the matcher cannot take would end the program, so none is
  // taken; directories still are.
  (void)syntax;
  std::string message = "Restriction ";
  message.append(pattern_display(source, flags))
      .append(
          " cannot be used: patterns need a build with C++ exceptions, and the WebAssembly "
          "build has none; give directories instead");
  return make_error(ErrorKind::InvalidRestriction, std::move(message));
#endif
}

std::string restriction_display(const Restriction& restriction) {
  if (restriction.pattern) return pattern_display(restriction.text, restriction.flags);
  std::string out(1, '\'');
  out.append(display_path(restriction.text)).append(1, '\'');
  return out;
}

namespace {

// A drive letter is the same drive in either case, and callers spell it both ways (`c:` from
// editors, `C:` in the system's final paths): compared upper-cased. Elsewhere nothing changes.
std::string drive_upper(std::string p) {
  if (kNativeStyle == PathStyle::Windows && p.size() >= 2 && p[1] == ':' && p[0] >= 'a' &&
      p[0] <= 'z')
    p[0] = static_cast<char>(p[0] - 'a' + 'A');
  return p;
}

// A plain `if`: under `if constexpr` clang counts drive_upper as never needed on POSIX.
bool below_dir(std::string_view path, const std::string& dir) {
  if (kNativeStyle != PathStyle::Windows) return is_at_or_below(path, normalize_path(dir));
  return is_at_or_below(drive_upper(std::string(path)), drive_upper(normalize_path(dir)));
}

}  // namespace

const Restriction* failed_restriction(std::span<const Restriction> restrictions,
                                      std::string_view path) {
  for (const Restriction& restriction : restrictions) {
    bool ok = restriction.pattern ? restriction.pattern->matches(path)
                                  : below_dir(path, restriction.text);
    if (!ok) return &restriction;
  }
  return nullptr;
}

bool passes_restrictions(const Resolver& r, ResolveContext& ctx, std::string_view path,
                         bool final_form) {
  // Tested on the path the caller would get: the final one where links are
  // followed, so that a link cannot lead out of a directory unseen.
  std::string answer;
  if (final_form) {
    std::optional<std::string> real = ctx.fs().real_path(path);
    answer = real ? std::move(*real) : normalize_path(path);
  } else {
    answer = normalize_path(path);
  }
  const Restriction* failed = failed_restriction(r.options().restrictions, answer);
  if (!failed) return true;
  trace_note(ctx, TraceStep::Skip, "refused by a restriction", [&] {
    return TraceTexts{display_path(answer), restriction_display(*failed)};
  });
  if (ctx.refusal.empty()) {
    ctx.refusal =
        ": '" + display_path(answer) + "'" +
        (failed->pattern ? " does not match the restriction " : " lies outside the restriction ") +
        restriction_display(*failed);
  }
  return false;
}

}  // namespace modpath
