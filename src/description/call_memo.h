// The description file answers one call has had where answers are live, so
// that each directory's answer holds for the rest of the call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "description/record.h"
#include "error.h"

namespace modpath {

class DescriptionMemo {
 public:
  // By the directory that holds the file: a record, or the failure to read
  // one.
  struct Entry {
    std::string dir;
    DescriptionRef desc;  // null with an error
    Error error;
  };
  const Entry* find(std::string_view dir) const {
    for (const Entry& e : entries_)
      if (e.dir == dir) return &e;
    return nullptr;
  }
  void add(Entry e) { entries_.push_back(std::move(e)); }

  // Forgets the call but keeps the buffer; false when it grew too large to
  // be worth keeping.
  bool clear() {
    entries_.clear();
    return entries_.capacity() <= 64;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace modpath
