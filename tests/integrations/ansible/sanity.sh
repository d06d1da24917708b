#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The collection's sanity checks, as far as Debian's ansible-core runs them
# here: ansible-test sanity without the tests that install their own tools
# into a virtual environment from the Python package index (ansible-doc,
# import, pep8, pylint, runtime-metadata, validate-modules, yamllint), and
# the module's documentation as ansible-doc shows it.
#   sanity.sh COLLECTION
# Exit status 0 when they pass, 1 otherwise, 77 (skipped) when ansible-test
# is not installed, except under CI, where that fails.
set -eu
collection=$1

if ! command -v ansible-test >/dev/null || ! command -v ansible-doc >/dev/null; then
  case "${CI:-}" in
    "" | 0 | false | no) echo "skipped: ansible-test is not installed (ansible-core)"; exit 77 ;;
    *) echo "error: ansible-test is not installed (ansible-core; tools/install-deps)" >&2; exit 1 ;;
  esac
fi

# ansible-test runs inside ansible_collections/NAMESPACE/NAME and writes its
# output there; inside a git work tree it tests only the files git tracks
# there. A copy in a folder of its own keeps the sources clean and is tested
# whole.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ansible_collections/qor" "$work/home"
cp -R "$collection" "$work/ansible_collections/qor/settings"
# On the python ansible-test itself runs on (Debian's), not each one found.
version=$("${PYTHON:-python3}" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
export HOME="$work/home" ANSIBLE_HOME="$work/home/.ansible" ANSIBLE_NOCOLOR=1
out=$(
  cd "$work/ansible_collections/qor/settings" &&
    ansible-test sanity --local --python "$version" \
      --skip-test ansible-doc --skip-test import --skip-test pep8 --skip-test pylint \
      --skip-test runtime-metadata --skip-test validate-modules --skip-test yamllint 2>&1
) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
case "$out" in
  *"All targets skipped"*) echo "error: ansible-test found nothing to test" >&2; exit 1 ;;
esac

# ansible-doc reads DOCUMENTATION, EXAMPLES and RETURN; every option and
# return value must be there.
doc=$(ANSIBLE_COLLECTIONS_PATH="$work" ansible-doc --json qor.settings.policy)
printf '%s' "$doc" | "${PYTHON:-python3}" -c '
import json, sys
doc = json.load(sys.stdin)["qor.settings.policy"]
options = set(doc["doc"]["options"])
returned = set(doc["return"])
missing = ({"content", "src", "store", "qor_options"} - options) | \
          ({"changed", "changes", "store", "rc", "stderr"} - returned)
if missing or not doc["examples"].strip():
    sys.exit("ansible-doc qor.settings.policy lacks " + (", ".join(sorted(missing)) or "examples"))
print("ansible-doc qor.settings.policy: %d options, %d return values" % (len(options), len(returned)))
'
