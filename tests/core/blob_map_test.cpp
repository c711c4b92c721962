// The byte-string map behind the file-system facts and memoized answers.
#include "blob_map.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace modpath {
namespace {

std::optional<std::string> lookup(const ShardedBlobMap& m, std::string_view key) {
  std::optional<std::string> out;
  m.with(key, [&](std::string_view v) { out = std::string(v); });
  return out;
}

// Checked against std::map through inserts, replacements, growth and
// partial erasure, with keys and values of every length, empty and NUL
// bytes included.
TEST(BlobMap, AgreesWithAnOrdinaryMap) {
  ShardedBlobMap m;
  std::map<std::string, std::string> want;
  auto put = [&](const std::string& k, const std::string& v) {
    m.insert_or_assign(k, v);
    want[k] = v;
  };
  put("", "");
  put(std::string("a\0b", 3), std::string("\0", 1));
  for (int i = 0; i < 20000; ++i) put("/dir/" + std::to_string(i), std::string(i % 40, 'v'));
  for (int i = 0; i < 20000; i += 3) put("/dir/" + std::to_string(i), "replaced");
  ASSERT_EQ(m.size(), want.size());
  for (const auto& [k, v] : want) ASSERT_EQ(lookup(m, k), v) << k;
  EXPECT_FALSE(lookup(m, "/dir/20000"));
  EXPECT_FALSE(lookup(m, "a"));

  auto erased = [](std::string_view k) { return k.starts_with("/dir/1"); };
  m.erase_if(erased);
  std::erase_if(want, [&](const auto& kv) { return erased(kv.first); });
  ASSERT_EQ(m.size(), want.size());
  for (const auto& [k, v] : want) ASSERT_EQ(lookup(m, k), v) << k;
  EXPECT_FALSE(lookup(m, "/dir/1"));
  EXPECT_FALSE(lookup(m, "/dir/19999"));

  // Entries can be added again after erasure, and everything can go.
  put("/dir/1", "back");
  EXPECT_EQ(lookup(m, "/dir/1"), "back");
  m.erase_if([](std::string_view) { return true; });
  EXPECT_EQ(m.size(), 0u);
  EXPECT_FALSE(lookup(m, ""));
  put("x", "y");
  EXPECT_EQ(lookup(m, "x"), "y");
}

}  // namespace
}  // namespace modpath
