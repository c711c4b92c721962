#include "side_effects_glob.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace modpath {

namespace {

// A state of the pattern's automaton. Alternatives share the states that
// follow them, so the automaton is as large as the pattern, and a set of
// live states stands for every way of matching at once: no backtracking.
struct State {
  enum Kind : uint8_t { Literal, AnyButSlash, Star, Split, Match } kind;
  char c = 0;
  bool crosses_slash = false;  // Star: `**` rather than `*`
  size_t next = 0;
  std::vector<size_t> outs;  // Split
};

class Compiler {
 public:
  explicit Compiler(std::string_view pattern) : pattern_(pattern) {}

  std::vector<State> compile(size_t& start) {
    states_.push_back(State{State::Match, 0, false, 0, {}});
    size_t pos = 0;
    start = sequence(pos, 0, false);
    return std::move(states_);
  }

 private:
  size_t add(State s) {
    states_.push_back(std::move(s));
    return states_.size() - 1;
  }

  // The end of the brace group opened at `open`, or npos when it is not
  // closed (then `{` is a character like any other).
  size_t closing_brace(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < pattern_.size(); ++i) {
      char ch = pattern_[i];
      if (ch == '\\') {
        ++i;
      } else if (ch == '{') {
        ++depth;
      } else if (ch == '}' && --depth == 0) {
        return i;
      }
    }
    return std::string_view::npos;
  }

  // Compiles the items from `pos` up to the end (or, inside braces, to the
  // `,` or `}` that ends the alternative) in front of `next`. Built from the
  // back: each item's state leads to the one after it.
  size_t sequence(size_t& pos, size_t next, bool in_braces) {
    struct Item {
      size_t begin, end;
    };
    std::vector<Item> items;
    while (pos < pattern_.size()) {
      char ch = pattern_[pos];
      if (in_braces && (ch == ',' || ch == '}')) break;
      size_t begin = pos;
      if (ch == '\\' && pos + 1 < pattern_.size()) {
        pos += 2;
      } else if (ch == '*') {
        while (pos < pattern_.size() && pattern_[pos] == '*') ++pos;
        // `**/` is one item: no directory or any number of them.
        if (pos - begin >= 2 && pos < pattern_.size() && pattern_[pos] == '/' &&
            (begin == 0 || pattern_[begin - 1] == '/'))
          ++pos;
      } else if (ch == '{') {
        size_t close = closing_brace(pos);
        pos = close == std::string_view::npos ? pos + 1 : close + 1;
      } else {
        ++pos;
      }
      items.push_back(Item{begin, pos});
    }
    size_t state = next;
    for (size_t i = items.size(); i-- > 0;) state = item(items[i].begin, items[i].end, state);
    return state;
  }

  size_t item(size_t begin, size_t end, size_t next) {
    char ch = pattern_[begin];
    size_t length = end - begin;
    if (ch == '\\' && length == 2)
      return add(State{State::Literal, pattern_[begin + 1], false, next, {}});
    if (ch == '*') {
      bool slashed = pattern_[end - 1] == '/';
      size_t stars = slashed ? length - 1 : length;
      if (stars == 1) return add(State{State::Star, 0, false, next, {}});
      if (!slashed) return add(State{State::Star, 0, true, next, {}});
      // Nothing, or anything that ends with a slash.
      size_t slash = add(State{State::Literal, '/', false, next, {}});
      size_t any = add(State{State::Star, 0, true, slash, {}});
      return add(State{State::Split, 0, false, 0, {next, any}});
    }
    if (ch == '{' && length > 1) {
      std::vector<size_t> outs;
      size_t pos = begin + 1;
      for (;;) {
        outs.push_back(sequence(pos, next, true));
        if (pos >= end - 1) break;
        ++pos;  // past the `,`
      }
      return add(State{State::Split, 0, false, 0, std::move(outs)});
    }
    if (ch == '?') return add(State{State::AnyButSlash, 0, false, next, {}});
    return add(State{State::Literal, ch, false, next, {}});
  }

  std::string_view pattern_;
  std::vector<State> states_;
};

// The set of live states, each held once.
class StateSet {
 public:
  explicit StateSet(const std::vector<State>& states)
      : states_(states), mark_(states.size(), SIZE_MAX) {}

  void clear(size_t step) {
    live_.clear();
    step_ = step;
  }

  // Adds `s` and every state reached from it without reading a character.
  void add(size_t s) {
    if (mark_[s] == step_) return;
    mark_[s] = step_;
    const State& state = states_[s];
    if (state.kind == State::Split) {
      for (size_t out : state.outs) add(out);
      return;
    }
    live_.push_back(s);
    if (state.kind == State::Star) add(state.next);
  }

  const std::vector<size_t>& live() const { return live_; }

 private:
  const std::vector<State>& states_;
  std::vector<size_t> mark_;
  std::vector<size_t> live_;
  size_t step_ = 0;
};

std::string_view without_dot_slash(std::string_view text) {
  while (text.starts_with("./")) text.remove_prefix(2);
  return text;
}

}  // namespace

bool side_effects_glob_match(std::string_view pattern, std::string_view relative) {
  // A pattern written without any `/` stands for that name anywhere; one
  // written `./name` names the file beside the package.json only.
  bool anywhere = pattern.find('/') == std::string_view::npos;
  pattern = without_dot_slash(pattern);
  relative = without_dot_slash(relative);
  Compiler compiler(pattern);
  size_t start = 0;
  std::vector<State> states = compiler.compile(start);
  if (anywhere) {
    size_t slash = states.size();
    states.push_back(State{State::Literal, '/', false, start, {}});
    size_t any = states.size();
    states.push_back(State{State::Star, 0, true, slash, {}});
    states.push_back(State{State::Split, 0, false, 0, {start, any}});
    start = states.size() - 1;
  }

  StateSet first(states), second(states);
  StateSet* current = &first;
  StateSet* following = &second;
  size_t step = 0;
  current->clear(step);
  current->add(start);
  for (char ch : relative) {
    following->clear(++step);
    for (size_t s : current->live()) {
      const State& state = states[s];
      switch (state.kind) {
        case State::Literal:
          if (state.c == ch) following->add(state.next);
          break;
        case State::AnyButSlash:
          if (ch != '/') following->add(state.next);
          break;
        case State::Star:
          if (ch != '/' || state.crosses_slash) following->add(s);
          break;
        case State::Split:
        case State::Match:
          break;
      }
    }
    std::swap(current, following);
    if (current->live().empty()) return false;
  }
  for (size_t s : current->live())
    if (states[s].kind == State::Match) return true;
  return false;
}

}  // namespace modpath
