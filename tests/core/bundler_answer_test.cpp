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

// The answer for `request` as the tree below has it.
void expect_answer(const Result<BundlerAnswer>& got, const std::string& request) {
  if (request == "missing") {
    ASSERT_FALSE(got) << request;
    EXPECT_EQ(got.error().kind, ErrorKind::NotFound);
    return;
  }
  ASSERT_TRUE(got) << request;
  const bool pure = request == "pure";
  EXPECT_EQ(got->side_effects, !pure) << request;
  EXPECT_EQ(got->module_type, pure ? ModuleType::Module : ModuleType::CommonJs) << request;
}

TEST(BundlerAnswer, KeptOnceForItsRequest) {
  MemoryTree f({{"src/a.js", ""},
                {"node_modules/pure/package.json", R"({"sideEffects": false, "type": "module"})"},
                {"node_modules/pure/index.js", ""}});
  const char* requests[] = {"./a", "pure", "missing"};
  for (bool cache : {false, true}) {
    auto r = new_resolver(with_cache(cache), f.disk());
    for (int pass = 0; pass < 3; ++pass) {
      for (const char* request : requests)
        expect_answer(bundler_answer(*r, f.path("src"), request), request);
    }
    // From the second ask, one kept entry a request: the bundler answer, not resolve's too.
    EXPECT_EQ(r->kept_answers(), cache ? std::size(requests) : 0u) << cache;
  }
}

}  // namespace
}  // namespace modpath
