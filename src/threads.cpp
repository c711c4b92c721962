// The processor count, asked once: the system call behind it is not free on every platform.
#include "threads.h"

#include <algorithm>

namespace modpath {

unsigned processor_count() {
  // Zero means the system could not tell.
  static const unsigned count = std::max(1u, Thread::hardware_concurrency());
  return count;
}

}  // namespace modpath
