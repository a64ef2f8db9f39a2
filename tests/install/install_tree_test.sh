#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree against expected_tree.txt (the
# plugin headers against the source's include/tsumugi), validates the desktop entry and the
# AppStream metadata, and runs the installed programs from there.
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -v '^include/' | sort) >"$scratch/tree"
diff -u "$src/tests/install/expected_tree.txt" "$scratch/tree"
if [ -d "$src/include/tsumugi" ]; then
  diff -r "$src/include/tsumugi" "$prefix/include/tsumugi"
else
  [ ! -e "$prefix/include" ]
fi

desktop-file-validate "$prefix/share/applications/org.tsumugi.Tsumugi.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tsumugi.Tsumugi.metainfo.xml"
grep -q '^Icon=org.tsumugi.Tsumugi$' "$prefix/share/applications/org.tsumugi.Tsumugi.desktop"

# The installed programs run from the prefix: the tool finds its companion beside it.
"$prefix/bin/tsumugi" --version | grep -q '^tsumugi '
"$prefix/bin/tsumugi-tool" tone --freq 440 --ms 50 "$scratch/a.wav"
[ -s "$scratch/a.wav" ]
echo "install tree: ok"
