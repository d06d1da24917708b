#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The manual page lists every command of the program with each option and
# operand its own --help gives, and ends with SEE ALSO.
#   check-manual.sh <qor-options> <qor-options.1.gz>
set -eu
program=$1
page=$(MANWIDTH=200 man -l "$2" 2>/dev/null | col -b)
fail=0
commands=$("$program" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "the program's help lists no command"; exit 1; }
for command in $commands; do
  printf '%s\n' "$page" | grep -q "^ *qor-options $command " ||
    { echo "the manual has no part for $command"; fail=1; }
  # Each option of the command's help, as its first word (--lock Excludes: ...).
  for option in $("$program" "$command" --help | sed -n 's/^  \(-[^ ]*\) .*/\1/p'); do
    [ "$option" = "-h,--help" ] && continue
    # That command's part: from its heading to the next command's.
    printf '%s\n' "$page" | sed -n "/^ *qor-options $command /,/^ *qor-options [a-z]/p" |
      grep -q -- "^ *$option\( \|\$\)" || { echo "the manual does not give $command $option"; fail=1; }
  done
done
printf '%s\n' "$page" | grep -q '^SEE ALSO$' || { echo "the manual has no SEE ALSO"; fail=1; }
exit $fail
