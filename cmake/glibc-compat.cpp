// Linked into the portable Linux addon only (MODPATH_PORTABLE): the calls that the addon and the
// static libstdc++ and libgcc make into glibc under symbol versions newer than 2.28 are routed to
// the versions that glibc 2.17 (arm64) / 2.2.5 (x64) already had, so that one binary built on a
// new system loads on old ones (RHEL 8, Ubuntu 20.04). CMakeLists.txt passes -Wl,--wrap for each
// function below; each __wrap_ function is what every reference to the function now calls.
// NOLINTBEGIN: the names are fixed by the linker's --wrap and by glibc.

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#if defined(__x86_64__)
#define MODPATH_GLIBC_BASE "GLIBC_2.2.5"
// The struct stat layout version that __xstat and its kin take.
#define MODPATH_STAT_VER 1
#elif defined(__aarch64__)
#define MODPATH_GLIBC_BASE "GLIBC_2.17"
#define MODPATH_STAT_VER 0
#elif defined(__arm__)
// 32-bit Arm (hard float), built with 64-bit file offsets: stat and its kin are the *64 calls.
#define MODPATH_GLIBC_BASE "GLIBC_2.4"
#define MODPATH_STAT_VER 3
#define MODPATH_STAT64 1
#else
#error "no glibc base version known for this architecture"
#endif

// Each old_* name is a reference to the symbol of that name at the base version.
#define MODPATH_OLD(name, symbol) __asm__(".symver " #name ", " #symbol "@" MODPATH_GLIBC_BASE)

extern "C" {
int old_xstat(int, const char*, struct stat*);
int old_lxstat(int, const char*, struct stat*);
int old_fxstat(int, int, struct stat*);
int old_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int old_pthread_join(pthread_t, void**);
int old_pthread_once(pthread_once_t*, void (*)());
int old_pthread_key_create(pthread_key_t*, void (*)(void*));
#if defined(MODPATH_STAT64)
MODPATH_OLD(old_xstat, __xstat64);
MODPATH_OLD(old_lxstat, __lxstat64);
MODPATH_OLD(old_fxstat, __fxstat64);
#else
MODPATH_OLD(old_xstat, __xstat);
MODPATH_OLD(old_lxstat, __lxstat);
MODPATH_OLD(old_fxstat, __fxstat);
#endif
MODPATH_OLD(old_pthread_create, pthread_create);
MODPATH_OLD(old_pthread_join, pthread_join);
MODPATH_OLD(old_pthread_once, pthread_once);
MODPATH_OLD(old_pthread_key_create, __pthread_key_create);

// stat, lstat and fstat became functions of their own in glibc 2.33; before, the headers
// turned them into these calls.
#if defined(MODPATH_STAT64)
// With 64-bit offsets the headers name stat64 and its kin (struct stat is struct stat64 then).
#define __wrap_stat __wrap_stat64
#define __wrap_lstat __wrap_lstat64
#define __wrap_fstat __wrap_fstat64
#endif
int __wrap_stat(const char* path, struct stat* buf) {
  return old_xstat(MODPATH_STAT_VER, path, buf);
}
int __wrap_lstat(const char* path, struct stat* buf) {
  return old_lxstat(MODPATH_STAT_VER, path, buf);
}
int __wrap_fstat(int fd, struct stat* buf) {
  return old_fxstat(MODPATH_STAT_VER, fd, buf);
}

// The threads functions moved from libpthread into libc in glibc 2.34, which gave them new
// versions there; the old versions are in libpthread before 2.34 and in libc since.
int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                          void* arg) {
  return old_pthread_create(thread, attr, start, arg);
}
int __wrap_pthread_join(pthread_t thread, void** result) {
  return old_pthread_join(thread, result);
}
int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
  return old_pthread_once(once, init);
}
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return old_pthread_key_create(key, destructor);
}

// std::random_device's default source since glibc 2.36; getrandom is 2.25.
uint32_t __wrap_arc4random() {
  uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    if (errno != EINTR) break;
  }
  return value;
}

// libstdc++ skips atomic reference counts when this says the process has one thread (2.32).
// Zero, "there may be threads", is always correct; it only costs the atomic operations.
char __libc_single_threaded = 0;

// libgcc's unwinder asks glibc 2.35+ for the object holding a code address and its
// .eh_frame_hdr; before, it walked the loaded objects with dl_iterate_phdr, as this does.
struct FindObject {
  uintptr_t pc;
  dl_find_object* result;
};

static int find_object_in(dl_phdr_info* info, size_t, void* data) {
  auto* find = static_cast<FindObject*>(data);
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  bool holds = false;
  void* eh_frame = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + phdr.p_vaddr;
    if (phdr.p_type == PT_LOAD) {
      uintptr_t end = start + phdr.p_memsz;
      if (find->pc >= start && find->pc < end) holds = true;
      if (start < low) low = start;
      if (end > high) high = end;
    } else if (phdr.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(start);
    }
  }
  if (!holds) return 0;
  *find->result = dl_find_object{};
  find->result->dlfo_map_start = reinterpret_cast<void*>(low);
  find->result->dlfo_map_end = reinterpret_cast<void*>(high);
  find->result->dlfo_eh_frame = eh_frame;
  return 1;
}

int __wrap__dl_find_object(void* pc, dl_find_object* result) {
  FindObject find{reinterpret_cast<uintptr_t>(pc), result};
  return dl_iterate_phdr(find_object_in, &find) == 1 ? 0 : -1;
}
}
// NOLINTEND
