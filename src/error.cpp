/*
 * Maps each error kind to fixed text spelled like its enumerator, through one switch that keeps no
 * state.
 */
#include "error.h"

namespace modpath {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets compiler warnings point out an enumerator added without a name here.
std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::NotExported:
      return "NotExported";
    case ErrorKind::InvalidPackageTarget:
      return "InvalidPackageTarget";
    case ErrorKind::InvalidPackageConfig:
      return "InvalidPackageConfig";
    case ErrorKind::InvalidRequest:
      return "InvalidRequest";
    case ErrorKind::InvalidTsconfig:
      return "InvalidTsconfig";
    case ErrorKind::InvalidJson:
      return "InvalidJson";
    case ErrorKind::RewriteCycle:
      return "RewriteCycle";
    case ErrorKind::TooManyRewrites:
      return "TooManyRewrites";
    case ErrorKind::Restricted:
      return "Restricted";
    case ErrorKind::InvalidRestriction:
      return "InvalidRestriction";
    case ErrorKind::Io:
      return "Io";
    case ErrorKind::Internal:
      return "Internal";
    case ErrorKind::UnsupportedScheme:
      return "UnsupportedScheme";
    case ErrorKind::UndeclaredDependency:
      return "UndeclaredDependency";
    case ErrorKind::InvalidPnpData:
      return "InvalidPnpData";
  }
  // Reached only by a value outside the enumerators: a cast from 200 reads the same as a real
  // Internal.
  return "Internal";
}

}  // namespace modpath
