#!/usr/bin/env bash
# The man pages say what --help says: the same long options for tsumugi, and for tsumugi-tool
# the same commands and the same long options over all of them.
# Usage: man_pages_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
engine=$build/tsumugi tool=$build/tsumugi-tool

long_options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u; }
# troff writes a hyphen as \-
man_text() { sed 's/\\-/-/g' "$1"; }
# The command names a man page lists: the word after each ".B" that follows a ".TP" in the
# COMMANDS section.
man_commands() {
  man_text "$1" | awk '/^\.SH/ { in_commands = ($2 == "COMMANDS") }
    in_commands && prev == ".TP" && $1 == ".B" { print $2 } { prev = $1 }' | sort
}

status=0
compare() {  # compare WHAT EXPECTED ACTUAL
  if ! diff -u --label "$1 (--help)" --label "$1 (man page)" <(echo "$2") <(echo "$3"); then
    status=1
  fi
}

compare "tsumugi options" "$("$engine" --help | long_options)" \
  "$(man_text "$src/doc/tsumugi.6" | long_options)"

commands=$("$tool" --help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }' | sort)
[ -n "$commands" ] || { echo "tsumugi-tool --help lists no commands"; exit 1; }
compare "tsumugi-tool commands" "$commands" "$(man_commands "$src/doc/tsumugi-tool.1")"

tool_options=$( { "$tool" --help; for c in $commands; do "$tool" "$c" --help; done; } | long_options)
compare "tsumugi-tool options" "$tool_options" \
  "$(man_text "$src/doc/tsumugi-tool.1" | long_options)"
exit $status
