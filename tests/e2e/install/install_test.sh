#!/bin/sh
# The program as a user installs it:
#   install_test.sh PROGRAM BUILD_DIR WORKDIR PACKAGE(0|1)
#   - --help prints the options and keys and --version the version, both
#     with exit code 0 and without bringing the window system up (a bad
#     TORVANE_PLATFORM would stop the program with exit code 2);
#   - `cmake --install` into a scratch root puts the program, its manual
#     page, the desktop entry, the AppStream metadata, the icons, the
#     copyright and the changelog in the freedesktop layout; the manual page
#     shows every option --help lists; the installed
#     program runs headless: -AUTOKILL ends with 555 mod 256 = 43 and its
#     capture lands in the working directory;
#   - with PACKAGE=1: CPack builds the Debian package, whose dependencies
#     are computed (libsdl2 among them) and name EGL and Mesa's drivers;
#     the program in it is stripped; it is unpacked into a scratch root
#     (dpkg -x) and the program in it runs the same way; as root, apt-get
#     checks that the package would install (--simulate).
set -u
program=$1
build=$2
work=$3
package=$4
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

# --- --help and --version -----------------------------------------------------------
out=$(env TORVANE_PLATFORM=no-such-platform "$program" --help 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "--help: exit code $rc ($out)"
help=$out
for want in "Usage: duskmere-terrain" "-AUTOKILL " "-AUTOKILL_TIME=n" "-CAPTURE_DIR=dir" "-BPP=n" "-REFDEVICE" "--pictures" \
  "F1 / F2" "Alt+Enter" "Ctrl+N" "F12" "Esc" "--version" "TORVANE_HAL" "TORVANE_DEVICE_LOSS" \
  "TORVANE_DEVICE_FAULTS"; do
  case "$out" in *"$want"*) ;; *) fail "--help lacks \"$want\"" ;; esac
done
out=$(env TORVANE_PLATFORM=no-such-platform "$program" -WIDTH=320 --version 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "--version: exit code $rc"
echo "$out" | grep -Eq '^duskmere-terrain [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version printed: $out"
short=$(env TORVANE_PLATFORM=no-such-platform "$program" -h 2>&1) || fail "-h: exit code $?"
[ "$short" = "$help" ] || fail "-h does not print what --help prints"
echo "help and version: exit code 0, $out"

# run_installed BIN WHERE: the installed program, headless, in a fresh directory.
run_installed() {
  bin=$1
  where=$2
  [ -x "$bin" ] || fail "$where: no program at $bin"
  mkdir -p "$work/$where.cwd"
  (cd "$work/$where.cwd" && env -u DISPLAY -u TORVANE_SCRIPT -u TORVANE_MSGBOX -u TORVANE_LOG \
    TORVANE_PLATFORM=headless "$bin" -AUTOKILL -CAPTURE=3 >"$work/$where.log" 2>&1)
  rc=$?
  [ "$rc" -eq 43 ] || fail "$where: -AUTOKILL ended with $rc, want 43 ($(tail -n 3 "$work/$where.log"))"
  [ -s "$work/$where.cwd/Screen0000.bmp" ] || fail "$where: no capture in the working directory"
  "$bin" --help >/dev/null 2>&1 || fail "$where: --help failed"
}

# check_layout ROOT: the freedesktop layout under ROOT.
check_layout() {
  for f in bin/duskmere-terrain share/applications/duskmere-terrain.desktop share/man/man6/duskmere-terrain.6.gz \
    share/metainfo/org.duskmere.terrain.metainfo.xml share/doc/duskmere-terrain/copyright \
    share/doc/duskmere-terrain/changelog.gz; do
    [ -f "$1/$f" ] || fail "no $1/$f"
  done
  if command -v man >/dev/null 2>&1; then
    page=$(LC_ALL=C MANWIDTH=200 man -l "$1/share/man/man6/duskmere-terrain.6.gz" 2>&1) || fail "man -l failed: $page"
    # Every option of --help, as the option table writes them ("-WIDTH=n, -HEIGHT=n").
    echo "$help" | sed -n '/^Options/,/^Keys:/s/^  \(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' | tr ',' '\n' | sed 's/^ *//' |
      while read -r option; do
        case "$page" in *"$option"*) ;; *) echo "FAIL: the manual page lacks $option" ;; esac
      done | grep -q FAIL && fail "the manual page lacks options of --help"
  fi
  for n in 16 32 48 64 128 256; do
    icon=$1/share/icons/hicolor/${n}x${n}/apps/duskmere-terrain.png
    [ -f "$icon" ] || fail "no $icon"
    if command -v identify >/dev/null 2>&1; then
      [ "$(identify -format %wx%h "$icon")" = "${n}x${n}" ] || fail "$icon is not ${n}x${n}"
    fi
  done
  desktop=$1/share/applications/duskmere-terrain.desktop
  for line in "Type=Application" "Exec=duskmere-terrain --pictures" "Icon=duskmere-terrain" "Terminal=false"; do
    grep -qx "$line" "$desktop" || fail "$desktop lacks $line"
  done
}

# --- cmake --install ------------------------------------------------------------------
DESTDIR="$work/root" cmake --install "$build" --prefix /opt/duskmere >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 3 "$work/install.log")"
check_layout "$work/root/opt/duskmere"
run_installed "$work/root/opt/duskmere/bin/duskmere-terrain" installed
echo "cmake --install: program, desktop entry and icons in place; the installed program exits with 43"

# --- the Debian package -----------------------------------------------------------------
if [ "$package" = 1 ]; then
  (cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 5 "$work/cpack.log")"
  deb=$(ls "$work"/package/duskmere-terrain_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "cpack made no .deb"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libsdl2 libstdc++6 libegl1; do
    case "$depends" in *"$lib"*) ;; *) fail "the package's dependencies ($depends) lack $lib" ;; esac
  done
  recommends=$(dpkg-deb -f "$deb" Recommends)
  for lib in libegl-mesa0 libgl1-mesa-dri; do
    case "$recommends" in *"$lib"*) ;; *) fail "the package's recommendations ($recommends) lack $lib" ;; esac
  done
  dpkg -x "$deb" "$work/debroot" || fail "dpkg -x failed"
  check_layout "$work/debroot/usr"
  if command -v file >/dev/null 2>&1; then
    file -L "$work/debroot/usr/bin/duskmere-terrain" | grep -q ', stripped' || fail "the packaged program is not stripped"
  fi
  run_installed "$work/debroot/usr/bin/duskmere-terrain" packaged
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || fail "apt-get would not install it: $(tail -n 3 "$work/apt.log")"
  fi
  echo "package: $(basename "$deb"), Depends: $depends; unpacked, the program exits with 43"
fi
echo "PASS: install test"
