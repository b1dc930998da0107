#!/usr/bin/env bash
# Fails when a file of the application data layer (datalayer/, its tests
# included; its windows in datalayer/dialogs/ are a target of their own above
# it, which only the shell links) includes a header of a layer that is not below it: the folders of
# the widgets, the shell, the mail engine beyond its text functions, the
# views, the import and export code, the OpenPGP library and the program; or
# a Qt Widgets or Qt Print Support header, or a header of its windows.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
above='datalayer/dialogs|foundation/controls|shell|mail/ui|contacts|organizer|interchange|sigrel|app'
hits=$(grep -rnE --exclude-dir=dialogs "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](($above)/|Qt(Widgets|PrintSupport)/|Q(Application|Widget|Dialog|MessageBox|Printer)>)" \
  "$root/datalayer" --include='*.h' --include='*.cpp' || true)
if [ -n "$hits" ]; then
  echo "datalayer includes headers of layers that are not below it:"
  echo "$hits"
  exit 1
fi
echo "the data layer includes only the layers below it"
