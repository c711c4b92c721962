#include "resolver.h"

#include <cstring>

#include "fs.h"
#include "hash.h"
#include "pipeline.h"
#include "tsconfig/paths.h"
#include "tsconfig/tsconfig.h"

namespace modpath {

ResolverOptions default_options() {
  return ResolverOptions{};
}

uint64_t StringKeyHash::operator()(std::string_view s, uint64_t seed) const {
  return hash_bytes(s, seed);
}

std::shared_ptr<ResolverCache> new_cache() {
  return std::make_shared<ResolverCache>();
}

namespace {

bool decide_enforce_extension(const ResolverOptions& o) {
  switch (o.enforce_extension) {
    case EnforceExtension::Enabled:
      return true;
    case EnforceExtension::Disabled:
      return false;
    case EnforceExtension::Auto:
      break;
  }
  for (const std::string& ext : o.extensions)
    if (ext.empty()) return true;
  return false;
}

}  // namespace

Resolver::Resolver(ResolverOptions options)
    : options_(std::move(options)),
      enforce_extension_(decide_enforce_extension(options_)),
      cache_(options_.external_cache ? options_.external_cache : new_cache()) {
  // The handle lives on in `cache_`; the options keep no second reference.
  options_.external_cache.reset();
}

std::unique_ptr<Resolver> new_resolver(ResolverOptions options) {
  return std::make_unique<Resolver>(std::move(options));
}

namespace {

ResolveOutcome resolve_uncached(const Resolver& r, std::string_view base_dir,
                                std::string_view request) {
  ContextLease lease;
  ResolveContext& ctx = *lease;
  ResolveInfo info{std::string(base_dir), parse_request(request)};
  ResolveOutcome out;

  // The tsconfig gets the first word. It is loaded on every call, so edits to
  // any file of its chain count at once. A candidate that fails only means
  // the next one is tried; the request itself comes last.
  std::optional<ResolveState> mapped;
  if (const std::optional<std::string>& tsconfig = r.options().tsconfig_path) {
    TsConfigLoad load = load_tsconfig(r, ctx, *tsconfig);
    if (!load.config) {
      out.error = std::move(load.error);
      return out;
    }
    for (std::string& candidate : tsconfig_candidates(*load.config, info.request)) {
      ResolveState s =
          resolve_inner(r, ctx, ResolveInfo{std::move(candidate), Request{}}, Via::Tsconfig);
      if (s.is_success() || s.is_fatal()) {
        mapped = std::move(s);
        break;
      }
    }
  }
  ResolveState state =
      mapped ? std::move(*mapped) : resolve_inner(r, ctx, std::move(info), Via::Start);

  if (state.kind != StateKind::Success) {
    out.error = std::move(state.message);
    return out;
  }
  if (state.ignored) {
    out.result.emplace().ignored = true;
    return out;
  }
  std::optional<std::string> path;
  if (r.options().symlinks) {
    path = real_path(r, state.info.path);
    if (!path) {
      out.error = "Path normalized failed";
      return out;
    }
  } else {
    path = normalize_path(state.info.path);
  }
  // Built where it is returned: each move of an answer moves its strings.
  ResolveResult& result = out.result.emplace();
  result.path = std::move(*path);
  result.query = std::move(state.info.request.query);
  result.fragment = std::move(state.info.request.fragment);
  return out;
}

}  // namespace

namespace {

// A memoized answer: the generation it was learned in, then a kind byte
// ('E' error, 'I' ignored, 'R' result) and the texts, lengths first.
void put_length(std::string& out, size_t n) {
  uint32_t v = static_cast<uint32_t>(n);
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

uint32_t get_length(std::string_view in, size_t at) {
  uint32_t v;
  std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

std::string encode_answer(uint64_t generation, const ResolveOutcome& out) {
  std::string e;
  size_t texts = !out.result ? out.error.size()
                             : out.result->path.size() + out.result->query.size() +
                                   out.result->fragment.size();
  e.reserve(sizeof generation + 1 + 8 + texts);  // one allocation, not one per append
  e.append(reinterpret_cast<const char*>(&generation), sizeof generation);
  if (!out.result) {
    e.push_back('E');
    e.append(out.error);
  } else if (out.result->ignored) {
    e.push_back('I');
  } else {
    const ResolveResult& r = *out.result;
    e.push_back('R');
    put_length(e, r.path.size());
    put_length(e, r.query.size());
    e.append(r.path).append(r.query).append(r.fragment);
  }
  return e;
}

uint64_t answer_generation(std::string_view e) {
  uint64_t generation;
  std::memcpy(&generation, e.data(), sizeof generation);
  return generation;
}

ResolveOutcome decode_answer(std::string_view e) {
  ResolveOutcome out;
  std::string_view rest = e.substr(sizeof(uint64_t) + 1);
  switch (e[sizeof(uint64_t)]) {
    case 'E':
      out.error.assign(rest);
      break;
    case 'I':
      out.result = ResolveResult{true, {}, {}, {}};
      break;
    default: {
      uint32_t path_len = get_length(rest, 0), query_len = get_length(rest, 4);
      std::string_view texts = rest.substr(8);
      out.result = ResolveResult{false, std::string(texts.substr(0, path_len)),
                                 std::string(texts.substr(path_len, query_len)),
                                 std::string(texts.substr(path_len + query_len))};
    }
  }
  return out;
}

}  // namespace

ResolveOutcome resolve(const Resolver& r, std::string_view base_dir, std::string_view request) {
  if (!r.options().file_system_cache) return resolve_uncached(r, base_dir, request);
  // Facts stay as learned until a purge, so the whole answer does too.
  // The base's length first: either text may hold any byte, NUL included.
  // Built in a per-thread buffer (no call below resolves again), so a warm
  // resolve allocates only its answer.
  thread_local std::string key;
  key.assign(std::to_string(base_dir.size()));
  key.push_back(':');
  key.append(base_dir).append(request);
  uint64_t generation = r.cache().generation.load(std::memory_order_acquire);
  // Answers are kept from the second time they are asked: in a build most
  // requests are asked once, and keeping every answer costs more than the
  // repeats save; the second answer comes from the cached facts too. A
  // tsconfig, though, is read on every uncached call, so with one every
  // answer is kept at once. A first ask has nothing kept to look up.
  bool asked_before =
      r.options().tsconfig_path || r.asked().test_and_insert(hash_bytes(key, r.asked_seed()));
  // A buffer grown by one long request is not kept past the call.
  struct Trim {
    std::string& s;
    ~Trim() {
      if (s.capacity() > (size_t{1} << 16)) std::string().swap(s);
    }
  } trim{key};
  if (asked_before) {
    ResolveOutcome known;
    bool found = false;
    r.answers().with(key, [&](std::string_view e) {
      if (answer_generation(e) == generation) {
        known = decode_answer(e);
        found = true;
      }
    });
    if (found) return known;
  }
  ResolveOutcome out = resolve_uncached(r, base_dir, request);
  if (asked_before) r.answers().insert_or_assign(key, encode_answer(generation, out));
  return out;
}

}  // namespace modpath
