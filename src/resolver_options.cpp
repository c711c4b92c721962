#include "resolver_options.h"

#include <array>
#include <type_traits>

#include "path.h"

namespace modpath {

bool is_module_directory_entry(std::string_view entry) {
  return is_plain_name(entry) || is_absolute_path(entry);
}

namespace {

using O = ResolverOptions;

bool is_absolute_entry(std::string_view entry) {
  return is_absolute_path(entry);
}

// The help is wrapped by the command line; a boolean's reads on from its flag to its --no- twin.
// Every field set, so that a row without an element test needs no empty ones.
constexpr OptionSpec row(const char* key, OptionMember member, std::string_view flag,
                         std::string_view help, bool (*accepts)(std::string_view) = nullptr,
                         std::string_view accepts_what = {}) {
  return OptionSpec{key, member, flag, help, accepts, accepts_what};
}

// The help of a switch that is off unless given: what it does, then the words of its --no- twin
// and the default, the same for every such switch.
template <size_t N>
struct OffSwitchHelp {
  static constexpr std::string_view kTwin = " / do not. Default: off.";
  char text[N - 1 + kTwin.size()]{};
  // NOLINTNEXTLINE(google-explicit-constructor): taken from a literal as a template argument
  constexpr OffSwitchHelp(const char (&does)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) text[i] = does[i];
    for (size_t i = 0; i < kTwin.size(); ++i) text[N - 1 + i] = kTwin[i];
  }
};

// A template argument lives as long as the program, so the help may point into it.
template <OffSwitchHelp Help>
constexpr OptionSpec off_switch(const char* key, OptionField<bool> member, std::string_view flag) {
  return row(key, member, flag, {Help.text, sizeof Help.text});
}

constexpr std::array kOptions{
    row("extensions", &O::extensions, "--extensions LIST",
        "Extensions tried in order when looking for a file. Default: .js,.json,.node"),
    row("enforceExtension", &O::enforce_extension, "--enforce-extension",
        "Never accept a path without one of the extensions appended (unless '' is one of "
        "them) / always try the path as written first. Default: enforced exactly when an "
        "extension is empty."),
    row("alias", &O::alias, "--alias KEY=VALUE",
        "Resolve requests starting with KEY again with KEY replaced by VALUE; KEY$ matches "
        "the request exactly, a * in KEY any text, which takes each * of VALUE's place. "
        "Repeatable; tried in order, a KEY given again with its next value. --alias KEY (no "
        "'=') maps every request KEY matches to nothing. Default: none."),
    off_switch<"Apply the object form of the browser field of package.json">(
        "browserField", &O::browser_field, "--browser-field"),
    row("conditionNames", &O::condition_names, "--condition-names LIST",
        "Conditions matched in exports and imports fields. Default: node"),
    row("symlinks", &O::symlinks, "--symlinks",
        "Print the real path with symbolic links resolved / only the path normalized "
        "lexically. Default: real path."),
    row("descriptionFile", &O::description_file, "--description-file NAME",
        "File name of package description files. Default: package.json"),
    row("descriptionFiles", &O::description_files, "--description-files LIST",
        "Description file names tried in order in each directory, the first found being "
        "the one (replaces --description-file). Default: the description file alone."),
    row("mainFiles", &O::main_files, "--main-files LIST",
        "File names tried in a directory, in order. Default: index"),
    row("mainFields", &O::main_fields, "--main-fields LIST",
        "package.json keys naming a directory's entry file, in order. Default: main"),
    // A relative path would be read against some directory at each level, which is never what
    // was meant, and an empty name against the level itself.
    row("modules", &O::modules, "--modules LIST",
        "Where bare requests are looked up, in order: a directory name is looked for from "
        "the base directory up, an absolute path is looked in as it is "
        "(/repo/src,node_modules). Default: node_modules",
        is_module_directory_entry, "a directory name or an absolute path"),
    off_switch<"Try a bare request such as util as ./util first">(
        "preferRelative", &O::prefer_relative, "--prefer-relative"),
    row("tsconfigPath", &O::tsconfig_path, "--tsconfig FILE",
        "tsconfig file whose compilerOptions.baseUrl and paths map requests first; auto: "
        "the nearest tsconfig.json above the base directory. Default: none."),
    // A one-shot command line has nothing to keep facts for.
    row("fileSystemCache", &O::file_system_cache, "",
        "Keep file tests, times and final paths in the cache until purged. Default: off."),
    off_switch<"Apply the aliases to requests made from inside node_modules too">(
        "aliasInNodeModules", &O::alias_in_node_modules, "--alias-in-node-modules"),
    row("extensionAlias", &O::extension_alias, "--extension-alias EXT=LIST",
        "A request ending in EXT is tried with each extension of LIST in its place, in "
        "order (.js=.ts,.tsx,.js). Repeatable. Default: none."),
    row("fallback", &O::fallback, "--fallback KEY=VALUE",
        "Like --alias, but tried only once a request was not found. Repeatable. Default: "
        "none."),
    off_switch<"Take a relative or absolute request as naming its file exactly: no "
               "extension added, no directory's main fields or files (extensionAlias still "
               "applies); what aliases, main fields and other rewrites lead to is looked for as "
               "usual">("fullySpecified", &O::fully_specified, "--fully-specified"),
    row("aliasFields", &O::alias_fields, "--alias-fields LIST",
        "Description file fields applied as the object form of the browser field is, in "
        "order (browser after them with --browser-field). Default: none."),
    row("exportsFields", &O::exports_fields, "--exports-fields LIST",
        "Names of the exports field: the first a description file has is used. Default: "
        "exports"),
    row("importsFields", &O::imports_fields, "--imports-fields LIST",
        "Names of the imports field: the first a description file has is used. Default: "
        "imports"),
    // The command line gives the running Node.js's own list: the addon keeps none.
    row("builtins", &O::builtins, "--builtins",
        "Answer node:NAME for a request naming a built-in module of this Node.js (fs, "
        "node:test) / look every request up. Default: off."),
    // Server-relative requests and answers within bounds.
    row("roots", &O::roots, "--roots LIST",
        "Directories a request starting with / (/src/app) is looked for under, in order, "
        "before the path as written. Default: none.",
        is_absolute_entry, "an absolute path"),
    row("preferAbsolute", &O::prefer_absolute, "--prefer-absolute",
        "Try a request starting with / as the absolute path first, then under the roots / "
        "under the roots first. Default: off."),
    // Patterns come from an options object (or --options FILE): a RegExp or {source, flags}.
    row("restrictions", &O::restrictions, "--restrictions LIST",
        "Directories every answer must lie in; a candidate outside one is passed over. "
        "Default: none."),
    // Directory answers.
    row("resolveToContext", &O::resolve_to_context, "--resolve-to-context",
        "Resolve to a directory (for require.context and require(expr)), as found, links "
        "kept / to a file. Default: off."),
    // Yarn's Plug'n'Play: true, false or "auto".
    row("pnp", &O::pnp, "--pnp",
        "Locate bare requests through the Yarn Plug'n'Play data (.pnp.cjs, .pnp.data.json) "
        "above the base directory, which must be there / never. Default: never."),
};

template <typename T>
constexpr OptionKind kind_of(OptionField<T>) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, EnforceExtension>)
    return OptionKind::Boolean;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return OptionKind::String;
  else if constexpr (std::is_same_v<T, std::vector<AliasEntry>>)
    return OptionKind::Alias;
  else if constexpr (std::is_same_v<T, ExtensionAliases>)
    return OptionKind::ExtensionAlias;
  else if constexpr (std::is_same_v<T, std::vector<Restriction>>)
    return OptionKind::Restrictions;
  else
    return OptionKind::List;
}

}  // namespace

OptionKind option_kind(const OptionSpec& option) {
  return std::visit([](auto member) { return kind_of(member); }, option.member);
}

std::string_view option_kind_name(OptionKind kind) {
  switch (kind) {
    case OptionKind::Boolean:
      return "boolean";
    case OptionKind::String:
      return "string";
    case OptionKind::List:
      return "list";
    case OptionKind::Alias:
      return "alias";
    case OptionKind::ExtensionAlias:
      return "extension-alias";
    case OptionKind::Restrictions:
      return "restrictions";
  }
  return "";
}

std::span<const OptionSpec> option_table() {
  return kOptions;
}

}  // namespace modpath
