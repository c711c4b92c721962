#include "answer_memo.h"

#include "flat_codec.h"

namespace modpath {
namespace {

// The generation it was learned in, then a kind byte ('E' error, 'I'
// ignored, 'R' result) and what that kind holds.
enum : char { kError = 'E', kIgnored = 'I', kResult = 'R' };

}  // namespace

bool AnswerMemo::find(std::string_view key, uint64_t generation, Result<ResolveResult>& out) const {
  bool found = false;
  answers_.with(key, [&](std::string_view e) {
    FlatReader in(e);
    if (in.get<uint64_t>() != generation) return;
    found = true;
    switch (in.get<char>()) {
      case kError: {
        auto kind = static_cast<ErrorKind>(in.get<uint8_t>());
        std::string package_json(in.text());
        out = Error{kind, std::string(in.rest()), std::move(package_json)};
        break;
      }
      case kIgnored:
        out = ResolveResult{true, {}, {}, {}};
        break;
      default: {
        // Written into the result in place: its strings are copied once.
        if (!out) out = ResolveResult{};
        ResolveResult& r = *out;
        r.ignored = false;
        r.path.assign(in.text());
        r.query.assign(in.text());
        r.fragment.assign(in.rest());
      }
    }
  });
  return found;
}

void AnswerMemo::keep(std::string_view key, uint64_t generation,
                      const Result<ResolveResult>& answer) {
  std::string e;
  size_t texts = !answer ? answer.error().message.size() + answer.error().package_json.size()
                         : answer->path.size() + answer->query.size() + answer->fragment.size();
  e.reserve(sizeof generation + 2 + 8 + texts);  // one allocation, not one per append
  FlatWriter out(e);
  out.put(generation);
  if (!answer) {
    out.put(kError)
        .put(static_cast<uint8_t>(answer.error().kind))
        .text(answer.error().package_json)
        .rest(answer.error().message);
  } else if (answer->ignored) {
    out.put(kIgnored);
  } else {
    out.put(kResult).text(answer->path).text(answer->query).rest(answer->fragment);
  }
  answers_.insert_or_assign(key, e);
}

}  // namespace modpath
