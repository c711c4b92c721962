#!/usr/bin/env bash
# Checks the project's JavaScript and typings: Prettier's formatting and ESLint's rules, with the
# versions package.json pins. --fix rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--fix" ]; then
  npx --no-install prettier --write --log-level warn .
  npx --no-install eslint --fix .
  exit 0
fi
npx --no-install prettier --check --log-level warn . || {
  echo "check-js: run scripts/check-js.sh --fix to format"
  exit 1
}
npx --no-install eslint --max-warnings 0 .
echo "check-js: formatted as .prettierrc.json says, and ESLint finds nothing"
