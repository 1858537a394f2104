#!/bin/sh
# The fixed message KEY of the function FN, from messages.def beside this
# file, for the shell tests (fixed_message.m serves the Octave ones):
#   tests/shared/fixed_message.sh FN KEY
set -eu
[ $# -eq 2 ] || { echo "usage: $0 FN KEY" >&2; exit 2; }
text=$(sed -n "s/^FIXED_MESSAGE($1, $2, \"\(.*\)\")\$/\1/p" "$(dirname "$0")/messages.def")
[ -n "$text" ] || { echo "$0: no message $2 of $1 in messages.def" >&2; exit 1; }
printf '%s\n' "$text"
