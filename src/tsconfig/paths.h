// The `compilerOptions.paths` mapping: the candidate locations a tsconfig
// gives for one request.
#pragma once

#include <string>
#include <vector>

#include "request.h"
#include "tsconfig/tsconfig.h"

namespace modpath {

// Candidates in document order of the patterns, targets in list order, from
// `baseUrl` or, without it, from the directory of the file that sets each
// pattern. Only the request's target is matched; its query and fragment
// take no part.
// `patterns`, when given, receives the pattern each candidate came from
// ("" for one under baseUrl alone).
std::vector<std::string> tsconfig_candidates(const TsConfig& config, const Request& request,
                                             std::vector<std::string>* patterns = nullptr);

}  // namespace modpath
