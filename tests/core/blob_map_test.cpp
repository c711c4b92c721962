// The byte-string map behind the file-system facts and memoized answers, and
// the fingerprint set that notes which requests were asked.
#include "blob_map.h"
#include "fingerprint_set.h"
#include "hash.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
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
  for (size_t i = 0; i < 20000; ++i) put("/dir/" + std::to_string(i), std::string(i % 40, 'v'));
  for (int i = 0; i < 20000; i += 3) put("/dir/" + std::to_string(i), "replaced");
  ASSERT_EQ(m.size(), want.size());
  for (const auto& [k, v] : want) ASSERT_EQ(lookup(m, k), v) << k;
  // Replaced again and again, as answers are after every purge, by values
  // shorter and longer than before.
  for (size_t round = 0; round < 4; ++round)
    for (int i = 0; i < 20000; i += 2)
      put("/dir/" + std::to_string(i), std::string(round * 7, 'r'));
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
  // The counts kept without locks follow every insert, replacement and erase.
  size_t bytes = 0;
  for (const auto& [k, v] : want) bytes += 8 + k.size() + v.size();
  EXPECT_EQ(m.approx_size(), want.size());
  EXPECT_EQ(m.approx_bytes(), bytes);

  // Entries can be added again after erasure, and everything can go.
  put("/dir/1", "back");
  EXPECT_EQ(lookup(m, "/dir/1"), "back");
  m.erase_if([](std::string_view) { return true; });
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.approx_size(), 0u);
  EXPECT_EQ(m.approx_bytes(), 0u);
  EXPECT_FALSE(lookup(m, ""));
  put("x", "y");
  EXPECT_EQ(lookup(m, "x"), "y");
}

// Single erases in the middle of probe runs keep every other entry
// reachable, whatever was removed before it.
TEST(BlobMap, EraseOneKeepsTheOthersReachable) {
  ShardedBlobMap m;
  std::map<std::string, std::string> want;
  std::mt19937 rng(7);
  for (int step = 0; step < 60000; ++step) {
    std::string k = "/k/" + std::to_string(rng() % 3000);
    if (rng() % 3 == 0) {
      m.erase(k);
      want.erase(k);
    } else {
      std::string v(rng() % 20, 'v');
      m.insert_or_assign(k, v);
      want[k] = v;
    }
  }
  // A value that does not pass the test stays.
  m.insert_or_assign("/keep", "long value");
  m.erase("/keep", [](std::string_view v) { return v.size() < 3; });
  want["/keep"] = "long value";
  ASSERT_EQ(m.size(), want.size());
  EXPECT_EQ(m.approx_size(), want.size());
  for (const auto& [k, v] : want) ASSERT_EQ(lookup(m, k), v) << k;
  for (int i = 0; i < 3000; ++i) {
    std::string k = "/k/" + std::to_string(i);
    if (!want.count(k)) {
      ASSERT_FALSE(lookup(m, k)) << k;
    }
  }
}

// Every bit of every byte counts, at every length across the word and block
// boundaries, and so do the length (trailing zero bytes) and the seed: a
// byte left out of the mixing shows as two strings with one hash.
TEST(BlobMap, HashTakesInEveryByte) {
  for (size_t n = 0; n <= 50; ++n) {
    std::string base(n, '\0');
    for (size_t i = 0; i < n; ++i) base[i] = static_cast<char>('a' + i % 26);
    std::set<uint64_t> seen{hash_bytes(base, 7)};
    for (size_t i = 0; i < n; ++i)
      for (int bit = 0; bit < 8; ++bit) {
        std::string s = base;
        s[i] = static_cast<char>(s[i] ^ (1 << bit));
        EXPECT_TRUE(seen.insert(hash_bytes(s, 7)).second) << "length " << n << " byte " << i;
      }
    EXPECT_TRUE(seen.insert(hash_bytes(base + '\0', 7)).second) << "length " << n;
    EXPECT_NE(hash_bytes(base, 7), hash_bytes(base, 8)) << "length " << n;
  }
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// Through growth, every value is new the first time and known after, zero
// (which marks empty slots inside) included.
TEST(FingerprintSet, KnowsWhatWasAdded) {
  ShardedFingerprintSet s;
  std::vector<uint64_t> values{0, 2, ~uint64_t{0}};
  for (uint64_t i = 1; i <= 20000; ++i) values.push_back(i * 0x9E3779B97F4A7C15ull);
  for (uint64_t v : values) EXPECT_FALSE(s.test_and_insert(v)) << v;
  for (uint64_t v : values) EXPECT_TRUE(s.test_and_insert(v)) << v;
  EXPECT_EQ(s.size(), values.size());
  // Zero is kept as one: a wrong "known", the only error allowed.
  EXPECT_TRUE(s.test_and_insert(1));
}

}  // namespace
}  // namespace modpath
