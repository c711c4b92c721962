# Cross build for 64-bit x86 Linux with musl, with zig (cmake/zig.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MODPATH_ZIG_TARGET x86_64-linux-musl)
set(MODPATH_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
