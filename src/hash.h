// A keyed hash of byte strings for the caches' tables: eight bytes per step,
// each step a 64x64->128-bit multiply folded back to 64 bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace modpath {

inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// `seed` varies per table and process, so collisions cannot be planned.
inline uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  constexpr uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull,
                     k2 = 0x8EBC6AF09C88C6E3ull;
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = seed ^ fold_multiply(n ^ k0, k2);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = fold_multiply(w ^ k0, h ^ k1);
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = fold_multiply(w ^ k2, h ^ k1);
  }
  return fold_multiply(h ^ k0, k2);
}

}  // namespace modpath
