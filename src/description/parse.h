// Reading and parsing one description file into its record.
#pragma once

#include <string_view>

#include "description/record.h"
#include "error.h"
#include "fs/os.h"

namespace modpath {

class Resolver;
class FileSystem;

// Reads and parses `file` (the description file in `dir`), recording
// `stamp`, what a stat said of it just before, in the resolver's
// modified_times first, so that a file that fails to parse is not read again
// until it changes. A change between that stat and the read makes the next
// stat differ, so the record is read again then.
Result<DescriptionRef> parse_description_file(const Resolver& r, FileSystem& fs,
                                              std::string_view dir, std::string_view file,
                                              const fs::FileStamp& stamp);

}  // namespace modpath
