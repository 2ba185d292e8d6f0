#!/bin/sh
# The real program on the SDL backend under an 8-bit X server: the start-up
# check sees the screen's real depth and refuses it with the depth named.
#   desktop_depth_test.sh PROGRAM
set -u
[ $# -eq 1 ] || { echo "FAIL: usage: $0 PROGRAM"; exit 2; }
out=$(xvfb-run -a -s "-screen 0 1024x768x8 -nolisten tcp" \
  env TORVANE_PLATFORM=sdl TORVANE_MSGBOX=ok "$1" -AUTOKILL 2>&1)
status=$?
printf "%s\n" "$out" | grep -q 'Color depth is lower than 16 bpp' || { echo "FAIL: no depth error: $out"; exit 1; }
printf "%s\n" "$out" | grep -q 'Can not run program with a color depth of 8\\nColor depth must be at least 16 bpp' ||
  { echo "FAIL: the box does not name depth 8: $out"; exit 1; }
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; exit 1; }
echo "PASS: desktop depth test"
