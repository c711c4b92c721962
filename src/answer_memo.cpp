#include "answer_memo.h"

#include "flat_codec.h"

namespace modpath {
namespace {

// The generation it was learned in, then a kind byte ('E' error, 'I'
// ignored, 'R' result) and what that kind holds. A result keeps its text
// whole, as a caller takes it (the path, then its query and fragment), with
// the lengths of the first two and whether it is all ASCII before it.
enum : char { kError = 'E', kIgnored = 'I', kResult = 'R' };

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  return any < 0x80;
}

}  // namespace

AnswerMemo::Found AnswerMemo::find(const Key& key, uint64_t generation, TakeKept take,
                                   void* context, Result<ResolveResult>& out,
                                   TakeKeptFailure take_failure) const {
  Found found = Found::None;
  answers_.with(key, [&](std::string_view e) {
    FlatReader in(e);
    if (in.get<uint64_t>() != generation) return;
    found = Found::Written;
    switch (in.get<char>()) {
      case kError: {
        auto kind = static_cast<ErrorKind>(in.get<uint8_t>());
        std::string_view package_json = in.text();
        std::string_view reason = in.text();
        if (take_failure != nullptr) {
          take_failure(context, {kind, in.rest(), package_json, reason});
          found = Found::Taken;
          break;
        }
        out = Error{kind, std::string(in.rest()), std::string(package_json), std::string(reason)};
        break;
      }
      case kIgnored:
        if (take != nullptr) {
          take(context, {"false", true});
          found = Found::Taken;
          break;
        }
        out = ResolveResult{true, {}, {}, {}};
        break;
      default: {
        const bool ascii = in.get<uint8_t>() != 0;
        const auto path_size = in.get<uint32_t>();
        const auto query_size = in.get<uint32_t>();
        std::string_view text = in.rest();
        if (take != nullptr) {
          take(context, {text, ascii});
          found = Found::Taken;
          break;
        }
        // Written into the result in place: its strings are copied once.
        if (!out) out = ResolveResult{};
        ResolveResult& r = *out;
        r.ignored = false;
        r.path.assign(text.substr(0, path_size));
        r.query.assign(text.substr(path_size, query_size));
        r.fragment.assign(text.substr(path_size + query_size));
      }
    }
  });
  return found;
}

void AnswerMemo::keep(const Key& key, uint64_t generation, const Result<ResolveResult>& answer) {
  std::string e;
  size_t texts = !answer ? answer.error().message.size() + answer.error().package_json.size() +
                               answer.error().reason.size() + 4
                         : answer->path.size() + answer->query.size() + answer->fragment.size();
  e.reserve(sizeof generation + 2 + 9 + texts);  // one allocation, not one per append
  FlatWriter out(e);
  out.put(generation);
  if (!answer) {
    out.put(kError)
        .put(static_cast<uint8_t>(answer.error().kind))
        .text(answer.error().package_json)
        .text(answer.error().reason)
        .rest(answer.error().message);
  } else if (answer->ignored) {
    out.put(kIgnored);
  } else {
    const ResolveResult& r = *answer;
    const bool ascii = is_ascii(r.path) && is_ascii(r.query) && is_ascii(r.fragment);
    out.put(kResult)
        .put(static_cast<uint8_t>(ascii))
        .put(static_cast<uint32_t>(r.path.size()))
        .put(static_cast<uint32_t>(r.query.size()))
        .rest(r.path)
        .rest(r.query)
        .rest(r.fragment);
  }
  answers_.insert_or_assign(key, e);
}

void AnswerMemo::keep_body(const Key& key, uint64_t generation, std::string_view body) {
  std::string e;
  e.reserve(sizeof generation + body.size());
  FlatWriter(e).put(generation).rest(body);
  answers_.insert_or_assign(key, e);
}

}  // namespace modpath
