#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The desktop entry is valid as desktop-file-validate reads it, with no
# hint either (one main category, so the menu shows it once); it has
# keywords to be found by; and its name in each language the page is
# translated into holds the page's own title in that language.
#   check-desktop-entry.sh <qor-options.desktop> <resources folder>
set -eu
entry=$1
resources=$2
fail=0
out=$(desktop-file-validate "$entry" 2>&1) || fail=1
[ -z "$out" ] || { echo "$out"; fail=1; }
grep -q '^Keywords=..*' "$entry" || { echo "$entry has no Keywords"; fail=1; }
title() { sed -n 's/^PartSettingsframe *= *//p' "$1"; }
name() { awk -v key="Name$1=" 'index($0, key) == 1 { print substr($0, length(key) + 1) }' "$entry"; }
check() {  # language suffix ([de] or empty), the page's resource file
  t=$(title "$2")
  n=$(name "$1")
  case "$n" in
    *"$t"*) ;;
    *) echo "Name$1 '$n' does not hold the page's title '$t'"; fail=1 ;;
  esac
}
check "" "$resources/QORPrtPropertyFrame.qres"
for file in "$resources"/*/QORPrtPropertyFrame.qres; do
  language=$(basename "$(dirname "$file")")
  check "[$language]" "$file"
done
exit $fail
