#!/bin/sh
# The Debian package as Debian's checker sees it:
#   package_lint.sh BUILD_DIR WORKDIR
# CPack builds the package; lintian must report no error and no warning
# (its informational tags are printed, not failed on).
set -u
build=$1
work=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 5 "$work/cpack.log")"
deb=$(ls "$work"/duskmere-terrain_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
lintian --fail-on error,warning --info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
rc=$?
grep -v '^running with root privileges' "$work/lintian.log"
[ "$rc" -eq 0 ] || fail "lintian found errors or warnings in $(basename "$deb") (exit code $rc)"
grep -q '^[EW]: ' "$work/lintian.log" && fail "lintian reported errors or warnings"
echo "PASS: lintian: no error and no warning in $(basename "$deb")"
