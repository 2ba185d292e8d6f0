#!/bin/sh
# The Debian packages as Debian's checker sees them:
#   package_lint.sh BUILD_DIR WORKDIR
# CPack builds the packages (the program's and the kit's development
# package); lintian must report no error and no warning in either (its
# informational tags are printed, not failed on).
set -u
build=$1
work=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 5 "$work/cpack.log")"
# The program's package and the kit's development package.
for name in duskmere-terrain libtorvane-dev; do
  deb=$(ls "$work/${name}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "cpack made no $name package"
  lintian --fail-on error,warning --info --tag-display-limit 0 "$deb" >"$work/$name.lintian.log" 2>&1
  rc=$?
  grep -v '^running with root privileges' "$work/$name.lintian.log"
  [ "$rc" -eq 0 ] || fail "lintian found errors or warnings in $(basename "$deb") (exit code $rc)"
  grep -q '^[EW]: ' "$work/$name.lintian.log" && fail "lintian reported errors or warnings in $(basename "$deb")"
done
echo "PASS: lintian: no error and no warning in the packages"
