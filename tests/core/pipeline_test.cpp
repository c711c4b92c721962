// The dispatcher's answer when nothing is found: a state without a message,
// so that the candidates a caller drops (aliases, main fields, targets, the
// relative retry) format nothing; the call as asked gets the one message.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "pipeline.h"
#include "request.h"

namespace modpath {
namespace {

using testing::MemoryTree;

MODPATH_IN_BOTH_MODES(Pipeline);

struct NotFoundCase {
  const char* what;
  const char* base;  // below the fixture root ("" for the root), or as written when `as_is`
  const char* request;
  std::function<void(ResolverOptions&)> options;
  bool as_is = false;
};

// The message the caller sees, and the state the dispatcher hands back.
void expect_not_found(const MemoryTree& fx, ResolverOptions o, const NotFoundCase& c) {
  c.options(o);
  Resolver r(o, fx.disk());
  std::string base = c.as_is ? c.base : *c.base ? fx.path(c.base) : fx.root();

  // What the caller sees: the request as asked, from the base as given.
  Result<ResolveResult> answer = resolve(r, base, c.request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(answer.error().message,
            std::string("Resolve '") + c.request + "' failed in '" + base + "'");

  // What the dispatcher hands back: nothing formatted yet.
  ResolveContext ctx(r);
  ResolveState state =
      resolve_inner(r, ctx, ResolveInfo{base, parse_request(c.request)}, Via::Start);
  EXPECT_TRUE(state.is_not_found());
  EXPECT_TRUE(state.error.message.empty());
}

TEST_P(Pipeline, NotFoundIsCheapUntilTheCallAsAsked) {
  MemoryTree fx({
      {"src/a.js", ""},
      {"node_modules/nomain/package.json", R"({"main": "./gone.js"})"},
      {"node_modules/loop-a/package.json", R"({"main": "../loop-b"})"},
      {"node_modules/loop-b/package.json", R"({"main": "../loop-a"})"},
  });
  auto none = [](ResolverOptions&) {};
  const std::vector<NotFoundCase> cases = {
      {"no file", "src", "./missing", none},
      {"no package", "src", "absent/x?q#f", none},
      {"a main field to nothing", "", "nomain", none},
      {"main fields that lead back", "", "loop-a", none},
      {"aliases to nothing", "src", "a",
       [](ResolverOptions& o) {
         o.alias = {{"a", "./gone"}, {"a", "b"}};
       }},
      {"fallbacks to nothing", "src", "x",
       [](ResolverOptions& o) {
         o.fallback = {{"x", "./gone"}};
       }},
      {"the relative retry", "src", "missing",
       [](ResolverOptions& o) { o.prefer_relative = true; }},
      {"no directory on the way up", "no/such/relative", "./x", none, true},
  };
  for (const NotFoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    expect_not_found(fx, options(), c);
  }
}

}  // namespace
}  // namespace modpath
