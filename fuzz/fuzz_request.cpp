// Fuzzes request parsing: the parts put together give back the text, and the
// kind is the classification of the target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "request.h"

using modpath::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  modpath::Request r = modpath::parse_request(text);

  FUZZ_CHECK(r.display() == text, "input %s displays as %s", shown(text).c_str(),
             shown(r.display()).c_str());
  FUZZ_CHECK(r.kind == modpath::classify_target(r.target),
             "input %s: kind %d, target classifies as %d", shown(text).c_str(),
             static_cast<int>(r.kind), static_cast<int>(modpath::classify_target(r.target)));
  FUZZ_CHECK(r.query.empty() || r.query[0] == '?', "input %s: query %s", shown(text).c_str(),
             shown(r.query).c_str());
  FUZZ_CHECK(r.fragment.empty() || r.fragment[0] == '#', "input %s: fragment %s",
             shown(text).c_str(), shown(r.fragment).c_str());

  // The split points are the first of their kind: a target holds no '?' and
  // no '#' past its first character, and a query holds no '#'.
  FUZZ_CHECK(r.target.find('?') == std::string::npos, "input %s: target %s holds '?'",
             shown(text).c_str(), shown(r.target).c_str());
  FUZZ_CHECK(r.target.find('#', 1) == std::string::npos, "input %s: target %s holds '#'",
             shown(text).c_str(), shown(r.target).c_str());
  FUZZ_CHECK(r.query.find('#') == std::string::npos, "input %s: query %s holds '#'",
             shown(text).c_str(), shown(r.query).c_str());

  // The kinds that the first character alone decides.
  if (!r.target.empty() && r.target[0] == '#')
    FUZZ_CHECK(r.kind == modpath::PathKind::Internal, "input %s: kind %d", shown(text).c_str(),
               static_cast<int>(r.kind));
  if (!r.target.empty() && r.target[0] == '/')
    FUZZ_CHECK(r.kind == modpath::PathKind::AbsolutePosix, "input %s: kind %d", shown(text).c_str(),
               static_cast<int>(r.kind));
  if (r.target.empty())
    FUZZ_CHECK(r.kind == modpath::PathKind::Relative, "input %s: kind %d", shown(text).c_str(),
               static_cast<int>(r.kind));

  // A new target keeps query and fragment; the same target gives the same request.
  FUZZ_CHECK(r.with_target(r.target) == r, "input %s: with_target changes the request",
             shown(text).c_str());
  return 0;
}
