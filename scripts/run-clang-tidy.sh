#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the core and the addon
# sources, one process per file in parallel; exits 1 on any finding.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/run-clang-tidy.sh [file...]

Configures a build directory for its compile_commands.json (nothing is built),
then checks every .cpp file under src/ and binding/, or the files named.
A finding in a header is shown once, however many files include it.

Environment:
  CLANG_TIDY               clang-tidy to run (default: clang-tidy-19)
  MODPATH_TIDY_CXX         compiler for the compile commands (default: clang++-19)
  MODPATH_TIDY_BUILD_DIR   build directory (default: build-tidy)
  MODPATH_TIDY_JOBS        files checked at the same time (default: nproc)
  NAPI_HEADERS_DIR         Node-API include directory (default: found by node)
EOF
}

case "${1:-}" in
  -h | --help)
    usage
    exit 0
    ;;
  -*)
    usage >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
# clang-tidy 14 cannot parse the tree (parenthesized initialization of aggregates).
tidy=${CLANG_TIDY:-clang-tidy-19}
cxx=${MODPATH_TIDY_CXX:-clang++-19}
build=${MODPATH_TIDY_BUILD_DIR:-$root/build-tidy}
jobs=${MODPATH_TIDY_JOBS:-$(nproc)}

for t in "$tidy" "$cxx"; do
  if ! command -v "$t" >/dev/null 2>&1; then
    echo "run-clang-tidy: $t not found; install it with 'apt-get install clang-tidy-19 clang-19'" >&2
    exit 2
  fi
done

napi=${NAPI_HEADERS_DIR:-}
if [ -z "$napi" ] && command -v node >/dev/null 2>&1; then
  napi=$(cd "$root" && node -p "path.dirname(require.resolve('node-api-headers/include/node_api.h'))" \
    2>/dev/null) || napi=""
fi
napi_def=()
[ -z "$napi" ] || napi_def=(-DNAPI_HEADERS_DIR="$napi")

# Configuring alone writes the compile commands; the tests are left out, as
# only the core and the addon are checked.
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DMODPATH_ADDON=ON -DMODPATH_TESTS=OFF "${napi_def[@]}" >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 2
}

files=()
for f in "$@"; do files+=("$(realpath -- "$f")"); done
if [ ${#files[@]} -eq 0 ]; then
  while IFS= read -r -d '' f; do files+=("$f"); done \
    < <(cd "$root" && find src binding -type f -name '*.cpp' -print0 | sort -z)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/modpath-tidy.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TIDY=$tidy BUILD=$build SCRATCH=$scratch
start=$SECONDS
# The inner shell expands its own variables, hence the single quotes.
# shellcheck disable=SC2016
(cd "$root" && printf '%s\0' "${files[@]}") |
  (cd "$root" && xargs -0 -n1 -P"$jobs" bash -c '
    log="$SCRATCH/$(printf "%s" "$1" | tr "/" "_")"
    "$TIDY" -p "$BUILD" --quiet "$1" >"$log.out" 2>"$log.err" || printf "%s\n" "$1" >>"$SCRATCH/failed"
  ' _) || true

# One block per diagnostic: its first line and the notes and source lines under
# it; a block seen already (a header's finding from another file) is dropped.
cat "$scratch"/*.out 2>/dev/null | awk -v root="$root/" '
  /^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { keep = !($0 in seen); seen[$0] = 1 }
  keep {
    if (index($0, root) == 1) $0 = substr($0, length(root) + 1)
    print
  }' >"$scratch/findings"
count=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$scratch/findings" || true)
cat "$scratch/findings"
if [ "$count" -gt 0 ]; then
  echo "run-clang-tidy: findings:"
  sed -nE 's/^([^ ].*:[0-9]+):[0-9]+: (warning|error): .*\[([^],]+).*\]$/  \1: \3/p' \
    "$scratch/findings"
fi

failed=0
[ ! -f "$scratch/failed" ] || failed=$(wc -l <"$scratch/failed")
if [ "$failed" -gt 0 ] && [ "$count" -eq 0 ]; then
  # clang-tidy failed without a finding: show what it said.
  while IFS= read -r f; do
    echo "run-clang-tidy: $f:" >&2
    cat "$scratch/$(printf "%s" "$f" | tr "/" "_").err" >&2
  done <"$scratch/failed"
fi
echo "run-clang-tidy: $("$tidy" --version | sed -n 's/.*version //p' | head -n 1)," \
  "${#files[@]} files, $count findings, $failed files failing ($((SECONDS - start)) s)"
[ "$failed" -eq 0 ] && [ "$count" -eq 0 ]
