# modpath.wasm: the addon as a WASI reactor module, with emnapi's Node-API (from npm: the
# emnapi package's headers and libemnapi-basic.a, its single-threaded build). Included by
# CMakeLists.txt when building with cmake/wasm32-wasi.cmake.
set(EMNAPI_DIR ${CMAKE_SOURCE_DIR}/node_modules/emnapi CACHE PATH "The emnapi package")
if(NOT EXISTS ${EMNAPI_DIR}/include/node/node_api.h)
  message(FATAL_ERROR "emnapi not found in ${EMNAPI_DIR}: run npm install first")
endif()
# The memory the module starts with, and the most it may grow to: it grows as the caches do.
set(MODPATH_WASM_INITIAL_MEMORY 16777216 CACHE STRING "Initial wasm memory, bytes")
set(MODPATH_WASM_MAXIMUM_MEMORY 4294967296 CACHE STRING "Maximum wasm memory, bytes")

add_executable(modpath_addon ${MODPATH_BINDING_SOURCES}
  ${CMAKE_SOURCE_DIR}/binding/wasm/thread_atexit.cpp)
target_include_directories(modpath_addon SYSTEM PRIVATE ${EMNAPI_DIR}/include/node)
file(READ ${CMAKE_SOURCE_DIR}/package.json MODPATH_PACKAGE_JSON)
string(JSON MODPATH_VERSION GET "${MODPATH_PACKAGE_JSON}" version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/package.json)
target_compile_definitions(modpath_addon PRIVATE NAPI_VERSION=9 BUILDING_NODE_EXTENSION
  MODPATH_VERSION="${MODPATH_VERSION}")
target_link_libraries(modpath_addon PRIVATE modpath_core
  ${EMNAPI_DIR}/lib/wasm32-wasi/libemnapi-basic.a)
set_target_properties(modpath_addon PROPERTIES OUTPUT_NAME modpath SUFFIX ".wasm"
  CXX_VISIBILITY_PRESET hidden)
modpath_strict(modpath_addon)
# The C++ stack first in memory, so that running past its end is an out-of-bounds access, never
# a write over the module's data; the addon's entry refuses calls nested deeper than it allows
# (binding/addon.cpp).
set(MODPATH_WASM_STACK_SIZE 1048576 CACHE STRING "The module's C++ stack, bytes")
target_link_options(modpath_addon PRIVATE -mexec-model=reactor -s
  -Wl,--stack-first -Wl,-z,stack-size=${MODPATH_WASM_STACK_SIZE}
  -Wl,--initial-memory=${MODPATH_WASM_INITIAL_MEMORY}
  -Wl,--max-memory=${MODPATH_WASM_MAXIMUM_MEMORY}
  -Wl,--export-dynamic -Wl,--export=malloc -Wl,--export=free
  -Wl,--export=napi_register_wasm_v1
  -Wl,--export-if-defined=node_api_module_get_api_version_v1
  -Wl,--import-undefined -Wl,--export-table -Wl,--gc-sections)
