#!/usr/bin/env bash
# Checks that every C++ file of src/ binding/ tests/ fuzz/ is formatted as
# .clang-format says, with the clang-format version CI pins; --fix rewrites
# the files instead.
set -euo pipefail

# The tree is formatted with clang-format 14: newer versions lay out some brace
# initializers differently, so a check with them would flag untouched files.
version=14

usage() {
  cat <<EOF
Usage: scripts/check-format.sh [--fix] [file...]

Without --fix, lists the files clang-format $version would change and exits 1 if
there are any. With --fix, formats them in place. Without file arguments,
takes every .cpp and .h file under src/ binding/ tests/ fuzz/.

Environment:
  CLANG_FORMAT  clang-format to run (default: clang-format-$version, or
                clang-format if that is version $version)
EOF
}

fix=0
files=()
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    -h | --help)
      usage
      exit 0
      ;;
    -*)
      usage >&2
      exit 2
      ;;
    *) files+=("$arg") ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  if command -v "clang-format-$version" >/dev/null 2>&1; then
    tool=clang-format-$version
  elif clang-format --version 2>/dev/null | grep -q "version $version\."; then
    tool=clang-format
  else
    echo "check-format: clang-format $version not found; install it with" \
      "'apt-get install clang-format-$version' or set CLANG_FORMAT" >&2
    exit 2
  fi
fi
if ! "$tool" --version | grep -q "version $version\."; then
  echo "check-format: warning: $("$tool" --version) is not version $version; its output may differ" >&2
fi

if [ ${#files[@]} -eq 0 ]; then
  cd "$root"
  while IFS= read -r -d '' f; do files+=("$f"); done \
    < <(find src binding tests fuzz bench cmake -path '*/node_modules' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fi

if [ "$fix" = 1 ]; then
  "$tool" --style=file -i "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  "$tool" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} files need formatting (scripts/check-format.sh --fix):" >&2
  for f in "${bad[@]}"; do
    echo "  $f" >&2
    # The first few changes, so a CI log shows what is meant.
    "$tool" --style=file --dry-run "$f" 2>&1 | head -n 12 | sed 's/^/    /' >&2
  done
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says ($("$tool" --version | sed 's/.*version //'))"
