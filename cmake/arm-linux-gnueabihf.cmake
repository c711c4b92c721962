# Cross build for 32-bit Arm Linux (armv7, hard float: Raspberry Pi OS and the like) with
# Debian's g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's /usr/include is never searched: scripts/dist.js passes RAPIDJSON_INCLUDE_DIR as a
# directory holding only rapidjson/, and NAPI_HEADERS_DIR.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
