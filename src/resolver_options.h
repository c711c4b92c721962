// The resolver's options: the record with every default, and the one table of them that an
// options object is read by and the command line makes its flags and help from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "restrictions.h"
#include "string_set.h"

namespace modpath {

class ResolverCache;
class FileSystem;

enum class EnforceExtension : uint8_t { Auto, Enabled, Disabled };

struct AliasEntry {
  std::string key;
  std::optional<std::string> target;  // nullopt: the request maps to nothing
  bool operator==(const AliasEntry&) const = default;
};

// An extension and the extensions tried in its place, in order.
using ExtensionAliases = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each option is a field here and a row of option_table(), in resolver_options.cpp.
struct ResolverOptions {
  std::vector<std::string> extensions{".js", ".json", ".node"};
  std::vector<AliasEntry> alias;
  std::shared_ptr<ResolverCache> external_cache;
  std::optional<std::string> description_file{"package.json"};
  // Description file names tried in order in each directory, the first
  // found being the one; empty: description_file alone.
  std::vector<std::string> description_files;
  std::vector<std::string> main_files{"index"};
  std::vector<std::string> main_fields{"main"};
  // Where bare requests are looked up, in order: a name (`node_modules`,
  // `web_modules`) in the base directory and in each directory above it, an
  // absolute path in that directory alone. The package steps apply in each.
  std::vector<std::string> modules{"node_modules"};
  StringSet condition_names{"node"};
  std::optional<std::string> tsconfig_path;
  EnforceExtension enforce_extension = EnforceExtension::Auto;
  bool prefer_relative = false;
  bool symlinks = true;
  bool browser_field = false;
  // Remember file tests, times and final paths in the cache until purged.
  bool file_system_cache = false;
  // Aliases apply to requests made from inside node_modules too.
  bool alias_in_node_modules = false;
  // An extension and the extensions tried in its place, in order, by the
  // file step (`.js` -> `.ts`, `.tsx`, `.js` for sources written as ES
  // modules in TypeScript).
  ExtensionAliases extension_alias;
  // A relative or absolute request names its file exactly: no extensions,
  // no directory (as Node and webpack take an ES module's imports).
  bool fully_specified = false;
  // Description file fields that map requests as `browser` does, applied in
  // order (with `browser` after them when browser_field is on); none: only
  // `browser`, by browser_field.
  std::vector<std::string> alias_fields;
  // The names the exports and imports fields go by: the first of them a
  // description file has is the field.
  std::vector<std::string> exports_fields{"exports"};
  std::vector<std::string> imports_fields{"imports"};
  // Alias entries tried only once a request was not found.
  std::vector<AliasEntry> fallback;
  // The runtime's built-in module names (`fs`, `fs/promises`, `node:test`),
  // as the runtime lists them; nullopt: requests are never built-ins. Read
  // by resolve before any lookup.
  std::optional<StringSet> builtins;

  // Server-relative requests and answers that must stay within bounds.
  // Directories a request starting with `/` is looked for under, in order,
  // before the path as written (after it with prefer_absolute).
  std::vector<std::string> roots;
  bool prefer_absolute = false;
  // What every answer must satisfy, each of them; a candidate that fails
  // one is passed over.
  std::vector<Restriction> restrictions;

  // Answer directories, not files (webpack's context resolves for
  // require.context and require(expr)): no extensions, main fields or main
  // files; the directory as found, its links kept.
  bool resolve_to_context = false;

  // Yarn Plug'n'Play: bare requests located through the PnP data (.pnp.data.json, or the state
  // of .pnp.cjs) in the base directory or above. Enabled: that data must be there; Auto: used
  // where it is, node_modules elsewhere; Disabled: never.
  EnforceExtension pnp = EnforceExtension::Disabled;
  // What answers for paths inside the zip archives of Yarn's cache where pnp is on (the
  // binding's JavaScript zip reader); null: nothing is found inside an archive.
  std::shared_ptr<FileSystem> pnp_archives;
};

// What an entry of `modules` may be: a directory name or an absolute path.
bool is_module_directory_entry(std::string_view entry);

// How callers write an option's value, in an options object and on the command line.
enum class OptionKind : uint8_t {
  Boolean,
  String,
  List,            // an array of strings
  Alias,           // an array of {key, value}, value optional
  ExtensionAlias,  // an object of extension -> array of extensions
  Restrictions,    // an array of absolute paths and patterns (RegExp or {source, flags})
};

template <typename T>
using OptionField = T ResolverOptions::*;

// The field an option sets; its type says how a value is read into it.
using OptionMember =
    std::variant<OptionField<bool>, OptionField<EnforceExtension>,
                 OptionField<std::optional<std::string>>, OptionField<std::vector<std::string>>,
                 OptionField<StringSet>, OptionField<std::optional<StringSet>>,
                 OptionField<std::vector<AliasEntry>>, OptionField<ExtensionAliases>,
                 OptionField<std::vector<Restriction>>>;

struct OptionSpec {
  const char* key;  // as an options object names it
  OptionMember member;
  // The command line's flag with its value word ("--extensions LIST"). A boolean's flag has a
  // --no- twin; a list's without a value word switches on a value the command line knows
  // (builtins). Empty: no flag.
  std::string_view flag;
  std::string_view help;  // what it does, and its default
  // For a list, what every element must be: the test, and its words in the error.
  bool (*accepts)(std::string_view) = nullptr;
  std::string_view accepts_what;
};

OptionKind option_kind(const OptionSpec& option);
// "boolean", "string", "list", "alias", "extension-alias", "restrictions".
std::string_view option_kind_name(OptionKind kind);

// Every option, in the order an options object is read: the first bad value ends the reading.
std::span<const OptionSpec> option_table();

}  // namespace modpath
