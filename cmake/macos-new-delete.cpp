// Linked into the macOS addon only: the global allocation functions, defined here with hidden
// visibility. zig's libc++ defines them as weak exported symbols, which a Mach-O dynamic library
// then exports and the loader merges with every other image's (Node.js's own libc++ among them);
// these, being strong and hidden, are what the addon's code calls, and nothing is exported.
#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
      p = nullptr;
    }
    if (p != nullptr) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Hidden by -fvisibility-global-new-delete=force-hidden (CMakeLists.txt): the attribute is refused
// on these functions.
#define MODPATH_HIDDEN
// NOLINTBEGIN: the replaceable allocation functions, by the standard's names.
MODPATH_HIDDEN void* operator new(std::size_t n) {
  return allocate(n, 0);
}
MODPATH_HIDDEN void* operator new[](std::size_t n) {
  return allocate(n, 0);
}
MODPATH_HIDDEN void* operator new(std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
MODPATH_HIDDEN void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
MODPATH_HIDDEN void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n, 0);
}
MODPATH_HIDDEN void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_nothrow(n, 0);
}
MODPATH_HIDDEN void operator delete(void* p) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete[](void* p) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
MODPATH_HIDDEN void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
// NOLINTEND
