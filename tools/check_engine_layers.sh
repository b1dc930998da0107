#!/usr/bin/env bash
# Fails when a layer of the database engine reaches a layer above it.  The
# layers, from the bottom: dbengine/core, dbengine/expressions,
# dbengine/tables, dbengine/sql.
# - No file of a layer (its tests included) includes a header of a layer above.
# - No source or header of a layer (tests aside) names a type that a layer
#   above defines (comments aside).
set -euo pipefail
root=${1:-$(dirname "$0")/..}
layers=(core expressions tables sql)
failed=0

# The types a folder's headers define at namespace level: class, struct or
# enum definitions (nested types are the business of their class).  An opaque
# enum declaration ("enum class T : std::uint8_t;") names a type defined
# elsewhere and defines nothing.
defined_types() {
  sed -nE -e '/^(enum class|enum)[[:space:]]+[A-Za-z0-9_]+[[:space:]]*:[^{]*;/d' \
    -e 's/^(class|struct|enum class|enum)[[:space:]]+([TE][A-Za-z0-9_]+)[[:space:]]*(final)?[[:space:]]*[:{].*/\2/p' \
    "$root/dbengine/$1"/*.h 2>/dev/null | sort -u
}

for ((i = 0; i < ${#layers[@]}; i++)); do
  layer=${layers[$i]}
  [ -d "$root/dbengine/$layer" ] || continue
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    above=${layers[$j]}
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"dbengine/$above/" "$root/dbengine/$layer" \
      --include='*.h' --include='*.cpp' || true)
    if [ -n "$hits" ]; then
      echo "dbengine/$layer includes headers of dbengine/$above:"
      echo "$hits"
      failed=1
    fi
    types=$(defined_types "$above")
    [ -n "$types" ] || continue
    pattern="(^|[^A-Za-z0-9_])($(echo "$types" | paste -sd '|'))([^A-Za-z0-9_]|$)"
    # Code only: line comments are dropped first.
    hits=$(awk -v pattern="$pattern" '{ line = $0; sub(/\/\/.*$/, "", line); if (line ~ pattern) print FILENAME ":" FNR ": " $0 }' \
      "$root/dbengine/$layer"/*.h "$root/dbengine/$layer"/*.cpp)
    if [ -n "$hits" ]; then
      echo "dbengine/$layer names types of dbengine/$above:"
      echo "$hits"
      failed=1
    fi
  done
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "every engine layer reaches only the layers below it"
