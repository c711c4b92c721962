#include "description/parse.h"

#include "cache.h"
#include "flat_codec.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "json/root_scan.h"
#include "json/value.h"
#include "path.h"
#include "resolver.h"
#include "utf8.h"

namespace modpath {
namespace {

constexpr uint32_t kNotAString = 0xFFFFFFFF;

// The members the record is made of. The last occurrence of each decides,
// as in a parsed object; of several names for one field, the first listed
// that the file has.
struct KnownMembers {
  // The fields that map requests as `browser` does, in the resolver's order.
  std::vector<const JsonRootMember*> browser;
  const JsonRootMember* exports = nullptr;
  const JsonRootMember* imports = nullptr;
  size_t exports_rank = 0, imports_rank = 0;
  const JsonRootMember* name = nullptr;
  const JsonRootMember* side_effects = nullptr;
};

// Where `key` stands in `names`, or names.size().
size_t rank_of(const std::vector<std::string>& names, std::string_view key) {
  size_t i = 0;
  while (i < names.size() && names[i] != key) ++i;
  return i;
}

// Takes `m` for a field of several names when it ranks no lower than the
// one taken so far.
void take_ranked(const JsonRootMember& m, size_t rank, size_t count, const JsonRootMember*& taken,
                 size_t& taken_rank) {
  if (rank == count || (taken && rank > taken_rank)) return;
  taken = &m;
  taken_rank = rank;
}

// `browser` unless other names are given; with them, when browserField is
// on too, after them.
std::vector<std::string> browser_field_names(const ResolverOptions& o) {
  if (o.alias_fields.empty()) return {"browser"};
  std::vector<std::string> names = o.alias_fields;
  if (o.browser_field && rank_of(names, "browser") == names.size()) names.emplace_back("browser");
  return names;
}

// The field names a resolver reads the record's fields from.
struct FieldNames {
  const std::vector<std::string>& browser;
  const std::vector<std::string>& exports;
  const std::vector<std::string>& imports;
};

// Picks the known members and notes every member for the main fields,
// which a resolver names.
KnownMembers pick_members(const JsonRootScan& scan, const FieldNames& names,
                          std::string& root_strings) {
  KnownMembers known;
  known.browser.resize(names.browser.size(), nullptr);
  FlatWriter out(root_strings);
  for (const JsonRootMember& m : scan.members) {
    const std::string& k = m.key;
    if (size_t b = rank_of(names.browser, k); b < names.browser.size()) known.browser[b] = &m;
    take_ranked(m, rank_of(names.exports, k), names.exports.size(), known.exports,
                known.exports_rank);
    take_ranked(m, rank_of(names.imports, k), names.imports.size(), known.imports,
                known.imports_rank);
    if (k == "name")
      known.name = &m;
    else if (k == "sideEffects")
      known.side_effects = &m;
    out.text(k);
    if (m.value && m.value->is_string())
      out.text(m.value->as_string());
    else
      out.put(kNotAString);
  }
  root_strings.shrink_to_fit();
  return known;
}

// The value of a member, reading a container's text when it comes unread.
std::optional<JsonValue> member_value(std::string_view text, const JsonRootMember& m) {
  if (m.value) return m.value;
  return parse_json(text.substr(m.begin, m.end - m.begin));
}

// The object form only; other entries than strings and `false` are left out.
void read_browser_map(std::string_view text, const JsonRootMember& member, DescriptionFile& d) {
  std::optional<JsonValue> value = member_value(text, member);
  if (!value || !value->is_object()) return;
  for (const auto& [key, target] : value->as_object()) {
    if (target.is_string())
      d.browser_map.emplace_back(key, target.as_string());
    else if (target.is_bool() && !target.as_bool())
      d.browser_map.emplace_back(key, std::nullopt);
  }
}

// Field trees are shared by the text of the field's value, so each distinct
// value is validated and built once per cache. A container is keyed by its
// source text and read only when its tree is new; a scalar by its compact
// form. (Equal texts are equal values, so the two kinds of key agree.)
Result<FieldTree> shared_tree(ResolverCache& cache, FieldKind kind, std::string_view text,
                              const JsonRootMember& member) {
  std::string key = member.value
                        ? to_compact_json(*member.value)
                        : std::string(text.substr(member.begin, member.end - member.begin));
  if (std::optional<FieldTree> hit = cache.tree(kind, key)) return std::move(*hit);
  std::optional<JsonValue> value = member.value ? member.value : parse_json(key);
  if (!value)
    return make_error(ErrorKind::Internal, "Internal error: field text could not be read again");
  Result<FieldTree> built =
      kind == FieldKind::Exports ? build_exports_field(*value) : build_imports_field(*value);
  if (built) cache.set_tree(kind, std::move(key), *built);
  return built;
}

// A null field is taken as no field, so the package falls back to its main
// fields as it would without one.
Status read_tree(ResolverCache& cache, FieldKind kind, std::string_view text,
                 const JsonRootMember* member, FieldTree& out) {
  if (!member || (member->value && member->value->is_null())) return Ok{};
  Result<FieldTree> tree = shared_tree(cache, kind, text, *member);
  if (!tree) return std::move(tree).error();
  out = std::move(*tree);
  return Ok{};
}

Result<std::optional<SideEffects>> read_side_effects(std::string_view text,
                                                     const JsonRootMember* member,
                                                     std::string_view file) {
  if (!member) return std::optional<SideEffects>();
  std::optional<JsonValue> se = member_value(text, *member);
  if (!se)
    return make_error(ErrorKind::InvalidPackageConfig, "Parse " + display_path(file) + " failed");
  const JsonValue* bad = &*se;
  if (se->is_bool()) return std::optional<SideEffects>(se->as_bool());
  if (se->is_array()) {
    std::vector<std::string> list;
    bad = nullptr;
    for (const JsonValue& item : se->as_array()) {
      if (!item.is_string()) {
        bad = &item;
        break;
      }
      list.push_back(item.as_string());
    }
    if (!bad) return std::optional<SideEffects>(std::move(list));
  }
  return make_error(
      ErrorKind::InvalidPackageConfig,
      "sideEffects in " + display_path(file) + " had unexpected value " + to_compact_json(*bad));
}

}  // namespace

std::optional<std::string_view> DescriptionFile::string_field(std::string_view key) const {
  std::optional<std::string_view> found;
  FlatReader in(root_strings);
  while (!in.done()) {
    std::string_view k = in.text();
    if (k == key) found = std::nullopt;
    if (in.peek<uint32_t>() == kNotAString) {
      in.get<uint32_t>();
      continue;
    }
    std::string_view value = in.text();
    if (k == key) found = value;
  }
  return found;
}

namespace {

// Every failure of a description file names it, for callers that point at it.
Error about_file(Error error, std::string_view file) {
  error.package_json.assign(file);
  return error;
}

Result<DescriptionRef> parse_description_text(const Resolver& r, FileSystem& fs,
                                              std::string_view dir, std::string_view file,
                                              const fs::FileStamp& stamp) {
  std::string text;
  if (fs::ReadStatus read = fs.read_file(file, text, nullptr); read != fs::ReadStatus::Ok) {
    // Gone since it was seen (renamed or removed): no file, as for any
    // missing path.
    ErrorKind kind = read == fs::ReadStatus::Missing ? ErrorKind::NotFound : ErrorKind::Io;
    return make_error(kind, "Open " + display_path(file) + " failed");
  }
  if (!is_valid_utf8(text))
    return make_error(ErrorKind::InvalidPackageConfig, "Open " + display_path(file) + " failed");
  // Recorded before parsing, so a file that fails to parse is not re-read
  // until it changes.
  r.modified_times().record(file, stamp);

  std::optional<JsonRootScan> scan = scan_json_root(text);
  if (!scan)
    return make_error(ErrorKind::InvalidPackageConfig, "Parse " + display_path(file) + " failed");
  auto d = std::make_shared<DescriptionFile>();
  const ResolverOptions& o = r.options();
  const std::vector<std::string> browser_names = browser_field_names(o);
  KnownMembers known = pick_members(
      *scan, FieldNames{browser_names, o.exports_fields, o.imports_fields}, d->root_strings);
  for (const JsonRootMember* browser : known.browser)
    if (browser) read_browser_map(text, *browser, *d);
  if (Status s = read_tree(r.cache(), FieldKind::Exports, text, known.exports, d->exports); !s)
    return std::move(s).error();
  if (Status s = read_tree(r.cache(), FieldKind::Imports, text, known.imports, d->imports); !s)
    return std::move(s).error();
  if (known.name && known.name->value && known.name->value->is_string())
    d->name = known.name->value->as_string();
  Result<std::optional<SideEffects>> side_effects =
      read_side_effects(text, known.side_effects, file);
  if (!side_effects) return std::move(side_effects).error();
  d->side_effects = std::move(*side_effects);
  d->dir.assign(dir);
  if (std::optional<PathSplit> split = split_last_component(file)) d->file_name.assign(split->last);
  return DescriptionRef(std::move(d));
}

}  // namespace

Result<DescriptionRef> parse_description_file(const Resolver& r, FileSystem& fs,
                                              std::string_view dir, std::string_view file,
                                              const fs::FileStamp& stamp) {
  Result<DescriptionRef> parsed = parse_description_text(r, fs, dir, file, stamp);
  if (!parsed) return about_file(std::move(parsed).error(), file);
  return parsed;
}

}  // namespace modpath
