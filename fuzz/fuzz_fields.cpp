// Fuzzes the exports and imports trees: building them from the input, looking
// keys up against a plain model of the matching rules, and turning the found
// mappings into targets under several sets of condition names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "field/field_tree.h"
#include "field/target.h"
#include "fuzz_check.h"
#include "json/reader.h"
#include "json/value.h"
#include "path.h"
#include "string_set.h"
#include "utf8.h"

using modpath::fuzz::shown;

namespace modpath {
namespace {

// Bounds the work for one input. It applies separately to the keys taken from the lines and to the
// field's own entries, and each of those entries is tried with three keys, so one tree sees at
// most 64 + 3 * 64 = 256 lookups.
constexpr size_t kMaxKeys = 64;

// --- Making a field value from the input -----------------------------------

// One array item or scalar of the line form: "cond:target,cond:target" is a
// conditions object, "null" is null, anything else a target text.
JsonValue line_item(std::string_view text) {
  if (text == "null") return JsonValue::null();
  if (text.find(':') == std::string_view::npos) return JsonValue::string(std::string(text));
  JsonObject conditions;
  // Commas are split before colons, so a nested target holds no comma and each nested object has a
  // single condition. "a:b:c" becomes {a: {b: "c"}}, and "a:x,b" becomes {a: "x", b: ""}. The
  // recursion ends because each level drops at least one colon.
  while (true) {
    size_t comma = text.find(',');
    // Without a further comma the count is npos, and substr then takes all that is left.
    std::string_view entry = text.substr(0, comma);
    size_t colon = entry.find(':');
    std::string_view name = entry.substr(0, colon);
    std::string_view target = colon == std::string_view::npos ? "" : entry.substr(colon + 1);
    conditions.set(std::string(name), line_item(target));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return JsonValue::object(std::move(conditions));
}

// The line form: every line is `key=value`, where value is items split at '|'
// (one item alone is not put into an array); a line without '=' maps to null.
JsonValue value_from_lines(std::string_view text) {
  // For example, the line "./a=x|null" gives the key "./a" the array ["x", null], "./a=" gives it
  // an empty string, and an empty line between others sets the empty key to null.
  JsonObject object;
  fuzz::for_each_line(text, [&](std::string_view line) {
    size_t eq = line.find('=');
    std::string key(line.substr(0, eq));
    if (eq == std::string_view::npos) {
      object.set(std::move(key), JsonValue::null());
      return;
    }
    std::string_view rest = line.substr(eq + 1);
    JsonArray items;
    while (true) {
      size_t bar = rest.find('|');
      items.push_back(line_item(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    // The loop adds an item before it looks for the next bar, so there is at least one and
    // items[0] exists even when nothing follows the '='.
    object.set(std::move(key),
               items.size() == 1 ? std::move(items[0]) : JsonValue::array(std::move(items)));
  });
  return JsonValue::object(std::move(object));
}

// Turns "#a" into "./a" and leaves every other key alone, including "." and condition names, so a
// conditions object keeps its meaning.
std::string as_exports_key(const std::string& key) {
  if (!key.empty() && key[0] == '#') return "./" + key.substr(1);
  return key;
}

// Gives every key a leading '#': "./a" and "a" both become "#a", "#a" stays, and the empty key
// becomes "#".
std::string as_imports_key(const std::string& key) {
  if (key.starts_with("./")) return "#" + key.substr(2);
  if (!key.empty() && key[0] == '#') return key;
  return "#" + key;
}

// The same members with every key rewritten; a later key that lands on an
// earlier one replaces its value, as in any JSON object.
JsonValue with_keys(const JsonValue& value, std::string (*rewrite)(const std::string&)) {
  // A string, array or other scalar has no keys to rewrite and is returned as a copy.
  if (!value.is_object()) return value;
  JsonObject out;
  for (const auto& [key, member] : value.as_object()) out.set(rewrite(key), member);
  return JsonValue::object(std::move(out));
}

// --- A model of the matching rules ------------------------------------------

enum class EntryKind { Exact, Folder, Pattern, Trailer };

struct Entry {
  // Exact key, folder key (ends in "/" or is empty), pattern prefix, or a
  // key whose first "*" has text after it (Trailer), kept whole.
  std::string key;
  EntryKind kind;
  const JsonValue* json;
};

EntryKind classify(std::string& key) {
  if (key.empty() || key.back() == '/') return EntryKind::Folder;
  size_t star = key.find('*');
  if (star == std::string::npos) return EntryKind::Exact;
  if (star + 1 < key.size()) return EntryKind::Trailer;
  key.pop_back();
  return EntryKind::Pattern;
}

// One key that starts with '.' or '/' makes an exports object a table of subpaths. With none, as
// in {"import": "./a.js"}, the object is a set of conditions for the package root.
bool has_relative_key(const JsonObject& object) {
  for (const auto& [key, _] : object)
    if (!key.empty() && (key[0] == '.' || key[0] == '/')) return true;
  return false;
}

// The keys of a field that built, as the tree holds them.
std::vector<Entry> model_entries(const JsonValue& value, FieldKind kind) {
  std::vector<Entry> entries;
  // A string, an array or a plain conditions object is the short form of exports: the whole value
  // belongs to the root, which is the empty key.
  if (kind == FieldKind::Exports && (!value.is_object() || !has_relative_key(value.as_object()))) {
    entries.push_back(Entry{"", EntryKind::Exact, &value});
    return entries;
  }
  // An imports value that is not an object has no entries, so the model expects every lookup in it
  // to miss.
  if (!value.is_object()) return entries;
  for (const auto& [key, member] : value.as_object()) {
    std::string tree_key;
    EntryKind entry_kind;
    // A key of one character, such as ".", is the root and matches exactly. It is handled apart
    // because classify would call the empty text a folder, which is what "./" becomes; the two
    // must stay separate entries.
    if (kind == FieldKind::Exports && key.size() == 1) {
      tree_key = "";
      entry_kind = EntryKind::Exact;
    } else {
      // Drops "./" from an exports key and "#" from an imports key. substr throws when the key is
      // shorter than the prefix, so this function is called only for a field that has built.
      tree_key = key.substr(kind == FieldKind::Exports ? 2 : 1);
      entry_kind = classify(tree_key);
    }
    // One tree key, one value: a later JSON key for the same place wins.
    bool replaced = false;
    for (Entry& e : entries) {
      if (e.key == tree_key && e.kind == entry_kind) {
        e.json = &member;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(Entry{std::move(tree_key), entry_kind, &member});
  }
  return entries;
}

// The number of slashes serves model_lookup as the depth of a mapping: "lib/" has depth 1 and
// "lib/a/" has depth 2.
size_t slashes(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '/';
  return n;
}

struct Expected {
  const Entry* entry = nullptr;
  MatchKind kind = MatchKind::Exact;
  size_t start = 0;
  size_t end = std::string_view::npos;  // where the captured text ends
  size_t key_length = 0;                // of a pattern key
};

// Exact keys win; then the deepest mapping along the key, a pattern before a
// folder at the same depth, a longer pattern prefix before a shorter one and,
// at one prefix, a longer pattern key first. A key with a trailer matches a
// key that starts with its prefix and ends with its trailer, with one
// character at least between; one with a second "*" matches nothing. The
// package root (the empty key) only ever matches exactly.
Expected model_lookup(const std::vector<Entry>& entries, std::string_view key) {
  Expected best;
  for (const Entry& e : entries)
    if (e.kind == EntryKind::Exact && e.key == key)
      return Expected{&e, MatchKind::Exact, key.size()};
  if (key.empty()) return best;
  size_t best_depth = 0;
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::Exact) continue;
    std::string_view prefix = e.key;
    std::string_view trailer;
    if (e.kind == EntryKind::Trailer) {
      size_t star = e.key.find('*');
      prefix = prefix.substr(0, star);
      trailer = std::string_view(e.key).substr(star + 1);
      if (trailer.find('*') != std::string_view::npos || key.size() < e.key.size() ||
          !key.ends_with(trailer))
        continue;
    }
    if (!key.starts_with(prefix)) continue;
    size_t depth = slashes(prefix);
    MatchKind kind = e.kind == EntryKind::Folder ? MatchKind::Folder : MatchKind::Pattern;
    size_t key_length = e.kind == EntryKind::Trailer ? e.key.size() : e.key.size() + 1;
    bool better = !best.entry || depth > best_depth ||
                  (depth == best_depth && kind == MatchKind::Pattern &&
                   (best.kind == MatchKind::Folder || prefix.size() > best.start ||
                    (prefix.size() == best.start && key_length > best.key_length)));
    if (better) {
      size_t end =
          e.kind == EntryKind::Trailer ? key.size() - trailer.size() : std::string_view::npos;
      best = Expected{&e, kind, prefix.size(), end, key_length};
      best_depth = depth;
    }
  }
  return best;
}

// --- Comparing and collecting mapping values -------------------------------

bool same(const MappingValue& a, const MappingValue& b);

// Compared position by position, so the same conditions in another order count as different.
bool same_conditions(const Conditions& a, const Conditions& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || !same(a[i].second, b[i].second)) return false;
  return true;
}

bool same(const MappingValue& a, const MappingValue& b) {
  // Once both sides are known to hold the same alternative, testing `a` alone is enough to choose
  // how both are read. What is neither a string nor conditions is an array.
  if (a.v.index() != b.v.index()) return false;
  if (a.is_string()) return a.string() == b.string();
  if (a.is_conditions()) return same_conditions(a.conditions(), b.conditions());
  const MappingArray& x = a.array();
  const MappingArray& y = b.array();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    // Index 0 of an array item is a plain text and index 1 a conditions object; the indexes must
    // agree before either std::get, which throws on the wrong one.
    if (x[i].index() != y[i].index()) return false;
    if (x[i].index() == 0 ? std::get<0>(x[i]) != std::get<0>(y[i])
                          : !same_conditions(std::get<1>(x[i]), std::get<1>(y[i])))
      return false;
  }
  return true;
}

// Gathers every text of a mapping, whichever conditions lead to it, since check_targets only asks
// whether a target comes from one of them. The views point into `value`, which must outlive `out`.
void collect_strings(const MappingValue& value, std::vector<std::string_view>& out);

void collect_conditions(const Conditions& conditions, std::vector<std::string_view>& out) {
  for (const auto& [_, v] : conditions) collect_strings(v, out);
}

void collect_strings(const MappingValue& value, std::vector<std::string_view>& out) {
  if (value.is_string()) {
    out.push_back(value.string());
  } else if (value.is_conditions()) {
    collect_conditions(value.conditions(), out);
  } else {
    for (const ArrayItem& item : value.array()) {
      if (item.index() == 0)
        out.push_back(std::get<0>(item));
      else
        collect_conditions(std::get<1>(item), out);
    }
  }
}

// Descends into nested conditions and into arrays, so the set ends up with the names from every
// level.
void collect_condition_names(const MappingValue& value, StringSet& out) {
  auto from_conditions = [&](const Conditions& conditions) {
    for (const auto& [name, v] : conditions) {
      out.insert(name);
      collect_condition_names(v, out);
    }
  };
  if (value.is_conditions()) {
    from_conditions(value.conditions());
  } else if (value.is_array()) {
    for (const ArrayItem& item : value.array())
      if (item.index() == 1) from_conditions(std::get<1>(item));
  }
}

std::string replace_stars(std::string_view text, std::string_view with) {
  std::string out;
  for (char c : text) {
    if (c == '*')
      out.append(with);
    else
      out.push_back(c);
  }
  return out;
}

// A target that passes the boundary check names a place inside the package:
// the directories it passes through, taken lexically, stay below the root.
void check_boundary(std::string_view target) {
  // Nothing is claimed about an empty or absolute target, nor about one that stays_inside_package
  // refuses; only its yes is put to the test.
  if (target.empty() || target[0] == '/' || !stays_inside_package(target)) return;
  // Cuts off the last segment: "./lib/a.js" leaves "./lib/". Without a slash, npos + 1 wraps to 0
  // and nothing is left, so the package root itself is checked.
  std::string_view dirs = target.substr(0, target.rfind('/') + 1);
  std::string resolved = normalize_path("/pkg/root/" + std::string(dirs));
  // The slash at the end of the prefix keeps a sibling such as "/pkg/rootx" from passing as a
  // place inside the root.
  FUZZ_CHECK(resolved == "/pkg/root" || resolved.starts_with("/pkg/root/"),
             "target %s stays inside by stays_inside_package, but its directories are %s",
             shown(target).c_str(), shown(resolved).c_str());
}

// --- The checks --------------------------------------------------------------

void check_targets(const FieldMatch& match, FieldKind kind, const std::vector<StringSet>& sets,
                   std::string_view key) {
  std::vector<std::string_view> strings;
  collect_strings(*match.value, strings);
  for (const StringSet& names : sets) {
    // The sentinel stands for targets already collected by the caller: resolve_targets has to
    // append after it and leave it as it is.
    std::vector<std::string> out{"sentinel"};
    Status resolved = resolve_targets(*match.value, match, names, kind, out);
    bool ok = resolved.ok();
    FUZZ_CHECK(!out.empty() && out[0] == "sentinel", "key %s: earlier output changed",
               shown(key).c_str());
    // A failure must add nothing to the output, so the sentinel is alone in it, and must say why
    // in a message.
    if (!ok) {
      FUZZ_CHECK(out.size() == 1, "key %s: failed with %zu targets left behind", shown(key).c_str(),
                 out.size() - 1);
      FUZZ_CHECK(!resolved.error().message.empty(), "key %s: failed without a message",
                 shown(key).c_str());
      continue;
    }
    for (size_t i = 1; i < out.size(); ++i) {
      const std::string& t = out[i];
      bool derived = false;
      for (std::string_view s : strings) {
        // An exact match hands the text over as it is, and a pattern match puts the captured part
        // in place of every star. For a folder the text must end in '/' and the capture is
        // appended: "./lib/" with "a.js" gives "./lib/a.js", 6 + 4 = 10 characters. The length is
        // tested too, because the start and end tests alone would let through extra text in the
        // middle.
        switch (match.kind) {
          case MatchKind::Exact:
            derived = t == s;
            break;
          case MatchKind::Folder:
            derived = !s.empty() && s.back() == '/' &&
                      t.size() == s.size() + match.captured.size() && t.starts_with(s) &&
                      t.ends_with(match.captured);
            break;
          case MatchKind::Pattern:
            derived = t == replace_stars(s, match.captured);
            break;
        }
        if (derived) break;
      }
      FUZZ_CHECK(derived, "key %s: target %s comes from no text of the mapping", shown(key).c_str(),
                 shown(t).c_str());
      check_boundary(t);
    }
    // The same question gives the same answer.
    std::vector<std::string> again;
    // `again` starts without a sentinel, so the same number of targets makes it one shorter than
    // `out`.
    bool ok_again = resolve_targets(*match.value, match, names, kind, again).ok();
    FUZZ_CHECK(ok_again && again.size() + 1 == out.size(), "key %s: second answer differs",
               shown(key).c_str());
  }
}

void check_tree(const JsonValue& value, FieldKind kind, const std::vector<std::string>& keys,
                const std::vector<StringSet>& fixed_sets) {
  Result<FieldTree> built =
      kind == FieldKind::Exports ? build_exports_field(value) : build_imports_field(value);
  FUZZ_CHECK(built ? *built != nullptr : !built.error().message.empty(),
             "a build gives a tree or an error with a message (error %s)",
             built ? "" : shown(built.error().message).c_str());
  if (!built) return;

  std::vector<Entry> entries = model_entries(value, kind);
  std::vector<StringSet> sets = fixed_sets;
  StringSet all_names;
  for (const Entry& e : entries) {
    if (Result<MappingValue> m = mapping_value_from_json(*e.json); m)
      collect_condition_names(*m, all_names);
  }
  sets.push_back(std::move(all_names));

  auto check_key = [&](std::string_view key) {
    std::optional<FieldMatch> match = lookup_field(**built, key);
    Expected expected = model_lookup(entries, key);
    FUZZ_CHECK(match.has_value() == (expected.entry != nullptr),
               "key %s: lookup %s, the rules say %s", shown(key).c_str(),
               match ? "matches" : "does not match",
               expected.entry ? shown(expected.entry->key).c_str() : "no match");
    check_boundary(key);
    if (!match) return;
    FUZZ_CHECK(match->value != nullptr, "key %s: match without value", shown(key).c_str());
    FUZZ_CHECK(match->kind == expected.kind, "key %s: kind %d, the rules say %d (key %s)",
               shown(key).c_str(), static_cast<int>(match->kind), static_cast<int>(expected.kind),
               shown(expected.entry->key).c_str());
    if (match->kind == MatchKind::Exact)
      FUZZ_CHECK(match->captured.empty(), "key %s: exact match captured %s", shown(key).c_str(),
                 shown(match->captured).c_str());
    FUZZ_CHECK(match->captured.empty() ||
                   (match->captured.data() >= key.data() &&
                    match->captured.data() + match->captured.size() <= key.data() + key.size()),
               "key %s: captured %s is not a slice of the key", shown(key).c_str(),
               shown(match->captured).c_str());
    std::string_view want = expected.end == std::string_view::npos
                                ? key.substr(expected.start)
                                : key.substr(expected.start, expected.end - expected.start);
    FUZZ_CHECK(match->captured == want, "key %s: captured %s, the rules say %s", shown(key).c_str(),
               shown(match->captured).c_str(), shown(want).c_str());
    Result<MappingValue> stored = mapping_value_from_json(*expected.entry->json);
    FUZZ_CHECK(stored && same(*stored, *match->value), "key %s: found the value of another key",
               shown(key).c_str());
    check_targets(*match, kind, sets, key);
  };

  for (const std::string& key : keys) check_key(key);
  // Every key of the field itself, and just past it.
  size_t budget = kMaxKeys;
  for (const Entry& e : entries) {
    if (budget == 0) break;
    budget -= 1;
    std::string base = replace_stars(e.key, "x");
    check_key(base);
    check_key(base + "x");
    check_key(base + "/y.js");
  }
}

// Lookup keys from the input's lines, with the prefixes that requests drop.
std::vector<std::string> keys_from_lines(std::string_view text) {
  std::vector<std::string> keys;
  fuzz::for_each_line(text, [&](std::string_view line) {
    // Leaves only the callback, so lines past the limit are still walked over but add no key.
    if (keys.size() >= kMaxKeys) return;
    // Keeps the part before '=', so in the line form the field's own keys are looked up. One
    // prefix at most is then dropped, as the tree holds its keys without it: "./a=x" and "#a" both
    // give "a", and "." gives the empty key of the root.
    line = line.substr(0, line.find('='));
    if (line.starts_with("./"))
      line.remove_prefix(2);
    else if (line.starts_with("#") || line == ".")
      line.remove_prefix(1);
    keys.emplace_back(line);
  });
  return keys;
}

}  // namespace
}  // namespace modpath

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace modpath;
  std::string text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  // JSON is tried first and the line form takes whatever does not parse, so every input yields a
  // field value. The lookup keys come from the lines of the same text in both cases.
  std::optional<JsonValue> parsed = parse_json(text);
  JsonValue value = parsed ? std::move(*parsed) : value_from_lines(text);

  std::vector<std::string> keys = keys_from_lines(text);
  // Built once and reused for every input. The empty set covers a caller that passes no condition
  // names at all.
  static const std::vector<StringSet> kSets = {
      {}, {"node"}, {"import", "node"}, {"require", "browser", "default"}};

  // The value is tried as it stands for both kinds, then with its keys rewritten for each, so that
  // a single input with "./a" or "#a" keys can get past the build and on to the lookups for
  // exports and imports alike.
  check_tree(value, FieldKind::Exports, keys, kSets);
  check_tree(value, FieldKind::Imports, keys, kSets);
  check_tree(with_keys(value, as_exports_key), FieldKind::Exports, keys, kSets);
  check_tree(with_keys(value, as_imports_key), FieldKind::Imports, keys, kSets);
  return 0;
}
