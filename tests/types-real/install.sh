#!/usr/bin/env bash
# Installs the TypeScript the comparison runs and each project's packages, as the lock files pin
# them (no install scripts: only the declarations and package.json files are read).
set -euo pipefail
cd "$(dirname "$0")"
for dir in . versions attypes node16; do
  npm ci --no-audit --no-fund --ignore-scripts --prefix "$dir" >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log"; exit 1; }
done
