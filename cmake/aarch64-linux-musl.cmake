# Cross build for 64-bit Arm Linux with musl, with zig (cmake/zig.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MODPATH_ZIG_TARGET aarch64-linux-musl)
set(MODPATH_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
