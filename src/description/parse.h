// Reading and parsing one description file into its record.
#pragma once

#include <string_view>

#include "description/record.h"
#include "error.h"

namespace modpath {

class Resolver;
class FileSystem;

// Reads and parses `file` (the description file in `dir`), recording its
// last-write time in the resolver's modified_times first, so that a file
// that fails to parse is not read again until it changes.
Result<DescriptionRef> parse_description_file(const Resolver& r, FileSystem& fs,
                                              std::string_view dir, std::string_view file);

}  // namespace modpath
