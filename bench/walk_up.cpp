// A walk up a deep Windows-style path, parent by parent to the root, as the
// module lookup and the description lookup make it: split_last_component
// (which scans back from the end) against the forward component walk it
// replaced (every component from the start on each step), side by side in
// one process, medians over rounds. Both give the same splits (checked).
//
//   g++ -O2 -std=c++20 -Isrc bench/walk_up.cpp src/path.cpp src/utf8.cpp -o build/walk_up
//   build/walk_up
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "path.h"

namespace {

using modpath::PathSplit;

bool separates(char c) {
  return c == '/' || c == '\\';
}

// The forward walk: the components from the root on, keeping the last two.
// Drive-rooted paths only (the prefix is the two bytes `Z:`).
std::optional<PathSplit> forward_split(std::string_view p) {
  size_t root_end = 2;
  bool rooted = false;
  if (root_end < p.size() && separates(p[root_end])) {
    rooted = true;
    ++root_end;
  }
  size_t count = 0, prev_end = 0, last_begin = 0, last_end = 0;
  for (size_t begin = root_end;;) {
    size_t end = begin;
    while (end < p.size() && !separates(p[end])) ++end;
    std::string_view piece = p.substr(begin, end - begin);
    if (!piece.empty() && (piece != "." || (begin == root_end && !rooted))) {
      prev_end = last_end;
      last_begin = begin;
      last_end = end;
      ++count;
    }
    if (end >= p.size()) break;
    begin = end + 1;
  }
  if (count == 0) return std::nullopt;
  std::string_view last = p.substr(last_begin, last_end - last_begin);
  if (count >= 2) return PathSplit{p.substr(0, prev_end), last};
  return PathSplit{p.substr(0, root_end), last};
}

template <class Split>
size_t walk(std::string_view p, Split split, std::vector<size_t>* lengths) {
  size_t steps = 0;
  for (std::optional<PathSplit> s = split(p); s; s = split(s->parent)) {
    if (lengths) lengths->push_back(s->parent.size());
    ++steps;
  }
  return steps;
}

template <class F>
double median_ms(F f, int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  auto backward = [](std::string_view p) {
    return modpath::split_last_component(p, modpath::PathStyle::Windows);
  };
  std::printf("%-12s %14s %14s %10s\n", "components", "forward ms", "backward ms", "ratio");
  for (size_t components : {1024, 4096, 8192, 16384}) {
    std::string p = "Z:";
    for (size_t i = 0; i < components; ++i) p += "\\node_modules";
    std::vector<size_t> a, b;
    walk(p, forward_split, &a);
    walk(p, backward, &b);
    if (a != b) {
      std::printf("the two walks disagree at %zu components\n", components);
      return 1;
    }
    volatile size_t sink = 0;
    const int rounds = components <= 4096 ? 9 : 5;
    // Interleaved per round would let one warm the other's cache; each runs
    // its rounds back to back, the forward walk first.
    double fwd = median_ms([&] { sink = sink + walk(p, forward_split, nullptr); }, rounds);
    double bwd = median_ms([&] { sink = sink + walk(p, backward, nullptr); }, rounds);
    std::printf("%-12zu %14.2f %14.3f %9.0fx\n", components, fwd, bwd, fwd / bwd);
  }
  return 0;
}
