// The bundler answer: kept with the cache as the one entry for its request, and the same kept as
// first found.
#include <gtest/gtest.h>

#include <string>

#include "details.h"
#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;

ResolverOptions with_cache(bool cache) {
  ResolverOptions o;
  o.file_system_cache = cache;
  return o;
}

TEST(BundlerAnswer, KeptOnceForItsRequest) {
  MemoryTree f({{"src/a.js", ""},
                {"node_modules/pure/package.json", R"({"sideEffects": false, "type": "module"})"},
                {"node_modules/pure/index.js", ""}});
  const char* requests[] = {"./a", "pure", "missing"};
  for (bool cache : {false, true}) {
    auto r = new_resolver(with_cache(cache), f.disk());
    for (int pass = 0; pass < 3; ++pass) {
      for (const char* request : requests) {
        Result<BundlerAnswer> got = bundler_answer(*r, f.path("src"), request);
        if (std::string(request) == "missing") {
          ASSERT_FALSE(got) << request;
          EXPECT_EQ(got.error().kind, ErrorKind::NotFound);
          continue;
        }
        ASSERT_TRUE(got) << request << " pass " << pass;
        const bool pure = std::string(request) == "pure";
        EXPECT_EQ(got->side_effects, !pure) << request;
        EXPECT_EQ(got->module_type, pure ? ModuleType::Module : ModuleType::CommonJs) << request;
      }
    }
    // From the second ask, one kept entry a request: the bundler answer, not resolve's too.
    EXPECT_EQ(r->kept_answers(), cache ? std::size(requests) : 0u) << cache;
  }
}

}  // namespace
}  // namespace modpath
