#include "handles.h"

namespace modpath::binding {

namespace {

// Of internal linkage, so that no loader merges it with another copy's.
constinit const char kThisCopy = 0;

}  // namespace

const void* this_copy() {
  return &kThisCopy;
}

}  // namespace modpath::binding
