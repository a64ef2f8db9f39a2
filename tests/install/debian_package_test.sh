#!/usr/bin/env bash
# Makes the Debian package as `make package` does and checks that it declares the package of
# every library its programs link directly (their NEEDED entries, found through ldd; what those
# libraries need in turn their own packages declare), and that it holds the installed tree.
# Usage: debian_package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# One declared package name a line, alternatives included, versions left out.
declared=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//')

# The package of a library file; Debian 12 merged /lib into /usr/lib, and dpkg knows a file
# under the name its package gave it.
owner() {
  local path=$1 real
  real=$(readlink -f "$path")
  for candidate in "$path" "$real" "${path#/usr}" "/usr$path" "${real#/usr}" "/usr$real"; do
    if out=$(dpkg -S "$candidate" 2>/dev/null); then
      echo "${out%%:*}" | sed 's/:.*//; s/,.*//'
      return
    fi
  done
}

dpkg-deb -x "$deb" "$scratch/root"
missing=0
for program in "$scratch"/root/usr/bin/*; do
  while read -r library; do
    [[ $library != unresolved:* ]] || { echo "$program: ${library#*:} not found"; missing=1; continue; }
    package=$(owner "$library")
    [ -n "$package" ] || { echo "$library (linked by $program) belongs to no package"; missing=1; continue; }
    if ! grep -Fxq "$package" <<<"$declared"; then
      echo "$program links $library from $package, which the package does not declare"
      missing=1
    fi
  done < <(ldd "$program" | awk -v needed="$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')" '
    BEGIN { n = split(needed, names, "\n"); for (i = 1; i <= n; i++) direct[names[i]] = 1 }
    $2 == "=>" && ($1 in direct) { if ($3 ~ /^\//) print $3; else print "unresolved:" $1 }')
done
[ $missing -eq 0 ]

(cd "$scratch/root/usr" && find . -type f | sed 's|^\./||' | grep -v '^include/' | sort) >"$scratch/tree"
diff -u "$src/tests/install/expected_tree.txt" "$scratch/tree"
echo "debian package: ok"
