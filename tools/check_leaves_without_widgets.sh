#!/usr/bin/env bash
# Fails when a source of the leaves below the views includes a header of Qt
# Widgets.  Usage: check_leaves_without_widgets.sh <root> <QtWidgets header
# folder> <folder>...  A header counts as Qt Widgets' when the folder has a
# file of that name ("QWidget", "qdialog.h") or it is named "QtWidgets/...".
set -euo pipefail
root=$1
widgets=$2
shift 2
failed=0
for folder in "$@"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r hit; do
    header=$(sed -nE 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/p' <<<"$hit")
    [ -n "$header" ] || continue
    if [[ "$header" == QtWidgets/* ]] || { [ -n "$widgets" ] && [ -e "$widgets/$header" ]; }; then
      echo "$hit"
      failed=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$root/$folder" \
             --include='*.h' --include='*.cpp' || true)
done
if [ "$failed" -ne 0 ]; then
  echo "The leaves below the views must not include Qt Widgets headers."
  exit 1
fi
echo "the leaves below the views include no Qt Widgets header"
