/*
 * Hands every caller the same lazily built OsFileSystem.
 */
#include "fs/os_fs.h"

namespace modpath {

// Concurrent first calls still construct it once.
OsFileSystem& os_file_system() {
  static OsFileSystem os;
  return os;
}

}  // namespace modpath
