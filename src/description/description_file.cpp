#include "description/description_file.h"

#include <cstring>

#include "field/field_tree.h"
#include "fs.h"
#include "json/reader.h"
#include "json/root_scan.h"
#include "json/value.h"
#include "path.h"
#include "utf8.h"

namespace modpath {
namespace {

using TreeMap =
    ShardedMap<std::string, std::shared_ptr<const FieldTreeNode>, StringKeyHash, std::equal_to<>>;

// Field trees are shared by the text of the field's value, so each distinct
// value is validated and built once per cache. A container is keyed by its
// source text and read only when its tree is new; a scalar by its compact
// form. (Equal texts are equal values, so the two kinds of key agree.)
bool shared_tree(TreeMap& trees, std::string_view text, const JsonRootMember& member,
                 FieldBuild (*build)(const JsonValue&), std::shared_ptr<const FieldTreeNode>& out,
                 std::string& error) {
  std::string key = member.value
                        ? to_compact_json(*member.value)
                        : std::string(text.substr(member.begin, member.end - member.begin));
  if (std::optional<std::shared_ptr<const FieldTreeNode>> hit = trees.get(key)) {
    out = std::move(*hit);
    return true;
  }
  std::optional<JsonValue> value = member.value ? member.value : parse_json(key);
  if (!value) {
    error = "Internal error: field text could not be read again";
    return false;
  }
  FieldBuild built = build(*value);
  if (!built.tree) {
    error = std::move(built.error);
    return false;
  }
  trees.insert_or_assign(std::move(key), built.tree);
  out = std::move(built.tree);
  return true;
}

// The value of a member, reading a container's text when it comes unread.
std::optional<JsonValue> member_value(std::string_view text, const JsonRootMember& m) {
  if (m.value) return m.value;
  return parse_json(text.substr(m.begin, m.end - m.begin));
}

void append_length(std::string& out, uint32_t n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

uint32_t read_length(std::string_view in, size_t at) {
  uint32_t n;
  std::memcpy(&n, in.data() + at, sizeof n);
  return n;
}

constexpr uint32_t kNotAString = 0xFFFFFFFF;

}  // namespace

std::optional<std::string_view> DescriptionFile::string_field(std::string_view key) const {
  // Entries: key length, key, value length (or kNotAString), value. A
  // repeated key takes its last value.
  std::optional<std::string_view> found;
  std::string_view all = root_strings;
  for (size_t at = 0; at < all.size();) {
    uint32_t key_len = read_length(all, at);
    std::string_view k = all.substr(at + 4, key_len);
    at += 4 + key_len;
    uint32_t value_len = read_length(all, at);
    at += 4;
    if (k == key) found = std::nullopt;
    if (value_len == kNotAString) continue;
    if (k == key) found = all.substr(at, value_len);
    at += value_len;
  }
  return found;
}

ParsedDescription parse_description_file(const Resolver& r, std::string_view dir,
                                         std::string_view file) {
  ParsedDescription out;
  std::string text;
  int64_t mtime = 0;
  if (fs::read_file(file, text, &mtime) != fs::ReadStatus::Ok || !is_valid_utf8(text)) {
    out.error = "Open " + display_path(file) + " failed";
    return out;
  }
  // Recorded before parsing, so a file that fails to parse is not re-read
  // until it changes.
  r.modified_times().insert_or_assign(std::string(file), mtime);

  std::optional<JsonRootScan> scan = scan_json_root(text);
  if (!scan) {
    out.error = "Parse " + display_path(file) + " failed";
    return out;
  }
  auto d = std::make_shared<DescriptionFile>();
  // The last occurrence of each member read here decides, as in a parsed object.
  const JsonRootMember *browser = nullptr, *exports = nullptr, *imports = nullptr, *name = nullptr,
                       *side_effects = nullptr;
  for (const JsonRootMember& m : scan->members) {
    const std::string& k = m.key;
    if (k == "browser")
      browser = &m;
    else if (k == "exports")
      exports = &m;
    else if (k == "imports")
      imports = &m;
    else if (k == "name")
      name = &m;
    else if (k == "sideEffects")
      side_effects = &m;
    // Every member is noted for the main fields, which a resolver names.
    append_length(d->root_strings, static_cast<uint32_t>(k.size()));
    d->root_strings.append(k);
    if (m.value && m.value->is_string()) {
      append_length(d->root_strings, static_cast<uint32_t>(m.value->as_string().size()));
      d->root_strings.append(m.value->as_string());
    } else {
      append_length(d->root_strings, kNotAString);
    }
  }
  d->root_strings.shrink_to_fit();

  if (browser) {
    std::optional<JsonValue> value = member_value(text, *browser);
    if (value && value->is_object()) {
      for (const auto& [key, target] : value->as_object()) {
        if (target.is_string())
          d->browser_map.emplace_back(key, target.as_string());
        else if (target.is_bool() && !target.as_bool())
          d->browser_map.emplace_back(key, std::nullopt);
      }
    }
  }
  // A null field is taken as no field, so the package falls back to its
  // main fields as it would without one.
  if (exports && !(exports->value && exports->value->is_null())) {
    if (!shared_tree(r.cache().exports_trees, text, *exports, build_exports_field, d->exports,
                     out.error))
      return out;
  }
  if (imports && !(imports->value && imports->value->is_null())) {
    if (!shared_tree(r.cache().imports_trees, text, *imports, build_imports_field, d->imports,
                     out.error))
      return out;
  }
  if (name && name->value && name->value->is_string()) d->name = name->value->as_string();
  if (side_effects) {
    std::optional<JsonValue> se = member_value(text, *side_effects);
    const JsonValue* bad = nullptr;
    if (!se) {
      out.error = "Parse " + display_path(file) + " failed";
      return out;
    }
    if (se->is_bool()) {
      d->side_effects = se->as_bool();
    } else if (se->is_array()) {
      std::vector<std::string> list;
      for (const JsonValue& item : se->as_array()) {
        if (!item.is_string()) {
          bad = &item;
          break;
        }
        list.push_back(item.as_string());
      }
      if (!bad) d->side_effects = std::move(list);
    } else {
      bad = &*se;
    }
    if (bad) {
      out.error =
          "sideEffects in " + display_path(file) + " had unexpected value " + to_compact_json(*bad);
      return out;
    }
  }
  d->dir.assign(dir);
  out.desc = std::move(d);
  return out;
}

namespace {

DescriptionLookup found(DescriptionRef d) {
  if (!d) return {DescriptionLookup::Kind::None, nullptr, {}};
  return {DescriptionLookup::Kind::Found, std::move(d), {}};
}

std::optional<DescriptionLookup> answer_fresh(const Resolver& r, std::string_view dir,
                                              std::string_view file, const fs::FileInfo& info);

// With the file-system cache on, a description file that failed to read
// keeps failing until a purge, as a record holds.
std::optional<DescriptionLookup> known_failure(const Resolver& r, std::string_view dir) {
  std::optional<std::string> failure = r.cache().description_failures.get(dir);
  if (!failure) return std::nullopt;
  return DescriptionLookup{DescriptionLookup::Kind::Error, nullptr, std::move(*failure)};
}

// With the cache on, a directory spelled with `..` takes the record of its
// plain spelling (read once for both), under its own spelling. Records hold
// until a purge in that mode, so no time needs recording for the spelling.
DescriptionRef record_of_plain_spelling(const Resolver& r, std::string_view dir,
                                        const fs::FileInfo& info) {
  std::optional<std::string> plain = plain_path(r, dir);
  if (!plain) return nullptr;
  std::string plain_file = join_path(*plain, *r.options().description_file);
  std::optional<DescriptionLookup> answer = answer_fresh(r, *plain, plain_file, info);
  if (!answer || answer->kind != DescriptionLookup::Kind::Found) return nullptr;
  auto copy = std::make_shared<DescriptionFile>(*answer->desc);
  copy->dir.assign(dir);
  return copy;
}

DescriptionLookup parse_and_store(const Resolver& r, std::string_view dir, std::string_view file,
                                  const fs::FileInfo& info) {
  if (DescriptionRef shared = record_of_plain_spelling(r, dir, info)) {
    r.cache().descriptions.insert_or_assign(std::string(dir), shared);
    return found(std::move(shared));
  }
  ParsedDescription parsed = parse_description_file(r, dir, file);
  if (!parsed.desc) {
    if (r.options().file_system_cache)
      r.cache().description_failures.insert_or_assign(std::string(dir), parsed.error);
    return {DescriptionLookup::Kind::Error, nullptr, std::move(parsed.error)};
  }
  r.cache().descriptions.insert_or_assign(std::string(dir), parsed.desc);
  return found(std::move(parsed.desc));
}

// The answer for a directory whose description file was just stat'ed:
// nullopt when nothing is cached and no file is there.
std::optional<DescriptionLookup> answer_fresh(const Resolver& r, std::string_view dir,
                                              std::string_view file, const fs::FileInfo& info) {
  if (std::optional<DescriptionRef> cached = r.cache().descriptions.get(dir)) {
    // A description file deleted since keeps answering from the cache.
    if (!info.is_file()) return found(std::move(*cached));
    // With the file-system cache on, a record holds until a purge drops it,
    // whichever resolver sharing the cache read it.
    if (r.options().file_system_cache && *cached) return found(std::move(*cached));
    if (std::optional<int64_t> recorded = r.modified_times().get(file)) {
      // Only a small step forward counts as unchanged. A time that moved
      // backwards is a change too: reinstalling a package writes its files
      // with an older fixed time.
      int64_t delta = info.mtime - *recorded;
      if (delta >= 0 && delta < Resolver::kFreshnessTolerance) return found(std::move(*cached));
    }
    return parse_and_store(r, dir, file, info);
  }
  if (!info.is_file()) return std::nullopt;
  if (r.options().file_system_cache) {
    if (std::optional<DescriptionLookup> failed = known_failure(r, dir)) return failed;
  }
  return parse_and_store(r, dir, file, info);
}

// The first answer for a directory holds for the rest of the call. With
// the file-system cache on, answers hold until a purge in the shared cache,
// which the call then needs no memo for.
std::optional<DescriptionLookup> answer_here(const Resolver& r, CallMemo* memo,
                                             std::string_view dir, std::string_view file,
                                             const fs::FileInfo& info) {
  if (r.options().file_system_cache) memo = nullptr;
  if (memo) {
    if (const CallMemo::Description* known = memo->find_description(dir)) {
      if (known->desc) return found(known->desc);
      return DescriptionLookup{DescriptionLookup::Kind::Error, nullptr, known->error};
    }
  }
  std::optional<DescriptionLookup> answer = answer_fresh(r, dir, file, info);
  if (memo && answer && answer->kind != DescriptionLookup::Kind::None)
    memo->add_description({std::string(dir), answer->desc, answer->message});
  return answer;
}

// With the file-system cache on, directory facts remember the answer, for
// the usual file name only: resolvers sharing a cache may name other files.
bool remembers_governing(const Resolver& r) {
  return r.options().file_system_cache && *r.options().description_file == "package.json";
}

// The answer that the fact of the directory `dir` remembers, when the cache
// still holds it.
std::optional<DescriptionLookup> remembered_answer(const Resolver& r, std::string_view dir,
                                                   uint32_t governing_length) {
  if (governing_length == kNoGoverning) return found(nullptr);
  if (governing_length > dir.size()) return std::nullopt;
  std::string_view governing = dir.substr(0, governing_length);
  if (std::optional<DescriptionRef> cached = r.cache().descriptions.get(governing);
      cached && *cached)
    return found(std::move(*cached));
  return known_failure(r, governing);
}

// Remembers for `dir` the answer just found in `governing` (a prefix of
// it). No record there is the record of none up to the root.
DescriptionLookup remember_answer(const Resolver& r, std::string_view dir,
                                  std::string_view governing, DescriptionLookup answer) {
  if (!remembers_governing(r)) return answer;
  if (answer.kind == DescriptionLookup::Kind::None)
    learn_governing(r, dir, kNoGoverning);
  else if (answer.kind != DescriptionLookup::Kind::NotFound)
    learn_governing(r, dir, static_cast<uint32_t>(governing.size()));
  return answer;
}

}  // namespace

namespace {

// `dir` joined with the description file name, in one buffer per thread:
// the lookups run for nearly every step, and nothing that runs while a
// caller holds the path builds another.
const std::string& description_path(std::string_view dir, std::string_view name) {
  thread_local std::string file;
  file.assign(dir);
  append_path(file, name);
  return file;
}

}  // namespace

DescriptionLookup load_description_file(const Resolver& r, CallMemo* memo, std::string_view dir) {
  const std::optional<std::string>& name = r.options().description_file;
  if (!name) return found(nullptr);

  // A file or a missing path answers for the nearest existing directory,
  // whose fact may remember the answer.
  const bool remembers = remembers_governing(r);
  std::string_view cur = dir;
  while (true) {
    if (remembers) {
      DirFact fact = cached_dir_fact(r, cur);
      if (fact.info.is_dir()) {
        if (fact.governing) {
          if (std::optional<DescriptionLookup> known = remembered_answer(r, cur, *fact.governing))
            return std::move(*known);
        }
        break;
      }
    } else if (is_dir(r, memo, cur)) {
      break;
    }
    std::optional<std::string_view> parent = parent_path(cur);
    if (!parent) return {DescriptionLookup::Kind::NotFound, nullptr, {}};
    cur = *parent;
  }

  const std::string& file = description_path(cur, *name);
  fs::FileInfo info = stat_path(r, memo, file);
  if (std::optional<DescriptionLookup> here = answer_here(r, memo, cur, file, info))
    return remember_answer(r, cur, cur, std::move(*here));

  // Walk up to the nearest directory that has a description file; nothing
  // is cached for the directories in between.
  for (std::optional<std::string_view> up = parent_path(cur); up; up = parent_path(*up)) {
    const std::string& up_file = description_path(*up, *name);
    fs::FileInfo up_info = stat_path(r, memo, up_file);
    if (up_info.is_file())
      return remember_answer(r, cur, *up, *answer_here(r, memo, *up, up_file, up_info));
  }

  // None up to the root: remember that for the whole chain at once.
  for (std::optional<std::string_view> p = cur; p; p = parent_path(*p)) {
    if (is_dir(r, memo, *p)) r.cache().descriptions.insert_or_assign(std::string(*p), nullptr);
  }
  if (remembers) learn_governing(r, cur, kNoGoverning);
  return found(nullptr);
}

void ask_description_file_first(const Resolver& r, CallMemo* memo, std::string_view dir) {
  if (!memo || r.options().file_system_cache || memo->knows(dir)) return;
  // Only an entry of `dir` itself shows that `dir` is a directory.
  const std::optional<std::string>& name = r.options().description_file;
  if (!name || !is_plain_name(*name)) return;
  stat_path(r, memo, description_path(dir, *name));
}

SideEffectsOutcome load_side_effects(const Resolver& r, std::string_view path) {
  SideEffectsOutcome out;
  DescriptionLookup lookup = load_description_file(r, path);
  if (lookup.kind == DescriptionLookup::Kind::NotFound) {
    out.ok = false;
    out.error = "T0";
    return out;
  }
  if (lookup.kind == DescriptionLookup::Kind::Error) {
    out.ok = false;
    out.error = std::move(lookup.message);
    return out;
  }
  if (lookup.kind == DescriptionLookup::Kind::None) return out;
  SideEffectsAnswer answer;
  answer.side_effects = lookup.desc->side_effects;
  answer.pkg_file_path = display_path(join_path(lookup.desc->dir, *r.options().description_file));
  out.answer = std::move(answer);
  return out;
}

}  // namespace modpath
