#!/usr/bin/env bash
# Fails when any source file of the database engine includes a Qt header.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|Qt[A-Za-z]*/)' \
  "$root/dbengine" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' || true)
if [ -n "$hits" ]; then
  echo "The engine must not include Qt headers:"
  echo "$hits"
  exit 1
fi
echo "engine sources include no Qt header"
