// try and catch where the C++ library has exceptions, and plain blocks where it has none (the
// WebAssembly build, whose library ends the program where it would throw): there a catch block
// is never entered, and a named one still compiles, bound to an exception never thrown.
#pragma once

#include <type_traits>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define MODPATH_EXCEPTIONS 1
#define MODPATH_TRY try
#define MODPATH_CATCH(type) catch (type)
#define MODPATH_CATCH_AS(type, name) catch (type name)
#define MODPATH_CATCH_ALL catch (...)
#else
#define MODPATH_EXCEPTIONS 0
namespace modpath {
template <typename T>
T& unthrown() {
  static T never;
  return never;
}
}  // namespace modpath
#define MODPATH_TRY if constexpr (true)
#define MODPATH_CATCH(type) else if (false)
#define MODPATH_CATCH_AS(type, name) \
  else if (type name = ::modpath::unthrown<std::remove_cvref_t<type>>(); false)
#define MODPATH_CATCH_ALL else if (false)
#endif
