/*
 * Words a failed resolve as one line of text. failure_summary chooses by error kind: a missing
 * package or file is explained from the directories and candidates the Trace gathered, a failed
 * exports lookup or a rewrite loop from text already stored there, and the remaining kinds from
 * the error's own message. field_failure explains an exports or imports lookup from its targets,
 * its match or the keys of the field tree, in that order. The functions share no state and only
 * read the trace, so its facts must be gathered before failure_summary is called.
 */
#include "trace_why.h"

#include <algorithm>
#include <utility>

#include "description/record.h"
#include "field/target.h"
#include "path.h"
#include "pipeline.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {

// With kListed at 10, twelve items give the first ten followed by ", … (2 more)"; exactly ten give
// no tail, and an empty span gives an empty string.
std::string listed(std::span<const std::string> items, bool quote) {
  std::string out;
  size_t n = std::min(items.size(), kListed);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    if (quote) out += '\'';
    out += items[i];
    if (quote) out += '\'';
  }
  if (items.size() > n) out += ", … (" + std::to_string(items.size() - n) + " more)";
  return out;
}

// Paths listed as the system spells them: a candidate is asked as joined, `/` and all on
// Windows.
std::string listed_paths(std::span<const std::string> paths) {
  // Every path is converted, even those past the cut, because listed() counts the rest from the
  // size of what it is given.
  std::vector<std::string> shown;
  shown.reserve(paths.size());
  for (const std::string& p : paths) shown.push_back(normalize_path(p));
  return listed(shown, false);
}

// `key` comes without its lead: "sub" becomes "./sub" for exports and "#sub" for imports. An empty
// key is "." for exports but a lone "#" for imports.
std::string asked_key(bool exports, std::string_view key) {
  std::string out;
  if (exports && key.empty()) return ".";
  out.reserve(key.size() + 2);
  out.append(exports ? "./" : "#");
  out.append(key);
  return out;
}

// Bounds the recursion of chosen_conditions on deeply nested maps; a deeper map counts as giving
// no choice.
constexpr int kMaxShownNesting = 32;

// Conditions are taken in the order of the map, and the first that leads to a value wins. With the
// names import and node, {require: "./a", import: {node: "./b"}} gives "'import' > 'node'" and
// leaves require and import in `tried`.
std::string chosen_conditions(const MappingValue& value, const StringSet& names,
                              std::vector<std::string>& tried, int nesting) {
  if (!value.is_conditions() || nesting > kMaxShownNesting) return {};
  for (const Condition& c : value.conditions()) {
    bool applies = c.first == "default" || names.contains(std::string_view(c.first));
    // Recorded before the test below, so that conditions that do not apply are listed too; nested
    // maps add nothing.
    if (nesting == 0) tried.push_back(c.first);
    if (!applies) continue;
    if (!c.second.is_conditions()) return "'" + c.first + "'";
    std::string inner = chosen_conditions(c.second, names, tried, nesting + 1);
    // An applying condition whose nested map yields nothing does not end the search: the loop goes
    // on to the next one.
    if (!inner.empty()) return "'" + c.first + "' > " + inner;
  }
  return {};
}

namespace {

// Sorted so that the text does not depend on the order in which the set iterates.
std::string sorted_names(const StringSet& names) {
  std::vector<std::string> list(names.begin(), names.end());
  std::sort(list.begin(), list.end());
  std::string out;
  for (const std::string& n : list) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Keys gathered each once, one past what is listed, so that a cut list says
// it was cut.
class KeyList {
 public:
  // Full means kListed + 1 keys, 11 at present: the extra one is never shown and only tells
  // keys_reason that the list was cut.
  bool full() const { return keys_.size() > kListed; }
  void add(std::string key) {
    if (!full() && std::find(keys_.begin(), keys_.end(), key) == keys_.end())
      keys_.push_back(std::move(key));
  }
  std::vector<std::string> take() { return std::move(keys_); }

 private:
  std::vector<std::string> keys_;
};

// The keys that end at `node`, whose keys all start with `prefix`.
void node_keys(const FieldTreeNode& node, bool exports, const std::string& prefix, KeyList& out) {
  const std::string lead = exports ? "./" : "#";
  for (const auto& f : node.files) {
    if (out.full()) return;
    // Only the empty file key at the root of an exports tree is "."; without this case it would
    // read "./", which is how a folder target at the root is written.
    out.add(exports && prefix.empty() && f.key.empty() ? std::string(".") : lead + prefix + f.key);
  }
  // No test of full() is needed here, as add() ignores keys once the list is full.
  if (node.folder_target) out.add(lead + prefix);
  if (node.patterns) {
    for (const auto& p : *node.patterns) {
      if (out.full()) return;
      out.add(lead + prefix + p.key + "*");
    }
  }
  if (!node.trailer_patterns) return;
  for (const TrailerPattern& p : *node.trailer_patterns) {
    if (out.full()) return;
    out.add(lead + prefix + p.prefix + "*" + p.trailer);
  }
}

// The keys of a field tree as written in the file ("./a/*", "#b"). A stack,
// not recursion: a tree is as deep as its longest key.
std::vector<std::string> field_keys(const FieldTreeNode& root, bool exports) {
  KeyList keys;
  std::vector<std::pair<const FieldTreeNode*, std::string>> stack{{&root, ""}};
  while (!stack.empty() && !keys.full()) {
    // The pair is moved out before the pop, since pop_back destroys the element and pushing
    // children may reallocate the stack.
    auto [node, prefix] = std::move(stack.back());
    stack.pop_back();
    node_keys(*node, exports, prefix, keys);
    if (!node->children) continue;
    // Pushed in reverse, the children are popped in their stored order, each subtree finished
    // before the next sibling. Each child's prefix grows by its key and a slash: "a/" and "b" make
    // "a/b/".
    const auto& children = node->children->entries();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.emplace_back(&it->value, prefix + it->key + "/");
  }
  return keys.take();
}

// No key matched: the keys there are.
std::string keys_reason(const DescriptionFile& desc, bool exports) {
  const std::shared_ptr<const FieldTreeNode>& tree = exports ? desc.exports : desc.imports;
  std::vector<std::string> keys = tree ? field_keys(*tree, exports) : std::vector<std::string>{};
  if (keys.empty()) return "the field has no keys";
  std::string why = keys.size() == 1 ? "the key was " : "the keys were ";
  bool cut = keys.size() > kListed;
  // Cut to kListed before the call, so listed() adds no "(1 more)": the walk stopped early and the
  // real number of keys is unknown.
  if (cut) keys.resize(kListed);
  why += listed(keys, true);
  if (cut) why += ", …";
  return why;
}

// A key matched but gave no target under the resolver's conditions.
std::string conditions_reason(const Resolver& r, const std::string& asked, const MappingValue& v) {
  // An empty array is worded as null, and comes first because no choice of conditions would
  // explain it.
  if (v.is_array() && v.array().empty()) return "'" + asked + "' is mapped to null";
  std::vector<std::string> tried;
  // Nothing was chosen; only the keys looked at are wanted.
  (void)chosen_conditions(v, r.options().condition_names, tried);
  std::string why = "'" + asked + "' has no target for the conditions " +
                    sorted_names(r.options().condition_names);
  // `tried` stays empty when the value is no conditions object, and the parenthesis is then left
  // out.
  if (!tried.empty()) why += " (its conditions were " + listed(tried, true) + ")";
  return why;
}

// Targets there were, but none is a file inside the package.
std::string targets_reason(const DescriptionFile& desc, const std::string& asked,
                           std::span<const std::string> targets) {
  std::vector<std::string> files;
  files.reserve(targets.size());
  for (const std::string& target : targets)
    files.push_back(display_path(resolved_path(ResolveInfo{desc.dir, parse_request(target)})));
  return "no file among the targets of '" + asked + "': " + listed(files, false);
}

}  // namespace

std::string field_failure(const Resolver& r, bool exports, const DescriptionFile& desc,
                          std::string_view key, const FieldMatch* match,
                          std::span<const std::string> targets) {
  std::string asked = asked_key(exports, key);
  std::string why = exports ? "not exported: " : "not imported: ";
  // Targets are tested first because a lookup that gave some also has a match. `match->value` is
  // read only when there is a match without targets, and must then not be null.
  if (!targets.empty())
    why += targets_reason(desc, asked, targets);
  else if (match)
    why += conditions_reason(r, asked, *match->value);
  else
    why += keys_reason(desc, exports);
  return why;
}

namespace {

std::string_view kind_words(ErrorKind kind) {
  // Without a default case, compilers can warn when a new ErrorKind has no words here; the return
  // after the switch covers values outside the list.
  switch (kind) {
    case ErrorKind::NotFound:
      return "not found";
    case ErrorKind::NotExported:
      return "not exported";
    case ErrorKind::InvalidPackageTarget:
      return "invalid package target";
    case ErrorKind::InvalidPackageConfig:
      return "invalid package config";
    case ErrorKind::InvalidRequest:
      return "invalid request";
    case ErrorKind::InvalidTsconfig:
      return "invalid tsconfig";
    case ErrorKind::InvalidJson:
      return "invalid JSON";
    case ErrorKind::RewriteCycle:
      return "rewrite cycle";
    case ErrorKind::TooManyRewrites:
      return "too many rewrites";
    case ErrorKind::Restricted:
      return "refused";
    case ErrorKind::InvalidRestriction:
      return "invalid restriction";
    case ErrorKind::Io:
      return "file system";
    case ErrorKind::Internal:
      return "internal error";
    case ErrorKind::UnsupportedScheme:
      return "unsupported scheme";
    case ErrorKind::UndeclaredDependency:
      return "undeclared dependency";
    case ErrorKind::InvalidPnpData:
      return "invalid PnP data";
  }
  return "failed";
}

// The kind in words and what the message says after the failure as asked (what was refused, the
// scheme that names no file): the request and the base are the failure's own already.
std::string said_after_asked(const Error& error, const Request& request,
                             std::string_view base_dir) {
  std::string asked = "Resolve '";
  asked.append(request.display()).append("' failed in '").append(display_path(base_dir));
  asked.append("': ");
  std::string_view message = error.message;
  // A message that does not open with this exact text is kept whole. For a Restricted error,
  // "Resolve 'a' failed in '/p': outside" becomes "refused: outside".
  if (message.starts_with(asked)) message.remove_prefix(asked.size());
  return std::string(kind_words(error.kind)) + ": " + std::string(message);
}

}  // namespace

// These are the kinds for which failure_summary reads the trace. The two must change together, or
// error_summary would word a failure from an empty trace.
bool summary_needs_walk(ErrorKind kind) {
  return kind == ErrorKind::NotFound || kind == ErrorKind::NotExported ||
         kind == ErrorKind::RewriteCycle || kind == ErrorKind::TooManyRewrites;
}

std::string plain_summary(const Error& error) {
  return std::string(kind_words(error.kind)) + ": " + error.message;
}

std::string error_summary(const Error& error, const Request& request, std::string_view base_dir) {
  if (summary_needs_walk(error.kind)) return plain_summary(error);
  // The empty trace and module list are enough, since failure_summary reads neither for the kinds
  // that get here.
  return failure_summary(Trace{Trace::SummaryOnly{}}, error, request, base_dir, {});
}

std::string failure_summary(const Trace& t, const Error& error, const Request& request,
                            std::string_view base_dir, const std::vector<std::string>& modules) {
  switch (error.kind) {
    case ErrorKind::NotFound: {
      bool bare = request.kind == PathKind::Normal;
      // Only a bare request whose package was never found is explained by directories; once the
      // package is found, or for another kind of request, the files tested say more.
      if (bare && !t.package_found) {
        std::string name(package_name(request.target));
        if (modules.empty()) return "no package '" + name + "': `modules` is empty";
        // No modules directory exists on the way up, so the names looked for are given instead,
        // joined by "or"; otherwise the existing directories are listed.
        if (t.node_modules.empty()) {
          std::string dirs;
          for (const std::string& m : modules)
            dirs += (dirs.empty() ? "" : " or ") + display_path(m);
          return "no package '" + name + "': no " + dirs + " directory from " +
                 display_path(base_dir) + " up";
        }
        return "no package '" + name + "' in: " + listed(t.node_modules, false);
      }
      if (!t.candidates().empty()) return "no file among: " + listed_paths(t.candidates());
      return "not found: " + error.message;
    }
    case ErrorKind::NotExported:
      // Without a stored reason the break leads to plain_summary below, so the line is never
      // empty.
      if (!t.not_exported.empty()) return t.not_exported;
      break;
    case ErrorKind::RewriteCycle:
    case ErrorKind::TooManyRewrites:
      if (!t.loop.empty()) return std::string(kind_words(error.kind)) + ": " + t.loop;
      break;
    case ErrorKind::Restricted:
    case ErrorKind::UnsupportedScheme:
      return said_after_asked(error, request, base_dir);
    default:
      break;
  }
  return plain_summary(error);
}

}  // namespace modpath
