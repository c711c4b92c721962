/*
 * Takes a finished resolve further: finds the description file that governs the found path, and
 * from it derives the module format, the package fields and whether the file has side effects.
 * detail_answer adds to a resolve made by its caller, while bundler_answer does its own walk and,
 * when the resolver has an answer memo, looks there first. A kept answer is a flat byte string,
 * written by pack and read back by unpack. Writer and reader share no schema, so the order of
 * their fields must be changed together.
 */
#include "details.h"

#include <algorithm>

#include <utility>

#include "answer_memo.h"
#include "cache.h"
#include "context.h"
#include "description/lookup.h"
#include "flat_codec.h"
#include "path.h"
#include "side_effects_glob.h"
#include "trace.h"

namespace modpath {

namespace {

// The governing record of the directory holding `file`, or null.
Result<DescriptionRef> governing(const Resolver& r, std::string_view file) {
  // A path without a parent is itself taken as the directory to look in.
  std::optional<std::string_view> dir = parent_path(file);
  ContextLease lease(r);
  return load_description_file(r, *lease, dir ? *dir : file);
}

}  // namespace

std::string_view module_type_name(ModuleType type) {
  // There is no default case, so a compiler that checks enum switches can point out a new
  // ModuleType that lacks a name.
  switch (type) {
    case ModuleType::Module:
      return "module";
    case ModuleType::CommonJs:
      return "commonjs";
    case ModuleType::Json:
      return "json";
    case ModuleType::Addon:
      return "addon";
    case ModuleType::None:
      break;
  }
  return {};
}

// The extension wins over the description file: `a.cjs` is CommonJs even where `type` is "module".
// The path must come without its query, since `a.mjs?x` ends with none of these, and the
// comparison is case-sensitive. `desc` may be null.
ModuleType module_type_of(std::string_view path, const DescriptionFile* desc) {
  if (path.ends_with(".mjs") || path.ends_with(".mts")) return ModuleType::Module;
  if (path.ends_with(".cjs") || path.ends_with(".cts")) return ModuleType::CommonJs;
  if (path.ends_with(".json")) return ModuleType::Json;
  if (path.ends_with(".node")) return ModuleType::Addon;
  if (desc != nullptr && desc->string_field("type") == std::optional<std::string_view>("module"))
    return ModuleType::Module;
  return ModuleType::CommonJs;
}

PackageFields package_fields(const DescriptionFile& desc) {
  // string_field returns a view into the record's root_strings; the copy lets the fields outlive
  // the record.
  auto text = [&desc](std::string_view key) -> std::optional<std::string> {
    std::optional<std::string_view> value = desc.string_field(key);
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  return PackageFields{desc.name, text("version"), text("type"), desc.side_effects};
}

Result<DetailedResult> detail_answer(const Resolver& r, Result<ResolveResult> answer) {
  if (!answer) return std::move(answer).error();
  ResolveResult& found = *answer;
  DetailedResult out;
  out.ignored = found.ignored;
  out.builtin = found.builtin;
  // The path is moved out here, so the code below reads out.path and no longer found.path.
  out.path = std::move(found.path);
  // A built-in or an ignored request has no file to say more of.
  if (found.builtin || found.ignored) return out;
  out.query = std::move(found.query);
  out.fragment = std::move(found.fragment);
  Result<DescriptionRef> desc = governing(r, out.path);
  // The file was just found, so its directory exists; a description file
  // that cannot be read failed resolve already, unless it is not on the way
  // that resolve took. Such a file governs nothing here.
  const DescriptionFile* record = desc ? desc->get() : nullptr;
  // `record` borrows from `desc`, which holds the record until the function returns. It is null
  // both when the lookup failed and when no description file governs the path.
  if (record != nullptr) {
    out.package_json_path = display_path(join_path(record->dir, record->file_name));
    out.package = package_fields(*record);
  }
  // Runs without a record too: `.mjs` still gives Module, and a plain `.js` gives CommonJs.
  out.module_type = module_type_of(out.path, record);
  return out;
}

namespace {

// Whether `path` has side effects by the `declared` field of the description file at
// `pkg_file_path`.
bool declared_side_effects(const SideEffects& declared, std::string_view path,
                           std::string_view pkg_file_path) {
  if (const bool* flag = std::get_if<bool>(&declared)) return *flag;
  // The package directory is the description file's; both are compared in
  // their normalized spelling.
  std::string file = normalize_path(path);
  std::string dir = normalize_path(parent_path(pkg_file_path).value_or(""));
  if (file.size() <= dir.size() || !is_at_or_below(file, dir))
    return true;  // not below its package: nothing to match, so assume effects
  // With the package in `/p/a`, the file `/p/a/src/x.js` leaves `/src/x.js`, and dropping the
  // separator gives `src/x.js`. A directory that itself ends in a separator, as `/` does, leaves
  // none to drop, hence the test.
  std::string relative = file.substr(dir.size());
  if (!relative.empty() && is_separator(relative[0])) relative.erase(0, 1);
  // The patterns are written with `/`, whatever separates the path here.
  if constexpr (kNativeStyle == PathStyle::Windows)
    std::replace(relative.begin(), relative.end(), '\\', '/');
  // The flag has returned above, so the variant holds the list here and std::get cannot throw. One
  // match is enough; an empty list matches nothing and so declares no effects.
  for (const std::string& pattern : std::get<std::vector<std::string>>(declared))
    if (side_effects_glob_match(pattern, relative)) return true;
  return false;
}

}  // namespace

Result<bool> has_side_effects(const Resolver& r, std::string_view path) {
  Result<std::optional<SideEffectsAnswer>> answer = load_side_effects(r, path);
  if (!answer) return std::move(answer).error();
  const std::optional<SideEffectsAnswer>& maybe = *answer;
  // Effects are assumed at both levels of absence, no answer at all and an answer without a
  // `sideEffects` value, so a bundler does not drop a file for lack of a declaration.
  if (!maybe) return true;
  const SideEffectsAnswer& found = *maybe;
  if (!found.side_effects) return true;
  return declared_side_effects(*found.side_effects, path, found.pkg_file_path);
}

namespace {

// Combines all bytes and tests the top bit once, without an early exit: 0x61 with 0xC3 gives 0xE3,
// which is not below 0x80. Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  return any < 0x80;
}

Result<BundlerAnswer> bundler_walk(const Resolver& r, std::string_view base_dir,
                                   std::string_view request) {
  // With the memo, the bundler answer is what is kept.
  Result<ResolveResult> answer = resolve(r, base_dir, request, {.bypass_memo = true});
  if (!answer) return std::move(answer).error();
  ResolveResult& found = *answer;
  BundlerAnswer out;
  out.ignored = found.ignored;
  out.builtin = found.builtin;
  // A built-in skips this block and keeps the defaults: module type None, side effects true and
  // empty package_bytes, which package_of reads as no package.
  if (!found.ignored && !found.builtin) {
    Result<DescriptionRef> desc = governing(r, found.path);
    const DescriptionFile* record = desc ? desc->get() : nullptr;
    out.module_type = module_type_of(found.path, record);
    if (record != nullptr) out.package = package_fields(*record);
    out.package_bytes = packed_package(out.package);
    const std::optional<std::string>& name = r.options().description_file;
    if (record != nullptr && name && record->side_effects) {
      out.side_effects = declared_side_effects(*record->side_effects, found.path,
                                               display_path(join_path(record->dir, *name)));
    }
  }
  if (found.ignored) {
    // Nothing to load: an empty module has no effects.
    out.side_effects = false;
    // The text stays empty and both sizes 0, for which is_ascii would also say true.
    out.ascii = true;
    return out;
  }
  // The sizes must be taken before answer_text is given `found` by move. For `/a.js`, `?x` and
  // `#y` they are 5 and 2, so the fragment starts at 7.
  out.path_size = found.path.size();
  out.query_size = found.query.size();
  answer_text(std::move(found), out.text);
  out.ascii = is_ascii(out.text);
  return out;
}

// A kept bundler answer: flags, the module type, the two sizes, then the text; a failure as 'E',
// its kind, the description file and the message.
enum : uint8_t { kFailed = 1, kIgnored = 2, kBuiltin = 4, kAscii = 8, kSideEffects = 16 };
// Which of the package's fields follow: a mask, then each present one's text (a sideEffects list
// as its length and its patterns).
enum : uint8_t {
  // Set even for a package with none of the fields, so that its mask of 1 differs from the 0
  // written for no package.
  kPackage = 1,
  kName = 2,
  kVersion = 4,
  kType = 8,
  // Two bits for the flag tell three cases apart: absent, false (kFlag alone) and true (both).
  kFlag = 16,
  kFlagTrue = 32,
  kPatterns = 64
};

void pack_package_into(FlatWriter& out, const std::optional<PackageFields>& package) {
  if (!package) {
    out.put(uint8_t{0});
    return;
  }
  const PackageFields& p = *package;
  const bool* flag = p.side_effects ? std::get_if<bool>(&*p.side_effects) : nullptr;
  const auto* patterns =
      p.side_effects ? std::get_if<std::vector<std::string>>(&*p.side_effects) : nullptr;
  // A name, a `type` and `sideEffects: false` give 1 + 2 + 8 + 16 = 27; with `true` it would be
  // 59. At most one of `flag` and `patterns` is non-null, as they are alternatives of one variant.
  const auto mask = static_cast<uint8_t>(
      kPackage | (p.name ? kName : 0) | (p.version ? kVersion : 0) | (p.type ? kType : 0) |
      (flag ? kFlag : 0) | (flag && *flag ? kFlagTrue : 0) | (patterns ? kPatterns : 0));
  out.put(mask);
  if (p.name) out.text(*p.name);
  if (p.version) out.text(*p.version);
  if (p.type) out.text(*p.type);
  if (patterns) {
    // The count tells the reader where the list ends. An empty list is written as 0 under
    // kPatterns, so it does not come back as an absent field.
    out.put(static_cast<uint32_t>(patterns->size()));
    for (const std::string& pattern : *patterns) out.text(pattern);
  }
}

// Reads in exactly the order pack_package_into writes; the mask alone says which texts are there,
// so a skipped or swapped read would shift all that follow.
std::optional<PackageFields> unpack_package_from(FlatReader& in) {
  const auto mask = in.get<uint8_t>();
  if ((mask & kPackage) == 0) return std::nullopt;
  PackageFields p;
  if ((mask & kName) != 0) p.name = std::string(in.text());
  if ((mask & kVersion) != 0) p.version = std::string(in.text());
  if ((mask & kType) != 0) p.type = std::string(in.text());
  if ((mask & kFlag) != 0) p.side_effects = (mask & kFlagTrue) != 0;
  if ((mask & kPatterns) != 0) {
    std::vector<std::string> patterns(in.get<uint32_t>());
    for (std::string& pattern : patterns) pattern = std::string(in.text());
    p.side_effects = std::move(patterns);
  }
  return p;
}

std::string pack(const Result<BundlerAnswer>& answer) {
  std::string e;
  FlatWriter out(e);
  if (!answer) {
    const Error& error = answer.error();
    // The message goes last because rest() carries no length and unpack takes everything that
    // remains; a new field has to go before it.
    out.put(kFailed)
        .put(static_cast<uint8_t>(error.kind))
        .text(error.package_json)
        .text(error.reason)
        .rest(error.message);
    return e;
  }
  const BundlerAnswer& a = *answer;
  // kFailed is never set here, which is how unpack tells an answer from a failure by the first
  // byte. An ASCII answer with side effects has flags 8 + 16 = 24.
  const auto flags =
      static_cast<uint8_t>((a.ignored ? kIgnored : 0) | (a.builtin ? kBuiltin : 0) |
                           (a.ascii ? kAscii : 0) | (a.side_effects ? kSideEffects : 0));
  out.put(flags)
      .put(static_cast<uint8_t>(a.module_type))
      .put(static_cast<uint32_t>(a.path_size))
      .put(static_cast<uint32_t>(a.query_size));
  // Only the packed form of the package is kept. It goes in as text, with its end marked, because
  // the answer's own text takes up the rest.
  out.text(a.package_bytes).rest(a.text);
  return e;
}

Result<BundlerAnswer> unpack(std::string_view e) {
  FlatReader in(e);
  const auto flags = in.get<uint8_t>();
  if ((flags & kFailed) != 0) {
    auto kind = static_cast<ErrorKind>(in.get<uint8_t>());
    // These are read into locals first because the message, though second in Error, is last in the
    // bytes.
    std::string package_json(in.text());
    std::string reason(in.text());
    return Error{kind, std::string(in.rest()), std::move(package_json), std::move(reason)};
  }
  BundlerAnswer a;
  a.ignored = (flags & kIgnored) != 0;
  a.builtin = (flags & kBuiltin) != 0;
  a.ascii = (flags & kAscii) != 0;
  a.side_effects = (flags & kSideEffects) != 0;
  a.module_type = static_cast<ModuleType>(in.get<uint8_t>());
  a.path_size = in.get<uint32_t>();
  a.query_size = in.get<uint32_t>();
  // `package` stays unset in an answer read back; package_of(package_bytes) gives the fields. Both
  // strings are copied, so the answer does not depend on `e` afterwards.
  a.package_bytes.assign(in.text());
  a.text.assign(in.rest());
  return a;
}

}  // namespace

std::string packed_package(const std::optional<PackageFields>& package) {
  std::string out;
  FlatWriter writer(out);
  pack_package_into(writer, package);
  return out;
}

std::optional<PackageFields> package_of(std::string_view packed) {
  // Empty bytes come from an ignored or built-in answer, which never packed a package; a single
  // zero byte means the same through the mask.
  if (packed.empty()) return std::nullopt;
  FlatReader in(packed);
  return unpack_package_from(in);
}

Result<BundlerAnswer> bundler_answer(const Resolver& r, std::string_view base_dir,
                                     std::string_view request) {
  AnswerMemo* answers = r.answers();
  if (answers == nullptr) return bundler_walk(r, base_dir, request);
  AnswerKey text(base_dir, request, 'B');
  const AnswerMemo::Key key = answers->key(text.text());
  // Read before the walk, so that the unpurged_since check afterwards covers the whole of it; an
  // answer that a purge overtook is returned but not kept.
  const uint64_t generation = r.cache().generation();
  Result<BundlerAnswer> out{BundlerAnswer{}};
  // A hit may be a kept failure, in which case unpack leaves an error in `out`.
  if (answers->with_body(key, generation, [&](std::string_view e) { out = unpack(e); })) return out;
  // With tsconfig_path set the first answer is kept at once, and the memo is not asked whether the
  // key was seen before.
  const bool asked_before = r.options().tsconfig_path || answers->asked_before(key);
  out = bundler_walk(r, base_dir, request);
  if (asked_before && r.cache().unpurged_since(generation)) {
    // As resolve's kept failures: the reason made once for every report of it.
    if (!out) out.error().reason = failure_reason(r, base_dir, request, out.error());
    // Packed after the reason is filled in, so that the kept failure carries it.
    answers->keep_body(key, generation, pack(out));
  }
  return out;
}

}  // namespace modpath
