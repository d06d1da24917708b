#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# tools/check-licence over a fixture of sources and data files: it names
# exactly the sources that lack the licence line where it belongs, and
# passes once they have it.
#   check-licence-test.sh <the check>
set -eu
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
line='SPDX-License-Identifier: Apache-2.0'
mkdir -p src debian corpus
printf '// %s\nint a;\n' "$line" >src/named.cpp
printf '#pragma once\n// %s\n' "$line" >src/second-line.h
printf '#!/bin/sh\n# %s\n' "$line" >named-script && chmod +x named-script
printf '#!/bin/sh\n\n# %s\n' "$line" >late-script && chmod +x late-script
printf 'project(x)\n' >src/CMakeLists.txt
printf '#!/usr/bin/make -f\n%%:\n\tdh $@\n' >debian/rules
printf '{"a": 1}\n' >data.json
printf '#!not a script\n' >corpus/input
printf 'key = text\n' >page.qres

if out=$("$check" src/named.cpp src/second-line.h named-script late-script src/CMakeLists.txt \
           debian/rules data.json corpus/input page.qres 2>&1); then
  echo "the check passed with sources lacking the line:"; echo "$out"; exit 1
fi
flagged=$(printf '%s\n' "$out" | sed -n 's/: no .*//p' | sort | tr '\n' ' ')
expected='debian/rules late-script src/CMakeLists.txt src/second-line.h '
if [ "$flagged" != "$expected" ]; then
  echo "flagged: $flagged"; echo "expected: $expected"; exit 1
fi

printf '#!/usr/bin/make -f\n# %s\n' "$line" >debian/rules
printf '# %s\nproject(x)\n' "$line" >src/CMakeLists.txt
printf '// %s\n#pragma once\n' "$line" >src/second-line.h
printf '#!/bin/sh\n# %s\n' "$line" >late-script
"$check" src/named.cpp src/second-line.h named-script late-script src/CMakeLists.txt \
  debian/rules data.json corpus/input page.qres
