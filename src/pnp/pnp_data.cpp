/*
 * Turns a project's Plug'n'Play state, plain JSON or a string literal inside a script, into an
 * indexed PnpData, and answers which package owns a path or matches a locator. parse_pnp_data
 * drives the reading: it decodes the literal if there is one, parses the JSON, reads the settings,
 * then fills the package list with its two indexes, and last sets flags on packages found through
 * them. The indexes hold positions in the package list, not pointers, so the list may grow while
 * it is being filled. Lookups build their keys with the same helpers as the filling does, and the
 * two must stay in step. Undoing virtual paths is separate text work that needs no PnpData.
 */
#include "pnp/pnp_data.h"

#include <charconv>

#include "json/reader.h"
#include "json/value.h"
#include "path.h"
#include "try_catch.h"

namespace modpath {
namespace {

// `what` is the rest of a sentence whose subject is the file, so it starts with a verb, as in "has
// no packageRegistryData list".
Error invalid(std::string_view file, std::string_view what) {
  return make_error(ErrorKind::InvalidPnpData,
                    "The PnP data in '" + display_path(file) + "' " + std::string(what));
}

// Absent, null and non-string values all become nullopt. That is how the null name and null
// reference of the top-level package turn into a locator with neither.
std::optional<std::string> opt_string(const JsonValue* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// A dependency's value: a reference (the same name), [name, reference] (an alias), or null.
bool read_target(const JsonValue& v, std::string_view dep, PnpTarget& out) {
  // Null is a valid value: the dependency stays in the map without a target, which keeps "declared
  // but not provided" apart from "not declared".
  if (v.is_null()) {
    out = std::nullopt;
    return true;
  }
  if (v.is_string()) {
    out = PnpLocator{std::string(dep), v.as_string()};
    return true;
  }
  if (v.is_array() && v.as_array().size() == 2 && v.as_array()[0].is_string() &&
      v.as_array()[1].is_string()) {
    // For an alias the locator takes its name from the pair; the name it was declared under
    // remains just the key in the map.
    out = PnpLocator{v.as_array()[0].as_string(), v.as_array()[1].as_string()};
    return true;
  }
  return false;
}

// [[name, target], ...] into `out`.
bool read_deps(const JsonValue* list, std::unordered_map<std::string, PnpTarget>& out) {
  // A missing list means no dependencies, while a list of another type is a failure. On failure
  // `out` may be partly filled; the callers then give up the whole data.
  if (list == nullptr) return true;
  if (!list->is_array()) return false;
  for (const JsonValue& entry : list->as_array()) {
    if (!entry.is_array() || entry.as_array().size() != 2 || !entry.as_array()[0].is_string())
      return false;
    const std::string& name = entry.as_array()[0].as_string();
    PnpTarget target;
    if (!read_target(entry.as_array()[1], name, target)) return false;
    // A name listed twice keeps its first target, since emplace leaves an existing entry alone.
    out.emplace(name, std::move(target));
  }
  return true;
}

// The locators of [[name, [reference, ...]], ...] (dependencyTreeRoots is a list of
// {name, reference} instead).
std::vector<PnpLocator> grouped_locators(const JsonValue* list) {
  // Entries of another shape are skipped rather than reported. For example [["a", ["x", "y"]]]
  // gives the locators a/x and a/y, and [[null, [null]]] gives that of the top-level package.
  std::vector<PnpLocator> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const JsonValue& entry : list->as_array()) {
    if (entry.is_object()) {
      out.push_back({opt_string(entry.get("name")), opt_string(entry.get("reference"))});
      continue;
    }
    if (!entry.is_array() || entry.as_array().size() != 2) continue;
    std::optional<std::string> name = opt_string(&entry.as_array()[0]);
    const JsonValue& refs = entry.as_array()[1];
    if (!refs.is_array()) continue;
    for (const JsonValue& ref : refs.as_array()) out.push_back({name, opt_string(&ref)});
  }
  return out;
}

// The form in which locations are stored and looked up: "/app/pkg/" and "/app/pkg" must give one
// key. The size test keeps the root "/" from becoming empty.
std::string location_key(std::string_view path) {
  std::string key = normalize_path(path);
  while (key.size() > 1 && is_separator(key.back())) key.pop_back();
  return key;
}

// The relative path of `dir` from the project, as ignorePatternData is matched against.
std::string relative_to(std::string_view dir, std::string_view project) {
  // Needs `dir` to be at or below `project`, which owner() has checked. With project "/app",
  // "/app/packages/a" gives "packages/a" and "/app" itself gives an empty string.
  std::string_view rest = dir.substr(project.size());
  while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
  std::string out(rest);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

// The 'n' and 'r' marks keep an absent part apart from an empty one, and the NUL keeps the two
// parts from running together. The top-level package's key is a lone NUL.
std::string locator_key(const PnpLocator& locator) {
  std::string key;
  if (locator.name) key.append(1, 'n').append(*locator.name);
  key.push_back('\0');
  if (locator.reference) key.append(1, 'r').append(*locator.reference);
  return key;
}

// For messages, not for lookup: an absent part and an empty one read the same here, and the
// top-level package is a bare "@".
std::string locator_text(const PnpLocator& locator) {
  return locator.name.value_or("") + "@" + locator.reference.value_or("");
}

// The pointer leads into `packages`, so it holds as long as the PnpData lives and that vector does
// not grow.
const PnpPackage* PnpData::find(const PnpLocator& locator) const {
  auto it = by_locator.find(locator_key(locator));
  return it == by_locator.end() ? nullptr : &packages[it->second];
}

const PnpPackage* PnpData::owner(std::string_view dir_path) const {
  std::string key = location_key(dir_path);
  // A path outside the project has no owner, and relative_to below relies on this check for the
  // prefix it cuts off.
  if (!is_at_or_below(key, dir)) return nullptr;
  if (ignore) {
    std::string rel = relative_to(key, dir);
    bool ignored = false;
    // The path is tried with and without a final slash, so a pattern that expects a slash after a
    // directory's name also matches that directory itself.
    MODPATH_TRY {
      ignored = std::regex_search(rel, *ignore) || std::regex_search(rel + "/", *ignore);
    }
    MODPATH_CATCH(const std::exception&) {
      ignored = false;  // a matcher that gave up: the path is the packages'
    }
    if (ignored) return nullptr;
  }
  // The longest location that holds the path: its own directory, or the nearest above it.
  std::string_view at = key;
  while (true) {
    auto it = by_location.find(std::string(at));
    if (it != by_location.end()) return &packages[it->second];
    std::optional<std::string_view> parent = parent_path(at);
    // The project directory itself is still tried, as its length equals dir.size(); the climb ends
    // before going above it.
    if (!parent || parent->size() < dir.size()) return nullptr;
    at = *parent;
  }
}

namespace {

// Three bytes are enough because the escapes decoded below have at most four hex digits. For
// example 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// One escape of a JavaScript string literal, `script[at]` the character after the backslash;
// moves `at` past it. False for a broken one.
bool decode_escape(std::string_view script, size_t& at, std::string& out) {
  // The caller makes sure a character follows the backslash, so this read is in range.
  const char e = script[at++];
  switch (e) {
    case '\n':
      return true;  // a line continued
    case '\r':
      // CR LF is one line end: leaving the LF behind would make the caller see a raw newline and
      // reject the string.
      if (at < script.size() && script[at] == '\n') ++at;
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'v':
      out.push_back('\v');
      return true;
    case '0':
      out.push_back('\0');
      return true;
    case 'x':
    case 'u': {
      const size_t digits = e == 'x' ? 2 : 4;
      if (at + digits > script.size()) return false;
      unsigned code = 0;
      auto [end, ec] = std::from_chars(script.data() + at, script.data() + at + digits, code, 16);
      // from_chars stops at the first character that is no hex digit, so comparing `end` catches a
      // short number: `\x4g` parses 4 but ends one digit early.
      if (ec != std::errc() || end != script.data() + at + digits) return false;
      at += digits;
      // The state is JSON, whose text has no lone surrogates to pair here.
      append_utf8(out, code);
      return true;
    }
    default:
      out.push_back(e);  // \\, \', \" and any other character stand for themselves
      return true;
  }
}

// Where the string literal assigned to RAW_RUNTIME_STATE begins (its quote), or an error.
Result<size_t> state_literal(std::string_view script) {
  // The messages here name no file and start with a verb, because parse_pnp_data passes them to
  // invalid(), which puts the file in front.
  constexpr std::string_view kMarker = "RAW_RUNTIME_STATE";
  size_t at = script.find(kMarker);
  if (at == std::string_view::npos)
    return make_error(ErrorKind::InvalidPnpData, "holds no RAW_RUNTIME_STATE");
  at = script.find('=', at + kMarker.size());
  if (at == std::string_view::npos)
    return make_error(ErrorKind::InvalidPnpData, "holds no RAW_RUNTIME_STATE value");
  at = script.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos || (script[at] != '\'' && script[at] != '"'))
    return make_error(ErrorKind::InvalidPnpData, "holds no string for RAW_RUNTIME_STATE");
  // The position of the quote itself is returned, so that the caller can read which of the two
  // kinds closes the string.
  return at;
}

}  // namespace

Result<std::string> embedded_pnp_json(std::string_view script) {
  Result<size_t> start = state_literal(script);
  if (!start) return std::move(start).error();
  size_t at = *start;
  const char quote = script[at++];
  std::string out;
  out.reserve(script.size() - at);
  while (at < script.size()) {
    const char c = script[at++];
    // An escaped quote never gets here, since decode_escape consumes it; the other kind of quote
    // is ordinary text.
    if (c == quote) return out;
    // A raw newline, a backslash at the very end or a broken escape leaves the loop for the error
    // below. After a good escape `c` is still the backslash, which the next line keeps out of the
    // result.
    if (c == '\n' || (c == '\\' && (at >= script.size() || !decode_escape(script, at, out)))) break;
    if (c != '\\') out.push_back(c);
  }
  return make_error(ErrorKind::InvalidPnpData, "has an unterminated or broken state string");
}

namespace {

// ignorePatternData, compiled; false when it is no regular expression.
bool read_ignore_pattern(const std::string& pattern, PnpData& data) {
  auto syntax = std::regex::ECMAScript;
#ifdef __GLIBCXX__
  // Time polynomial in the path's length and stack bounded by the pattern (the backtracking
  // matcher recurses once per character).
  syntax |= std::regex_constants::__polynomial;
#endif
#if MODPATH_EXCEPTIONS
  // std::regex reports a bad pattern by throwing, and false makes parse_pnp_data refuse the file.
  // With the polynomial matcher, libstdc++ also refuses back-references this way.
  try {
    data.ignore.emplace(pattern, syntax);
  } catch (const std::regex_error&) {
    return false;
  }
#else
  // Without exceptions a pattern the matcher cannot take would end the program: none is
  // taken, and every path is the packages' to own.
  (void)syntax;
  (void)pattern;
  (void)data;
#endif
  return true;
}

// One [reference, {packageLocation, packageDependencies}] of the package named `name`.
std::optional<Error> read_package(std::string_view file, const std::optional<std::string>& name,
                                  const JsonValue& entry, PnpData& data) {
  if (!entry.is_array() || entry.as_array().size() != 2 || !entry.as_array()[1].is_object())
    return invalid(file, "has a package entry of the wrong shape");
  const JsonValue& info = entry.as_array()[1];
  PnpPackage pkg;
  pkg.locator = {name, opt_string(&entry.as_array()[0])};
  std::optional<std::string> location = opt_string(info.get("packageLocation"));
  if (!location) return invalid(file, "has a package without a packageLocation");
  // `data.dir` must be set by now, as package locations are written relative to the project.
  pkg.location = location_key(join_path(data.dir, *location));
  if (!read_deps(info.get("packageDependencies"), pkg.deps))
    return invalid(file, "has packageDependencies of the wrong shape");
  // The position this package will get. The indexes record it before the push at the end, so no
  // early return may come between them.
  const size_t index = data.packages.size();
  const bool top = !pkg.locator.name && !pkg.locator.reference;
  // If a locator occurs twice, find() keeps answering with the first package.
  data.by_locator.emplace(locator_key(pkg.locator), index);
  // Where a workspace shares its location with the top-level package, the path is the
  // workspace's: it has the name the messages give.
  auto [slot, added] = data.by_location.emplace(pkg.location, index);
  // For example the top-level package at index 0 and workspace "app" at index 1 both lie in
  // "/app": the location moves from 0 to 1, while `top_level_` stays 0. In the opposite order the
  // top-level package does not displace the workspace, and between two named packages the first
  // keeps the place.
  if (!added && !top && !data.packages[slot->second].locator.name) slot->second = index;
  if (top) data.top_level_ = index;
  data.packages.push_back(std::move(pkg));
  return std::nullopt;
}

std::optional<Error> read_registry(std::string_view file, const JsonValue* registry,
                                   PnpData& data) {
  // Unlike the dependency lists, the registry has to be present.
  if (registry == nullptr || !registry->is_array())
    return invalid(file, "has no packageRegistryData list");
  for (const JsonValue& group : registry->as_array()) {
    if (!group.is_array() || group.as_array().size() != 2 || !group.as_array()[1].is_array())
      return invalid(file, "has a packageRegistryData entry of the wrong shape");
    std::optional<std::string> name = opt_string(&group.as_array()[0]);
    for (const JsonValue& entry : group.as_array()[1].as_array())
      if (std::optional<Error> e = read_package(file, name, entry, data)) return e;
  }
  return std::nullopt;
}

// Sets `flag` on every package of `list` the registry has.
void mark(PnpData& data, const JsonValue* list, bool PnpPackage::*flag) {
  // Locators the registry does not have are passed over.
  for (const PnpLocator& locator : grouped_locators(list))
    if (auto it = data.by_locator.find(locator_key(locator)); it != data.by_locator.end())
      data.packages[it->second].*flag = true;
}

}  // namespace

Result<PnpDataRef> parse_pnp_data(std::string_view file, std::string_view text, bool script,
                                  int64_t mtime) {
  // Declared outside the block because `text` views it from then on, until the JSON is parsed.
  std::string extracted;
  if (script) {
    Result<std::string> json = embedded_pnp_json(text);
    if (!json) return invalid(file, json.error().message);
    extracted = std::move(*json);
    text = extracted;
  }
  std::optional<JsonValue> doc = parse_json(text);
  if (!doc || !doc->is_object()) return invalid(file, "is not a JSON object");
  auto data = std::make_shared<PnpData>();
  data->file = std::string(file);
  // Set before the registry is read, since package locations are joined to it.
  data->dir = location_key(parent_path(file).value_or(std::string_view{}));
  data->mtime = mtime;
  // A value that is no boolean is ignored and the default, false, stays.
  if (const JsonValue* v = doc->get("enableTopLevelFallback"); v && v->is_bool())
    data->top_level_fallback = v->as_bool();
  if (std::optional<std::string> pattern = opt_string(doc->get("ignorePatternData")))
    if (!read_ignore_pattern(*pattern, *data))
      return invalid(file, "has an ignorePatternData that is no regular expression");
  if (!read_deps(doc->get("fallbackPool"), data->fallback_pool))
    return invalid(file, "has a fallbackPool of the wrong shape");
  if (std::optional<Error> e = read_registry(file, doc->get("packageRegistryData"), *data))
    return std::move(*e);
  // Flags are set after the registry is read, since mark() finds its packages through
  // `by_locator`.
  mark(*data, doc->get("dependencyTreeRoots"), &PnpPackage::tree_root);
  // `top_level_` is SIZE_MAX until a top-level package is read, so the range test also asks
  // whether there is one. That package counts as a root even if dependencyTreeRoots leaves it out.
  if (data->top_level_ < data->packages.size()) data->packages[data->top_level_].tree_root = true;
  mark(*data, doc->get("fallbackExclusionList"), &PnpPackage::no_fallback);
  return PnpDataRef(std::move(data));
}

std::optional<std::string> devirtualized(std::string_view path) {
  constexpr std::string_view kVirtual = "__virtual__";
  for (size_t at = path.find(kVirtual); at != std::string_view::npos;
       at = path.find(kVirtual, at + 1)) {
    const size_t end = at + kVirtual.size();
    // The marker must be a whole path component with something before it: "/a/x__virtual__/b" is
    // passed over and the search goes on.
    if (at == 0 || !is_separator(path[at - 1])) continue;
    if (end < path.size() && !is_separator(path[end])) continue;
    std::string_view holder = path.substr(0, at - 1);
    // <name>/<depth>/<rest>
    std::string_view rest = end < path.size() ? path.substr(end + 1) : std::string_view{};
    size_t name_end = rest.find_first_of("/\\");
    // With no depth after the name, the path lies in the virtual directory itself and stands for
    // the directory holding it: "/app/.yarn/__virtual__/foo" gives "/app/.yarn".
    if (name_end == std::string_view::npos) return std::string(holder);
    std::string_view after = rest.substr(name_end + 1);
    size_t depth_end = after.find_first_of("/\\");
    std::string_view depth_text = after.substr(0, depth_end);
    unsigned depth = 0;
    auto [ptr, ec] =
        std::from_chars(depth_text.data(), depth_text.data() + depth_text.size(), depth);
    // A depth that is no plain number means this is not a virtual path; later occurrences are not
    // tried.
    if (ec != std::errc() || ptr != depth_text.data() + depth_text.size() || depth_text.empty())
      return std::nullopt;
    std::string_view base = holder;
    // For example "/app/.yarn/__virtual__/foo/1/cache/x" has the holder "/app/.yarn"; one step up
    // gives "/app", and the result is "/app/cache/x". A depth of 0 stays at the holder, and one
    // larger than the number of parents stops at the topmost.
    for (unsigned i = 0; i < depth; ++i) {
      std::optional<std::string_view> up = parent_path(base);
      if (!up) break;
      base = *up;
    }
    std::string out(base);
    if (depth_end != std::string_view::npos) append_path(out, after.substr(depth_end + 1));
    // A virtual path inside another (a peer of a peer) is undone too.
    if (std::optional<std::string> inner = devirtualized(out)) return inner;
    return out;
  }
  return std::nullopt;
}

}  // namespace modpath
