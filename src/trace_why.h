// Why a traced resolve failed, in words: the summary line of a failure and
// the reason an exports or imports field gave nothing, with the list and
// key texts the trace's entries share with them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "string_set.h"

namespace modpath {

class Resolver;
class Trace;
struct DescriptionFile;
struct FieldMatch;
struct MappingValue;
struct Request;

// A summary line stays one line a reader takes in: long lists are cut.
inline constexpr size_t kListed = 10;

// The first kListed items, comma-separated, and how many more there were.
std::string listed(std::span<const std::string> items, bool quote);

// The request's key as the field would write it: ".", "./sub", "#name".
std::string asked_key(bool exports, std::string_view key);

// The conditions the choice went through to reach a value ("import > node"),
// as the resolver chooses; empty when the value is no conditions object.
// `tried` receives the keys of the maps looked at when nothing applies.
std::string chosen_conditions(const MappingValue& value, const StringSet& names,
                              std::vector<std::string>& tried, int nesting = 0);

// "not exported: …" or "not imported: …": no key matched (the keys there
// are), a key matched with no target for the conditions, or no target is a
// file inside the package.
std::string field_failure(const Resolver& r, bool exports, const DescriptionFile& desc,
                          std::string_view key, const FieldMatch* match,
                          std::span<const std::string> targets);

// Whether the summary of a failure of `kind` says more than the error does,
// from what a traced walk gathers.
bool summary_needs_walk(ErrorKind kind);

// The summary from the error alone: its kind in words and its message.
std::string plain_summary(const Error& error);

// The summary a traced resolve of `request` from `base_dir` ends with, for a failure whose
// summary needs no walk; for one that does, plain_summary().
std::string error_summary(const Error& error, const Request& request, std::string_view base_dir);

// The summary of a failed resolve of `request` from `base_dir`, from what
// the trace gathered on the way.
std::string failure_summary(const Trace& t, const Error& error, const Request& request,
                            std::string_view base_dir, const std::vector<std::string>& modules);

}  // namespace modpath
