#!/bin/sh
# Runs the WinMain probe: the command line it receives, its exit code, and
# the refusal of bad settings before WinMain runs.
probe="$1"
fail() { echo "FAIL: $*"; exit 1; }

out=$(env -u TORVANE_DESKTOP -u TORVANE_SCRIPT -u TORVANE_MSGBOX TORVANE_PLATFORM=headless \
      "$probe" -AUTOKILL "two words" "" WIDTH=320 "-CAPTURE_DIR=/tmp/my-shots" -WIDTH=640)
rc=$?
[ "$rc" -eq 7 ] || fail "exit code $rc, want 7"
case "$out" in
  *'WinMain [-AUTOKILL "two words" "" WIDTH=320 -CAPTURE_DIR="/tmp/my-shots" -WIDTH=640] show=10 instance=1 prev=0 screen=1024x768'*) ;;
  *) fail "unexpected: $out" ;;
esac

out=$(TORVANE_PLATFORM=headless TORVANE_DESKTOP=800x600x16 "$probe")
case "$out" in *'WinMain [] show=10 instance=1 prev=0 screen=800x600'*) ;; *) fail "desktop: $out" ;; esac

bad=$(mktemp)
printf '10 key F2\n20 key NOSUCHKEY\n' > "$bad"
for setting in "TORVANE_DESKTOP=1024x768" "TORVANE_MSGBOX=perhaps" "TORVANE_PLATFORM=beos" "TORVANE_SCRIPT=$bad"; do
  out=$(env TORVANE_PLATFORM=headless "$setting" "$probe" 2>&1)
  rc=$?
  [ "$rc" -eq 2 ] || fail "$setting: exit code $rc, want 2"
  case "$out" in *WinMain*) fail "$setting: WinMain ran" ;; esac
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$setting: more than one line: $out"
done
out=$(env TORVANE_PLATFORM=headless "TORVANE_SCRIPT=$bad" "$probe" 2>&1)
rm -f "$bad"
case "$out" in *"$bad:2: "*NOSUCHKEY*) ;; *) fail "script error lacks file and line: $out" ;; esac
echo PASS
