#!/bin/sh
# The kit as an application's developer uses it:
#   kit_test.sh BUILD_DIR SOURCE_DIR WORKDIR CXX GOLDEN IN_TREE_PROGRAM [CXXFLAGS]
#   - `cmake --install --component development` into a scratch prefix;
#   - examples/ configured as a CMake project of its own against that
#     prefix (find_package(Torvane 1.0 CONFIG REQUIRED)) and built;
#   - built once more by a plain compiler command with
#     `pkg-config --cflags --libs torvane`;
#   - each program, and the one built in the tree, run headless with
#     -AUTOKILL (555 mod 256 = 43) on REF: its F12 capture's SHA-256 must
#     be GOLDEN; the CMake-built program switched to SW from the Devices
#     menu: its capture must be REF's, byte for byte.
# CXXFLAGS are the flags the kit's libraries were built with that an
# application must share (a sanitizer build's).
set -u
build=$1
source=$2
work=$3
cxx=$4
golden=$5
in_tree=$6
cxxflags=${7:-}
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" --component development >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 5 "$work/install.log")"
pc=$(find "$prefix" -name torvane.pc | head -n 1)
[ -n "$pc" ] || fail "no torvane.pc installed"
libdir=$(dirname "$(dirname "${pc#"$prefix"/}")")
for f in include/torvane/torvane.h include/torvane/scrivel.h include/torvane/d3d8.h include/torvane/windows.h \
  include/torvane/d3dx8math.h "$libdir/libtorvane_shell.a" "$libdir/libscrivel.a" \
  "$libdir/cmake/Torvane/TorvaneConfig.cmake" "$libdir/cmake/Torvane/TorvaneConfigVersion.cmake" \
  "$libdir/pkgconfig/torvane.pc"; do
  [ -f "$prefix/$f" ] || fail "the kit lacks $f"
done
# Nothing the tests alone use is installed.
find "$prefix/include" -name '*test*' | grep -q . && fail "a test-only header is installed: $(find "$prefix/include" -name '*test*')"
echo "installed: $(find "$prefix" -type f | wc -l) files"

# --- CMake ---------------------------------------------------------------------------
cmake -S "$source/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$cxxflags" \
  >"$work/cmake-configure.log" 2>&1 || fail "examples/ does not configure: $(tail -n 8 "$work/cmake-configure.log")"
# A version the kit is not must be refused.
mkdir -p "$work/version" && cat >"$work/version/CMakeLists.txt" <<'EOT'
cmake_minimum_required(VERSION 3.25)
project(v LANGUAGES CXX)
find_package(Torvane 2.0 CONFIG QUIET)
if(Torvane_FOUND)
  message(FATAL_ERROR "Torvane 2.0 found")
endif()
find_package(Torvane 1.0 CONFIG REQUIRED)
EOT
cmake -S "$work/version" -B "$work/version/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/version.log" 2>&1 ||
  fail "the version file: $(tail -n 5 "$work/version.log")"
cmake --build "$work/cmake" >"$work/cmake-build.log" 2>&1 ||
  fail "examples/ does not build against the kit: $(tail -n 15 "$work/cmake-build.log")"
echo "CMake build: $work/cmake/torvane-lantern"

# --- pkg-config and a plain compiler command --------------------------------------------
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs torvane) || fail "pkg-config --cflags --libs torvane failed"
mkdir -p "$work/pkgconfig"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O2 $cxxflags "$source/examples/lantern.cpp" -o "$work/pkgconfig/torvane-lantern" $flags \
  >"$work/pkgconfig.log" 2>&1 || fail "the compiler command with pkg-config failed: $(tail -n 15 "$work/pkgconfig.log")"
echo "pkg-config build: $flags"

# run NAME PROGRAM DEVICE-COMMAND [VAR=VALUE]: the program headless with -AUTOKILL,
# its device re-created at frame 4 by a command of the shell's menus (SW,
# or VSync to stay on REF, so that the frames of both line up) and its
# picture captured with F12 at frame 12, left as $work/NAME.bmp.
run() {
  mkdir -p "$work/$1.cwd"
  printf '4 menu %s\n12 key F12\n' "$3" >"$work/$1.script"
  (cd "$work/$1.cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u TORVANE_MSGBOX -u TORVANE_LOG -u TORVANE_HAL \
    TORVANE_PLATFORM=headless TORVANE_SCRIPT="$work/$1.script" ${4:-} "$2" -AUTOKILL >"$work/$1.log" 2>&1)
  rc=$?
  [ "$rc" -eq 43 ] || fail "$1: -AUTOKILL ended with $rc, want 43 ($(tail -n 3 "$work/$1.log"))"
  grep -q 'ERROR' "$work/$1.log" && fail "$1: errors in the log: $(grep ERROR "$work/$1.log" | head -n 3)"
  [ -s "$work/$1.cwd/Screen0000.bmp" ] || fail "$1: no capture"
  cp "$work/$1.cwd/Screen0000.bmp" "$work/$1.bmp"
}
sw=29823    # D3DFE_IDM_SW
vsync=39805 # D3DFE_IDM_VSYNC
run cmake-ref "$work/cmake/torvane-lantern" $vsync
run cmake-sw "$work/cmake/torvane-lantern" $sw
run pkgconfig-ref "$work/pkgconfig/torvane-lantern" $vsync
run in-tree-ref "$in_tree" $vsync
grep -q 'SW device created' "$work/cmake-sw.log" || fail "cmake-sw: the SW device was not made"
# The device lost five times: each time the application's DestroyView and
# InitView run again, and the run ends as usual.
run cmake-loss "$work/cmake/torvane-lantern" $vsync TORVANE_DEVICE_LOSS=3-15/3:2
made=$(grep -c 'Initialising D3D' "$work/cmake-loss.log")
[ "$made" -eq 7 ] || fail "cmake-loss: $made devices made, want 7 (the first, VSync's, five after a loss)"
for name in cmake-ref pkgconfig-ref in-tree-ref; do
  grep -q 'REF device created' "$work/$name.log" || fail "$name: not on the REF device"
  hash=$(sha256sum "$work/$name.bmp" | cut -d' ' -f1)
  [ "$hash" = "$golden" ] || fail "$name: capture $hash, want $golden ($work/$name.bmp)"
done
cmp -s "$work/cmake-ref.bmp" "$work/cmake-sw.bmp" || fail "SW's capture differs from REF's ($work/cmake-sw.bmp)"
echo "PASS: kit test: REF captures match $golden, SW's is REF's byte for byte"
