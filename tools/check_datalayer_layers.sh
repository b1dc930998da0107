#!/usr/bin/env bash
# Fails when a file of the application data layer (datalayer/, its tests
# included) includes a header of a layer that is not below it: the folders of
# the widgets, the shell, the mail engine beyond its text functions, the
# views, the import and export code, the OpenPGP library and the program; or
# a Qt Widgets or Qt Print Support header.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
above='foundation/controls|shell|mail/ui|contacts|organizer|interchange|sigrel|app'
hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](($above)/|Qt(Widgets|PrintSupport)/|Q(Application|Widget|Dialog|MessageBox|Printer)>)" \
  "$root/datalayer" --include='*.h' --include='*.cpp' || true)
if [ -n "$hits" ]; then
  echo "datalayer includes headers of layers that are not below it:"
  echo "$hits"
  exit 1
fi
echo "the data layer includes only the layers below it"
